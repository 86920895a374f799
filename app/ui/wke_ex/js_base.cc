/*
 * Answers the page functions through a map from dialog window to bridge. BindFunctions hands the
 * engine static functions; each finds its bridge by the calling page's host window, and a call
 * without a match does nothing and returns undefined. wc_close stores its result on that bridge
 * and posts WM_CLOSE to the window, which ends the dialog. Dialogs add and remove their entries,
 * and a dying bridge removes its own.
 */
#include "app/ui/wke_ex/js_base.h"

#include <map>

#include "app/ui/web/wke_engine_loader.h"
#include "app/ui/web_dialogs/web_page_functions.h"
#include "app/ui/web_dialogs/wke_strings.h"
#include "platform/win/message_queue.h"
#include "platform/win/shell.h"
#include "platform/win/win_messages.h"
#include "platform/win/window.h"

namespace SOUI {
namespace pw = sarnovel::platform;
namespace ui = sarnovel::ui;
namespace {

const ui::WkeApi* Api() { return ui::WkeEngineLoader::Api(); }

std::map<pw::HWND, CJSBase*>& Bridges() {
  static std::map<pw::HWND, CJSBase*> bridges;
  return bridges;
}

// The calling page's dialog window and its bridge, when the call may be answered. The bound
// parameter is not trusted: the names are global, so it may be another dialog's bridge.
CJSBase* CallerBridge(jsExecState es, pw::HWND* host) {
  *host = ui::PageCallerHost(es, true);
  if (*host == nullptr) return nullptr;
  // Uses find because operator[] would add a null entry for an unknown window.
  auto it = Bridges().find(*host);
  return it == Bridges().end() ? nullptr : it->second;
}

}  // namespace

CJSBase::~CJSBase() {
  // One bridge may stand under several windows, so the whole map is walked; erase returns the next
  // entry, which keeps the iterator valid.
  for (auto it = Bridges().begin(); it != Bridges().end();) it = it->second == this ? Bridges().erase(it) : ++it;
}

bool CJSBase::BindFunctions() {
  if (const ui::WkeApi* api = Api()) {
    api->wkeJsBindFunction("wc_close", PageClose, this, 1);
    api->wkeJsBindFunction("wc_OpenUrl", PageOpenUrl, this, 1);
  }
  return true;
}

void CJSBase::Reset() {
  show_caption_ = 1;
  corner_ = 0;
  result_ = kNoResult;
  flag_ = 1;
  show_in_taskbar_ = 1;
  topmost_ = 1;
  user_data_ = 0;
}

jsValue CJSBase::PageClose(jsExecState es, void*) {
  pw::HWND host = nullptr;
  if (CJSBase* bridge = CallerBridge(es, &host)) {
    bridge->SetClosedByPage();
    // Posted, not sent: the page's script is still running inside the engine here, and the dialog
    // should end only once this call has returned.
    pw::PostMessageW(host, pw::WM_CLOSE, 0, 0);
  }
  return Api()->jsUndefined();
}

jsValue CJSBase::PageCloseKeepingResult(jsExecState es, void*) {
  pw::HWND host = nullptr;
  if (CallerBridge(es, &host) != nullptr) pw::PostMessageW(host, pw::WM_CLOSE, 0, 0);
  return Api()->jsUndefined();
}

jsValue CJSBase::PageOpenUrl(jsExecState es, void*) {
  pw::HWND host = nullptr;
  if (CallerBridge(es, &host) != nullptr && Api()->jsArgCount(es) > 0) {
    // Only http and https addresses open (ShellExecuteW's own rule).
    const std::u16string address = ui::FromWkeWide(Api()->jsToStringW(es, Api()->jsArg(es, 0)));
    pw::ShellExecuteW(pw::GetDesktopWindow(), u"open", address.c_str(), nullptr, nullptr, pw::SW_SHOWNORMAL);
  }
  return Api()->jsUndefined();
}

void CJSBase::RegisterDialogBridge(pw::HWND host, CJSBase* bridge) { Bridges()[host] = bridge; }

void CJSBase::UnregisterDialogBridge(pw::HWND host) { Bridges().erase(host); }

}  // namespace SOUI
