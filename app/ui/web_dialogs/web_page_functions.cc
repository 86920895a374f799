/*
 * Offers native functions to the script of pages in web views: copying text, closing a dialog,
 * opening an address, reading system information and passing on log messages. The Bind functions
 * register them by name and do nothing while the engine is not loaded. Each function first asks
 * CallerHost for the window behind the calling view and does nothing without one. For a window
 * registered through SetDialogPageAddress, the calling page must also match the registered page's
 * origin or lie in the program folder. Changes to a dialog are posted as messages, so they happen
 * after the script call returns. The page map is shared without a lock.
 */
#include "app/ui/web_dialogs/web_page_functions.h"

#include <json/json.h>

#include <cstring>
#include <map>
#include <memory>

#include "app/foundation/base/diagnostic_log.h"
#include "app/foundation/base/text_convert.h"
#include "app/online/usage_record.h"
#include "app/ui/dialogs/shell_services.h"
#include "app/ui/web/swke_webkit.h"
#include "app/ui/web/wke_engine_loader.h"
#include "app/ui/web/wke_view_registry.h"
#include "app/ui/web_dialogs/wke_strings.h"
#include "platform/win/clipboard.h"
#include "platform/win/message_queue.h"
#include "platform/win/shell.h"
#include "platform/win/win_messages.h"
#include "platform/win/window.h"

