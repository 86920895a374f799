#include "app/foundation/hooks/hook_message_loop.h"

#include "app/foundation/base/format_w.h"
#include "platform/sys/debug_output.h"
#include "platform/win/message_queue.h"
#include "platform/win/win_messages.h"

namespace sarnovel::HOOKSPACE {
namespace {

namespace pw = platform;

// One debugger line: text, function, file:line (the window kit's logger does not exist here).
void Log(const std::u16string& text, int line) {
  pw::OutputDebugStringW(
      FormatW(u"%s %s %s:%d\n", text, u"HOOKSPACE::CMessageLoop::Run", u"hook_message_loop.cc", line));
}

// Messages that come in streams and must not restart idle processing.
bool KeepsIdle(pw::UINT message) {
  return message == pw::WM_PAINT || message == pw::WM_NCMOUSEMOVE || message == pw::WM_SYSTIMER ||
         message == pw::WM_MOUSEMOVE;
}

}  // namespace

bool CMessageLoop::PreTranslate(pw::MSG* msg) {
  for (auto it = filters_.rbegin(); it != filters_.rend(); ++it) {
    if (*it != nullptr && (*it)->PreTranslateMessage(msg)) return true;
  }
  return false;
}

bool CMessageLoop::OnIdle(int) {
  for (IdleHandler* h : idle_handlers_) {
    if (h != nullptr) h->OnIdle();
  }
  return false;
}

pw::LRESULT CMessageLoop::DispatchOne(pw::MSG* msg) {
  if (PreTranslate(msg)) return 1;
  pw::TranslateMessage(msg);
  return pw::DispatchMessageW(msg);
}

void CMessageLoop::Quit() {
  if (running_.load()) quit_.store(true);
}

int CMessageLoop::Run() {
  quit_.store(false);
  running_.store(true);
  bool do_idle = true;
  int idle_count = 0;
  for (;;) {
    if (ShouldEnd()) break;
    while (do_idle && !pw::PeekMessageW(&msg_, nullptr, 0, 0, pw::PM_NOREMOVE)) {
      if (!OnIdle(idle_count++)) do_idle = false;
      if (ShouldEnd()) break;
    }
    if (ShouldEnd()) break;
    const pw::BOOL r = pw::GetMessageW(&msg_, nullptr, 0, 0);
    if (r == -1) {
      Log(u"::GetMessage returned -1 (error)", __LINE__);
      continue;
    }
    if (r == 0) {
      Log(FormatW(u"CMessageLoop::Run - exiting,code = %d", static_cast<int>(msg_.wParam)), __LINE__);
      break;
    }
    DispatchOne(&msg_);
    if (quit_.load()) break;
    if (!KeepsIdle(msg_.message)) {
      do_idle = true;
      idle_count = 0;
    }
  }
  running_.store(false);
  return static_cast<int>(static_cast<uint32_t>(msg_.wParam));
}

}  // namespace sarnovel::HOOKSPACE
