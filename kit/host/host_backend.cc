/*
 * Holds what the hosts of a process share: the backend they present to, the headless recorder used
 * while none is set, and a list of running menus for each thread. Hosts ask GetHostBackend at each
 * use, so SetHostBackend takes effect from the next call.
 */
#include "kit/host/host_backend.h"

#include <algorithm>

#include "platform/win/registered_message.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {
IHostBackend* g_backend = nullptr;

std::vector<const void*>& RunningMenus() {
  thread_local std::vector<const void*> runs;
  return runs;
}
}  // namespace

bool IHostBackend::ShownRect(HWND hwnd, RECT* rect) { return sarnovel::platform::GetWindowRect(hwnd, rect) != 0; }

UINT OwnerShownMessage() {
  static const UINT message = sarnovel::platform::RegisterWindowMessageW(u"BrevaloOwnerShown");
  return message;
}

void EnterRunningMenu(const void* run) { RunningMenus().push_back(run); }
// Removes the run wherever it stands, so runs need not leave in reverse order; one entered twice
// is gone after one call.
void LeaveRunningMenu(const void* run) { std::erase(RunningMenus(), run); }
bool IsAnyMenuRunning() { return !RunningMenus().empty(); }

void SHeadlessBackend::Present(HWND hwnd, IBitmap*, const std::vector<RECT>& dirty, BYTE alpha) {
  Record& r = records_[hwnd];
  ++r.presents;
  r.alpha = alpha;
  r.last_dirty = dirty;
}

// An unknown window gives a default record (no presents, alpha 255) and adds no entry.
SHeadlessBackend::Record SHeadlessBackend::Get(HWND hwnd) const {
  auto it = records_.find(hwnd);
  return it == records_.end() ? Record{} : it->second;
}

SHeadlessBackend* GetHeadlessBackend() {
  static SHeadlessBackend* headless = new SHeadlessBackend();  // hosts may present at exit
  return headless;
}

IHostBackend* GetHostBackend() { return g_backend ? g_backend : GetHeadlessBackend(); }
void SetHostBackend(IHostBackend* backend) { g_backend = backend; }

}  // namespace SOUI
