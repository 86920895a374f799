// The ad panel: the bridge between the maker's ad module (app/online/ad_module.h) and the
// advertisement page of the bottom bar. Clicks in the page call the script function "adClick";
// the manager's status words reach the page as "adStatus('…')", sent as a WM_COPYDATA record
// to the host window, whose handler runs it in the web view (RunAdStatusRecord). Everything
// but OnAdStatus runs on the UI thread; OnAdStatus may come from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/online/ad_module.h"
#include "kit/web/wke.h"
#include "platform/win/win_types.h"

namespace SOUI {
class SWkeWebkit;
}

namespace sarnovel {

// The ad module, loaded by absolute path from a folder (the program folder when empty) with
// its four exports. A missing module or export is fatal: a system-modal box, then the process
// ends at once with exit code 0.
class CBLLAdvertiseMgrLoader {
 public:
  explicit CBLLAdvertiseMgrLoader(const std::string& folder = {});
  // Calls releaseBLLAdvertiseMgrDLL and frees the module.
  virtual ~CBLLAdvertiseMgrLoader();
  CBLLAdvertiseMgrLoader(const CBLLAdvertiseMgrLoader&) = delete;
  CBLLAdvertiseMgrLoader& operator=(const CBLLAdvertiseMgrLoader&) = delete;

  IBLLAdvertiseMgr* GetMgr() const { return get_mgr_(); }
  IBLLAdvertiseMgr* GetMgr2() const { return get_mgr2_(); }
  void ReleaseMgr2(void* mgr) const { release_mgr2_(mgr); }

 private:
  void Load(const std::string& folder);

  void* module_ = nullptr;
  GetAdMgrFn get_mgr_ = nullptr;
  GetAdMgrFn get_mgr2_ = nullptr;
  ReleaseAdMgrFn release_mgr_ = nullptr;
  ReleaseAdMgr2Fn release_mgr2_ = nullptr;
};

class CBLLAdvertiseUI;

// The owner (the bottom bar): told of every click in the page before the manager is.
class IBLLAdvertiseUI {
 public:
  virtual void OnAdClicked(CBLLAdvertiseUI* ui) = 0;

 protected:
  ~IBLLAdvertiseUI() = default;
};

// The status record, sent inside the process only: the script's address is valid while the
// message is handled.
struct AdStatusRecord {
  int32_t code = 0;
  char16_t buffer[260] = {};
  uint32_t reserved = 0;
  const char16_t* script = nullptr;
};
static_assert(sizeof(AdStatusRecord) == 536);
static_assert(offsetof(AdStatusRecord, buffer) == 4);
static_assert(offsetof(AdStatusRecord, script) == 528);
inline constexpr int32_t kAdStatusCode = 20002;

class CBLLAdvertiseUI : public IBLLAdvertiseMgrInterface {
 public:
  // Loads the module from `folder` (the program folder when empty), takes its manager and
  // hands it this object for its status words.
  explicit CBLLAdvertiseUI(SOUI::SWkeWebkit* web_view = nullptr, const std::string& folder = {});
  virtual ~CBLLAdvertiseUI();
  CBLLAdvertiseUI(const CBLLAdvertiseUI&) = delete;
  CBLLAdvertiseUI& operator=(const CBLLAdvertiseUI&) = delete;

  // Sends "adStatus('<status>')" to the host window; nothing without one.
  void OnAdStatus(const char16_t* status) override;
  // Binds "adClick" in the web engine; true.
  virtual bool BindScript();
  // The construction's steps without loading: clears the fields, takes the manager again.
  void Init();

  void SetWebView(SOUI::SWkeWebkit* view) { web_view_ = view; }
  SOUI::SWkeWebkit* GetWebView() const { return web_view_; }
  void SetHostWindow(platform::HWND hwnd) { host_window_ = hwnd; }
  void SetOwner(IBLLAdvertiseUI* owner) { owner_ = owner; }
  IBLLAdvertiseMgr* manager() const { return manager_; }

  // The "adClick" handler: notifies the owner, then passes the first three arguments to the
  // manager unless the first is empty.
  static jsValue OnAdClick(jsExecState es, void* param);

 private:
  SOUI::SWkeWebkit* web_view_ = nullptr;
  platform::HWND host_window_ = nullptr;
  IBLLAdvertiseUI* owner_ = nullptr;
  IBLLAdvertiseMgr* manager_ = nullptr;
  uintptr_t token_ = 0;  // what "adClick" is bound with
  CBLLAdvertiseMgrLoader loader_;
};

// `text` as the body of a single-quoted JavaScript string: backslash, quotes, line breaks,
// other control characters, U+2028, U+2029 and "</" escaped, so it stays one literal.
std::u16string JsQuoted(std::u16string_view text);

// The host window's WM_COPYDATA handling: runs the record's script in `view` when the data is
// 536 bytes with code 20002; false (nothing run) for anything else.
bool RunAdStatusRecord(wkeWebView view, platform::LPARAM copy_data);

}  // namespace sarnovel