namespace sarnovel::ui {
namespace pw = platform;
namespace {

constexpr pw::UINT kWebCommand = pw::WM_USER + 133;

struct DialogPage {
  pw::HWND hwnd = nullptr;
  std::u16string address;
};
std::map<const IWatchedDialog*, DialogPage>& Pages() {
  static std::map<const IWatchedDialog*, DialogPage> pages;
  return pages;
}

// Folds ASCII letters only and keeps the length, so positions found in the result also fit the
// original text.
std::u16string Lower(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return out;
}

bool InProgramFolder(std::u16string_view file_address) {
  std::u16string folder = GetExecutableDirectory();
  if (folder.empty()) return false;
  if (folder.back() != u'/') folder.push_back(u'/');
  const std::u16string prefix = u"file://" + folder;
  if (file_address.substr(0, prefix.size()) != prefix) return false;
  // A path can begin with the folder and still climb out of it, as /opt/app/../a.html does, so
  // parent steps are refused.
  return file_address.find(u"/../") == std::u16string_view::npos;
}

// Walks from script state to view, control, container and window, and gives null if a link is
// missing. With needs_dialog, a window without a registered page is refused; otherwise such a
// window is accepted without an address check.
pw::HWND CallerHost(jsExecState es, bool needs_dialog) {
  const WkeApi* api = WkeEngineLoader::Api();
  wkeWebView view = api->jsGetWebView(es);
  SOUI::SWkeWebkit* control = view ? FindWebkitByView(view) : nullptr;
  SOUI::ISwndContainer* container = control ? control->GetContainer() : nullptr;
  const pw::HWND host = container ? container->GetHostHwnd() : nullptr;
  if (!host) return nullptr;
  const DialogPage* page = nullptr;
  for (const auto& [dialog, p] : Pages())
    if (p.hwnd == host) page = &p;
  if (!page) return needs_dialog ? nullptr : host;
  const std::u16string caller = CurrentPageAddress(view);
  const std::u16string origin = AddressOrigin(caller);
  // The empty test matters because addresses such as about:blank have no origin, and two empty
  // origins would compare equal.
  if (!origin.empty() && origin == AddressOrigin(page->address)) return host;
  if (Lower(caller).rfind(u"file://", 0) == 0 && InProgramFolder(caller)) return host;
  return nullptr;
}

// A missing argument reads as empty text: with one argument passed, index 1 gives an empty string.
std::u16string ArgText(jsExecState es, int index) {
  if (WkeEngineLoader::Api()->jsArgCount(es) <= index) return {};
  return FromWkeWide(WkeEngineLoader::Api()->jsToStringW(es, WkeEngineLoader::Api()->jsArg(es, index)));
}

void Open(pw::HWND owner, const std::u16string& address) {
  pw::ShellExecuteW(owner, u"open", address.c_str(), nullptr, nullptr, pw::SW_SHOWNORMAL);
}

jsValue CopyTextData(jsExecState es) {
  if (!CallerHost(es, false)) return WkeEngineLoader::Api()->jsUndefined();
  const std::u16string text = ArgText(es, 0);
  if (!pw::OpenClipboard(nullptr)) return WkeEngineLoader::Api()->jsUndefined();
  pw::EmptyClipboard();
  // GHND memory is zero-filled, so the extra character is the terminator: "ab" takes 6 bytes and
  // only 4 are copied.
  if (pw::HGLOBAL block = pw::GlobalAlloc(pw::GHND, (text.size() + 1) * sizeof(char16_t))) {
    if (void* memory = pw::GlobalLock(block)) {
      std::memcpy(memory, text.data(), text.size() * sizeof(char16_t));
      pw::GlobalUnlock(block);
    }
    // Once SetClipboardData succeeds the system owns the block, so it is freed here only on
    // failure.
    if (!pw::SetClipboardData(pw::CF_UNICODETEXT, block)) pw::GlobalFree(block);
  }
  pw::CloseClipboard();
  return WkeEngineLoader::Api()->jsUndefined();
}

jsValue CommonTipDlg(jsExecState es) {
  if (const pw::HWND host = CallerHost(es, true)) pw::PostMessageW(host, pw::WM_CLOSE, 0, 0);
  return WkeEngineLoader::Api()->jsUndefined();
}

jsValue GetSystemInfo(jsExecState es) {
  if (!CallerHost(es, false)) return WkeEngineLoader::Api()->jsUndefined();
  IShellServices* services = ShellServices();
  const std::string text = WideToUtf8(services ? services->GetSystemInfoText() : std::u16string());
  return WkeEngineLoader::Api()->jsString(es, text.c_str());
}

jsValue ShowFeedbackWindow(jsExecState es) {
  if (const pw::HWND host = CallerHost(es, false))
    pw::PostMessageW(host, kWebCommand, static_cast<pw::WPARAM>(intptr_t{-7}), 0);
  return WkeEngineLoader::Api()->jsUndefined();
}

jsValue LogMessage(jsExecState es) {
  if (!CallerHost(es, false) || WkeEngineLoader::Api()->jsArgCount(es) < 1)
    return WkeEngineLoader::Api()->jsUndefined();
  try {
    const char* raw = WkeEngineLoader::Api()->jsToString(es, WkeEngineLoader::Api()->jsArg(es, 0));
    const std::string text = raw ? raw : "";
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject())
      return WkeEngineLoader::Api()->jsUndefined();
    const Json::Value& type = root["log_type"];
    // A missing type becomes "1" and a string is kept, while any other kind, such as the number 2,
    // becomes empty text.
    const std::string log_type = type.isNull() ? "1" : type.isString() ? type.asString() : "";
    const Json::Value& content = root["log_content"];
    std::string log_content;
    if (content.isString()) log_content = content.asString();
    if (content.isObject()) log_content = Json::FastWriter().write(content);
    // Only a non-empty string or an object gets past this point; even {} does, since it is written
    // out as text. Numbers and arrays leave log_content empty and end the call.
    if (log_content.empty()) return WkeEngineLoader::Api()->jsUndefined();
    Json::Value message(Json::objectValue);
    message["log_type"] = log_type;
    // Sends the original value, so an object stays nested JSON; the text form above serves only
    // the emptiness test.
    message["log_content"] = content;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    ReportComments(Utf8ZToWide(Json::writeString(writer, message)), true);
  } catch (...) {
    // A message of the wrong shape ends the call like one that does not parse.
  }
  return WkeEngineLoader::Api()->jsUndefined();
}

jsValue AboutDlgNotify(jsExecState es) {
  const pw::HWND host = CallerHost(es, false);
  if (!host || WkeEngineLoader::Api()->jsArgCount(es) < 1) return WkeEngineLoader::Api()->jsUndefined();
  const int code = WkeEngineLoader::Api()->jsToInt(es, WkeEngineLoader::Api()->jsArg(es, 0));
  if (code == -1) pw::PostMessageW(host, kWebCommand, static_cast<pw::WPARAM>(intptr_t{-1}), 0);
  // The address is the second argument; codes other than -1 and 2 do nothing.
  if (code == 2) Open(host, ArgText(es, 1));
  return WkeEngineLoader::Api()->jsUndefined();
}

jsValue FeedbackOpenUrl(jsExecState es) {
  if (CallerHost(es, false)) Open(pw::GetDesktopWindow(), ArgText(es, 0));
  return WkeEngineLoader::Api()->jsUndefined();
}

jsValue FeedbackClose(jsExecState es) {
  if (const pw::HWND host = CallerHost(es, true))
    pw::PostMessageW(host, kWebCommand, static_cast<pw::WPARAM>(intptr_t{-1}), 0);
  return WkeEngineLoader::Api()->jsUndefined();
}

}  // namespace

