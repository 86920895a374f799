/*
 * Carries clicks from a web page into a module loaded at run time, and the module's status texts
 * back into the page. Constructing a panel loads the module, makes the panel the manager's
 * callback and enters it under a new token in a mutex-guarded table. BindScript hands that token
 * to the engine, and OnAdClick looks it up before it touches a panel. In the other direction
 * OnAdStatus quotes the text into a script and sends it to the host window, where
 * RunAdStatusRecord checks the record and runs it. Statuses that arrive before SetHostWindow are
 * dropped.
 */
#include "app/ui/ad_panel/ad_panel.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <unordered_map>

#include "app/foundation/os_helpers/program_module.h"
#include "app/ui/web/wke_engine_loader.h"
#include "kit/core/kit_services.h"
#include "platform/os/mutex.h"
#include "platform/sys/message_box.h"
#include "platform/sys/user_folders.h"
#include "platform/text/utf.h"
#include "platform/win/message_queue.h"
#include "platform/win/win_messages.h"

namespace sarnovel {
namespace {

namespace pw = platform;

// Without kit services the source text is used as it stands, so Fatal can still show its box.
std::u16string Translate(const char16_t* source) {
  SOUI::IKitServices* kit = SOUI::KitServices();
  return kit ? std::u16string(kit->tr(source, u"text")) : std::u16string(source);
}

[[noreturn]] void Fatal(const char16_t* text) {
  const std::u16string caption = Translate(u"提示"), message = Translate(text);
  pw::MessageBoxW(nullptr, message.c_str(), caption.c_str(), pw::MB_SYSTEMMODAL);
  ::_exit(0);  // at once: the program cannot run without the module
}

// The engine cannot unbind a page function, so "adClick" carries a token, never a panel's
// address: a panel that is gone leaves a token that names nothing.
struct LivePanels {
  platform::Mutex mutex;
  std::unordered_map<uintptr_t, CBLLAdvertiseUI*> by_token GUARDED_BY(mutex);
  // Counts up from 1, so 0, the value of token_ before registration, names no panel, and the token
  // of a destroyed panel does not come to mean a later one.
  uintptr_t next GUARDED_BY(mutex) = 1;
};
LivePanels& Panels() {
  static LivePanels* panels = new LivePanels;  // outlives every panel, also at exit
  return *panels;
}

// The engine's wide texts are UTF-32 here.
std::u16string FromWide(const wchar_t* text) {
  // A null text gives an empty string, and a value above 0x10FFFF, which is no code point, becomes
  // U+FFFD.
  std::u16string out;
  for (; text && *text; ++text) {
    const auto c = static_cast<char32_t>(*text);
    pw::AppendUtf16(out, c <= 0x10FFFF ? c : 0xFFFD);
  }
  return out;
}

// Joins a surrogate pair into one wide character: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
// 0x1F600. A lone surrogate is copied unchanged.
std::wstring ToWide(std::u16string_view text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

}  // namespace

CBLLAdvertiseMgrLoader::CBLLAdvertiseMgrLoader(const std::string& folder) { Load(folder); }

CBLLAdvertiseMgrLoader::~CBLLAdvertiseMgrLoader() {
  if (module_ == nullptr) return;
  // The release function lives in the module, so it has to run before dlclose. It needs no null
  // check: Load ends the process unless all four exports were found.
  release_mgr_();
  ::dlclose(module_);
  module_ = nullptr;
}

void CBLLAdvertiseMgrLoader::Load(const std::string& folder) {
  const std::string dir = folder.empty() ? pw::ProgramFolder() : folder;
  // Only an absolute path: a bare name would make dlopen search the library path.
  if (!dir.empty() && dir[0] == '/') {
    const std::string path = (dir == "/" ? dir : dir + "/") + kAdModuleName;
    module_ = OpenProgramModule(path, dir);
  }
  if (module_ == nullptr) Fatal(u"error:can't load ostrel,please reinstall");
  // Each lookup runs only if the one before it succeeded, so a null release_mgr2_ at the end
  // stands for any of the four being absent.
  get_mgr_ = reinterpret_cast<GetAdMgrFn>(::dlsym(module_, "getBLLAdvertiseMgrDLL"));
  if (get_mgr_) get_mgr2_ = reinterpret_cast<GetAdMgrFn>(::dlsym(module_, "getBLLAdvertiseMgrDLL2"));
  if (get_mgr2_) release_mgr_ = reinterpret_cast<ReleaseAdMgrFn>(::dlsym(module_, "releaseBLLAdvertiseMgrDLL"));
  if (release_mgr_) release_mgr2_ = reinterpret_cast<ReleaseAdMgr2Fn>(::dlsym(module_, "releaseBLLAdvertiseMgrDLL2"));
  if (release_mgr2_ == nullptr) Fatal(u"error:can't get ostrel function,,please reinstall");
}

CBLLAdvertiseUI::CBLLAdvertiseUI(SOUI::SWkeWebkit* web_view, const std::string& folder) : loader_(folder) {
  Init();
  // Stored after Init, which resets web_view_ to null.
  web_view_ = web_view;
  LivePanels& panels = Panels();
  platform::MutexLock lock(panels.mutex);
  token_ = panels.next++;
  panels.by_token[token_] = this;
}

// The body runs before loader_ is destroyed, so the token has left the table by the time the
// module is released.
CBLLAdvertiseUI::~CBLLAdvertiseUI() {
  LivePanels& panels = Panels();
  platform::MutexLock lock(panels.mutex);
  panels.by_token.erase(token_);
}

// Repeating this also drops the host window and the owner, so the caller has to set them and the
// web view again. The token and its table entry stay as they are.
void CBLLAdvertiseUI::Init() {
  web_view_ = nullptr;
  host_window_ = nullptr;
  owner_ = nullptr;
  manager_ = loader_.GetMgr();
  manager_->SetCallback(this);
}

bool CBLLAdvertiseUI::BindScript() {
  // Without an engine or this entry point nothing is bound, and the result is still true.
  if (const ui::WkeApi* api = ui::WkeEngineLoader::Api(); api && api->wkeJsBindFunction)
    api->wkeJsBindFunction("adClick", &CBLLAdvertiseUI::OnAdClick, reinterpret_cast<void*>(token_), 1);
  return true;
}

jsValue CBLLAdvertiseUI::OnAdClick(jsExecState es, void* param) {
  const ui::WkeApi* api = ui::WkeEngineLoader::Api();
  CBLLAdvertiseUI* self = nullptr;
  {
    // The lock covers the lookup alone. The owner and the manager run without it, so a panel
    // constructed from there can register itself.
    LivePanels& panels = Panels();
    platform::MutexLock lock(panels.mutex);
    const auto it = panels.by_token.find(reinterpret_cast<uintptr_t>(param));
    if (it != panels.by_token.end()) self = it->second;
  }
  if (self == nullptr) return api->jsUndefined();
  // Going first lets the owner prepare the manager, for instance with a user id, before the click
  // arrives. It is told even when the first argument turns out empty.
  if (self->owner_) self->owner_->OnAdClicked(self);
  std::u16string args[3];
  for (int i = 0; i < 3; ++i) args[i] = FromWide(api->jsToStringW(es, api->jsArg(es, i)));
  if (!args[0].empty()) self->manager_->OnClick(args[0].c_str(), args[1].c_str(), args[2].c_str());
  return api->jsUndefined();
}

void CBLLAdvertiseUI::OnAdStatus(const char16_t* status) {
  if (host_window_ == nullptr) return;
  const std::u16string script = u"adStatus('" + JsQuoted(status ? status : u"") + u"')";
  AdStatusRecord record;
  record.code = kAdStatusCode;
  record.script = script.c_str();
  pw::COPYDATASTRUCT data{0, sizeof record, &record};
  // Synchronous, also from another thread: the script lives until the handler has run it.
  pw::SendMessageW(host_window_, pw::WM_COPYDATA, 0, reinterpret_cast<pw::LPARAM>(&data));
}

std::u16string JsQuoted(std::u16string_view text) {
  static const char16_t kHex[] = u"0123456789abcdef";
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    switch (c) {
      case u'\\':
        out += u"\\\\";
        break;
      case u'\'':
        out += u"\\'";
        break;
      case u'"':
        out += u"\\\"";
        break;
      case u'\n':
        out += u"\\n";
        break;
      case u'\r':
        out += u"\\r";
        break;
      case u'\t':
        out += u"\\t";
        break;
      // Only the '<' is consumed here and the '/' follows on the next pass, so "</" comes out as
      // "<\/", which JavaScript reads as the same two characters.
      case u'<':
        // "</" could end a script element the text is placed in.
        out += i + 1 < text.size() && text[i + 1] == u'/' ? u"<\\" : u"<";
        break;
      default:
        if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029) {
          out += u"\\u";
          // Four hex digits, highest first: 0x01 is written as 0001 and 0x2028 as 2028.
          for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out;
}

bool RunAdStatusRecord(wkeWebView view, pw::LPARAM copy_data) {
  const auto* data = reinterpret_cast<const pw::COPYDATASTRUCT*>(copy_data);
  // The size is compared before the record is read, because code and script are known to lie
  // inside the data only when it matches.
  if (data == nullptr || data->cbData != sizeof(AdStatusRecord) || data->lpData == nullptr) return false;
  const auto* record = static_cast<const AdStatusRecord*>(data->lpData);
  if (record->code != kAdStatusCode || record->script == nullptr) return false;
  const ui::WkeApi* api = ui::WkeEngineLoader::Api();
  if (view == nullptr || api == nullptr || api->wkeRunJSW == nullptr) return false;
  api->wkeRunJSW(view, ToWide(record->script).c_str());
  return true;
}

}  // namespace sarnovel
