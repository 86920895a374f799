// The global functions the web dialog's pages call. A call finds its dialog from the calling
// view's control and that control's host window, and is answered only for the page the dialog
// loaded: a page of another origin (scheme, host and port; a file page is its own origin)
// gets undefined, unless it is a file page inside the program folder. UI thread only.
#pragma once

#include <string>
#include <string_view>

#include "app/ui/web_dialogs/web_load_watch.h"
#include "kit/web/wke.h"
#include "platform/win/win_types.h"

namespace sarnovel::ui {

void BindCommonPageFunctions();    // jsCopyTextData, jsCommonTipDlg, jsGetSystemInfo, ShowFeedbackWindow, jsLogMessage
void BindAboutPageFunctions();     // jsAboutDlgNotify
void BindFeedbackPageFunctions();  // fb_close, fb_OpenUrl

// The calling page's host window when the call may be answered (the page the dialog loaded, or a
// file page in the program folder); null otherwise. `needs_dialog`: the host must be a web
// dialog's window.
platform::HWND PageCallerHost(jsExecState es, bool needs_dialog);

// The page a dialog loads; its window then counts as a web dialog's.
void SetDialogPageAddress(const IWatchedDialog* dialog, std::u16string_view address);
void ForgetDialogPage(const IWatchedDialog* dialog);

// "scheme://host:port" in lower case with the scheme's default port filled in; a file
// address's whole path; empty for anything else.
std::u16string AddressOrigin(std::u16string_view address);

}  // namespace sarnovel::ui