pw::HWND PageCallerHost(jsExecState es, bool needs_dialog) { return CallerHost(es, needs_dialog); }

std::u16string AddressOrigin(std::u16string_view address) {
  const std::u16string lower = Lower(address);
  if (lower.rfind(u"file://", 0) == 0) return lower.substr(0, lower.find_first_of(u"?#"));
  std::u16string scheme, port;
  if (lower.rfind(u"http://", 0) == 0) {
    scheme = u"http", port = u"80";
  } else if (lower.rfind(u"https://", 0) == 0) {
    scheme = u"https", port = u"443";
  } else {
    return {};
  }
  const size_t start = scheme.size() + 3;
  // Without a path, find_first_of returns npos and the count is larger than the rest of the text,
  // which substr cuts to the end.
  std::u16string authority = lower.substr(start, lower.find_first_of(u"/?#", start) - start);
  // User information goes before the colon search, as in "a:b@" the colon does not introduce a
  // port.
  if (authority.find(u'@') != std::u16string::npos) authority = authority.substr(authority.rfind(u'@') + 1);
  const size_t colon = authority.rfind(u':');
  std::u16string host = authority;
  // A "]" after the last colon means the colon is part of an IPv6 host: "[::1]" has no port, while
  // "[::1]:8080" has 8080.
  if (colon != std::u16string::npos && authority.find(u']', colon) == std::u16string::npos) {
    host = authority.substr(0, colon);
    if (colon + 1 < authority.size()) port = authority.substr(colon + 1);
  }
  if (host.empty()) return {};
  return scheme + u"://" + host + u":" + port;
}

void BindCommonPageFunctions() {
  const WkeApi* api = WkeEngineLoader::Api();
  if (!api) return;
  api->jsBindFunction("jsCopyTextData", CopyTextData, 1);
  api->jsBindFunction("jsCommonTipDlg", CommonTipDlg, 1);
  api->jsBindFunction("jsGetSystemInfo", GetSystemInfo, 0);
  api->jsBindFunction("ShowFeedbackWindow", ShowFeedbackWindow, 0);
  api->jsBindFunction("jsLogMessage", LogMessage, 0);
}

void BindAboutPageFunctions() {
  if (const WkeApi* api = WkeEngineLoader::Api()) api->jsBindFunction("jsAboutDlgNotify", AboutDlgNotify, 1);
}

void BindFeedbackPageFunctions() {
  const WkeApi* api = WkeEngineLoader::Api();
  if (!api) return;
  api->jsBindFunction("fb_close", FeedbackClose, 1);
  api->jsBindFunction("fb_OpenUrl", FeedbackOpenUrl, 1);
}

void SetDialogPageAddress(const IWatchedDialog* dialog, std::u16string_view address) {
  // The window is read now and not looked up again, so the dialog needs its window by this call; a
  // second call replaces the entry.
  Pages()[dialog] = DialogPage{dialog->WatchWindow(), std::u16string(address)};
}

// Until this is called, CallerHost goes on comparing windows with the stored handle.
void ForgetDialogPage(const IWatchedDialog* dialog) { Pages().erase(dialog); }

}  // namespace sarnovel::ui
