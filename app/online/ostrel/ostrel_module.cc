// Stand-in for the maker's ad module: one manager that records the clicks and the user id it
// is given and, on a test's word, calls its callback with a status. Besides the four exports
// it offers the test hooks "ostrelStandIn*". Built without OSTREL_WITHOUT_RELEASE2 it has all
// four exports; with it, it lacks releaseBLLAdvertiseMgrDLL2.
#include <string>
#include <vector>

#include "app/online/ad_module.h"
#include "platform/os/mutex.h"

namespace {

class StandInMgr : public sarnovel::IBLLAdvertiseMgr {
 public:
  virtual ~StandInMgr() = default;
  void Reserved() override {}
  void OnClick(const char16_t* a, const char16_t* b, const char16_t* c) override {
    sarnovel::platform::MutexLock lock(mu);
    clicks.push_back(std::u16string(a ? a : u"") + u"|" + (b ? b : u"") + u"|" + (c ? c : u""));
  }
  void SetCallback(sarnovel::IBLLAdvertiseMgrInterface* cb) override {
    sarnovel::platform::MutexLock lock(mu);
    callback = cb;
  }
  void SetUserId(const char16_t* id) override {
    sarnovel::platform::MutexLock lock(mu);
    user_id = id ? id : u"";
  }

  sarnovel::platform::Mutex mu;
  std::vector<std::u16string> clicks GUARDED_BY(mu);
  std::u16string user_id GUARDED_BY(mu);
  sarnovel::IBLLAdvertiseMgrInterface* callback GUARDED_BY(mu) = nullptr;
  std::u16string answer GUARDED_BY(mu);  // what the last query hook handed out
};

StandInMgr g_mgr;

}  // namespace

#define OSTREL_EXPORT extern "C" __attribute__((visibility("default")))

OSTREL_EXPORT sarnovel::IBLLAdvertiseMgr* getBLLAdvertiseMgrDLL() { return &g_mgr; }
OSTREL_EXPORT sarnovel::IBLLAdvertiseMgr* getBLLAdvertiseMgrDLL2() { return &g_mgr; }
OSTREL_EXPORT void releaseBLLAdvertiseMgrDLL() {
  sarnovel::platform::MutexLock lock(g_mgr.mu);
  g_mgr.callback = nullptr;
}
#ifndef OSTREL_WITHOUT_RELEASE2
OSTREL_EXPORT void releaseBLLAdvertiseMgrDLL2(void*) {}
#endif

// Test hooks: send a status through the callback (false without one); the clicks joined by
// '\n'; the user id last given.
OSTREL_EXPORT bool ostrelStandInSendStatus(const char16_t* status) {
  sarnovel::IBLLAdvertiseMgrInterface* cb;
  {
    sarnovel::platform::MutexLock lock(g_mgr.mu);
    cb = g_mgr.callback;
  }
  if (cb == nullptr) return false;
  cb->OnAdStatus(status);
  return true;
}
OSTREL_EXPORT const char16_t* ostrelStandInClicks() {
  sarnovel::platform::MutexLock lock(g_mgr.mu);
  g_mgr.answer.clear();
  for (const auto& c : g_mgr.clicks) g_mgr.answer += c + u"\n";
  return g_mgr.answer.c_str();
}
OSTREL_EXPORT const char16_t* ostrelStandInUserId() {
  sarnovel::platform::MutexLock lock(g_mgr.mu);
  g_mgr.answer = g_mgr.user_id;
  return g_mgr.answer.c_str();
}
OSTREL_EXPORT void ostrelStandInReset() {
  sarnovel::platform::MutexLock lock(g_mgr.mu);
  g_mgr.clicks.clear();
  g_mgr.user_id.clear();
}
