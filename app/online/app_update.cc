/*
 * Runs the separate updater program as a child process and turns its answer into a yes or no for
 * the caller. StartUpdater places a copy of the updater beside config.ini, opens a socket for its
 * messages, spawns it and then blocks in a nested message loop while the registered windows are
 * disabled. The updater's records pass through the channel to this object's window, where
 * OnUpdaterMessage stores the verdict and quits the loop. A timer polls the child as well, so an
 * updater that exits without answering also ends the wait.
 */
#include "app/online/app_update.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "app/foundation/base/file_ini.h"
#include "app/foundation/base/format_w.h"
#include "app/foundation/desktop/parent_window_registry.h"
#include "app/foundation/os_helpers/program_module.h"
#include "app/online/config_root.h"
#include "app/online/product_facts.h"
#include "app/online/updater_copy.h"
#include "kit/core/kit_services.h"
#include "platform/sys/message_box.h"
#include "platform/sys/process_spawn.h"
#include "platform/sys/trusted_file.h"
#include "platform/sys/user_folders.h"
#include "platform/text/utf.h"
#include "platform/win/message_queue.h"
#include "platform/win/timer.h"

namespace sarnovel {
namespace {

namespace pw = platform;

// If the product facts can't be loaded, the version fields keep their defaults. An update is
// forced only when the value parses to exactly 1.
UpdaterFacts FactsOfThisInstallation(const Environment& env) {
  UpdaterFacts facts;
  facts.program_file = pw::Utf8ToUtf16Lossless(pw::ExecutablePath());
  facts.config_file = GetConfigIniPath(env);
  if (const auto product = LoadProductFacts(env)) {
    facts.online_version = product->online_version;
    facts.current_version = product->current_version;
    facts.version_info = product->version;
    facts.force = WToI(product->force_update) == 1;
  }
  return facts;
}

// The folder of `path` and the updater's name beside it; empty without a folder.
std::string UpdaterBeside(const std::u16string& path) {
  const std::string bytes = pw::Utf16ToUtf8Lossless(path);
  const size_t slash = bytes.rfind('/');
  if (slash == std::string::npos) return {};
  // Keeps the slash: "/opt/app/main" gives "/opt/app/" followed by the updater's name.
  return bytes.substr(0, slash + 1) + kUpdaterName;
}

std::u16string Translate(const char16_t* source) {
  SOUI::IKitServices* kit = SOUI::KitServices();
  return kit ? std::u16string(kit->tr(source, u"text")) : std::u16string(source);
}

}  // namespace

CBLLAppUpdate::CBLLAppUpdate(const Environment& env) : CBLLAppUpdate(FactsOfThisInstallation(env)) {}

// The window is made here because its handle goes into the updater's command line and the socket
// path. StartUpdater checks whether it exists.
CBLLAppUpdate::CBLLAppUpdate(const UpdaterFacts& facts) : facts_(facts) { CreateMessageWindow(); }

CBLLAppUpdate::~CBLLAppUpdate() {
  // Closed first, since the channel's handler captures `this`.
  channel_.Close();
  EndProcess();
}

bool CBLLAppUpdate::StartUpdater(platform::HWND owner, const std::u16string& base_url, bool manual, bool throttle) {
  if (IsNewerVersion(facts_.online_version, facts_.current_version)) {
    // The throttle matters only when a newer version exists, and then it holds back manual calls
    // too. Without a newer version, a manual call still goes on to the updater.
    if (throttle && !MayShowUpdateTip(facts_.config_file, CurrentFileTime())) return false;
  } else if (!manual) {
    return false;
  }
  loop_ = std::make_shared<pw::MessageLoop>();
  // An updater that exits without a verdict therefore counts as a no.
  verdict_ = false;

  const std::string source = UpdaterBeside(facts_.program_file);
  const std::string target = UpdaterBeside(facts_.config_file);
  // An updater someone else could have put in the program folder is neither copied nor run. The
  // copy reads the file that was judged (through its descriptor), not the path again.
  if (!source.empty() && ::access(source.c_str(), F_OK) == 0) {
    const pw::UniqueFd judged = OpenTrustedProgramFile(source, source.substr(0, source.rfind('/')));
    if (!judged.valid()) return ReportStartFailure(owner, EPERM);
    // A failed copy shows at the start: the target is then missing, or the old copy runs.
    if (!target.empty()) PlaceUpdaterCopy(pw::DescriptorPath(judged.get()), target);
  }
  if (GetHwnd() == nullptr || target.empty()) return ReportStartFailure(owner, ENOENT);
  // The copy is started from the descriptor it was judged by.
  pw::UniqueFd updater;
  if (const int error = CheckUpdaterFile(target, &updater)) return ReportStartFailure(owner, error);

  // The window handle and the process id go to the updater on its command line, and the same two
  // numbers determine the socket path.
  const uint64_t window = reinterpret_cast<uintptr_t>(GetHwnd());
  const int64_t pid = ::getpid();
  CCmdLineParse command_line;
  UpdaterCommandLine(facts_, window, reinterpret_cast<uintptr_t>(owner), pid, base_url, &command_line);
  const std::string socket_path =
      UpdaterSocketPath(std::to_string(static_cast<uint64_t>(pid)), std::to_string(window), nullptr);
  if (socket_path.empty()) return ReportStartFailure(owner, EACCES);
  const int open_error = channel_.Open(socket_path, [this](const UpdaterRecord& record) -> int64_t {
    // Only the updater's own message: nothing from outside may send the window anything else.
    if (record.message != kUpdaterMessage) return 0;
    // Sent, not posted, because the window procedure's result is the handler's return value;
    // wparam 4 relies on that for its answer.
    return pw::SendMessageW(GetHwnd(), kUpdaterMessage, static_cast<platform::WPARAM>(record.wparam),
                            static_cast<platform::LPARAM>(record.lparam));
  });
  if (open_error != 0) return ReportStartFailure(owner, open_error);
  if (const int error = pw::SpawnProcessFromFd(updater.get(), std::string(), target, UpdaterArguments(command_line),
                                               pw::SpawnStdio{}, &process_)) {
    // The channel was opened before the spawn, so it has to be closed again when no updater will
    // use it.
    channel_.Close();
    process_ = {};
    return ReportStartFailure(owner, error);
  }
  // The process id is known only after the spawn, so the peer can't be set when the channel is
  // opened.
  channel_.ExpectPeer(process_.pid);

  ParentWindowRegistry::Instance().EnableWindows(false);
  pw::SetTimer(GetHwnd(), kUpdaterTimerId, kUpdaterTimerMs, nullptr);
  // The local copy keeps the loop alive until Run returns, even if `loop_` is reset in the
  // meantime.
  const std::shared_ptr<pw::MessageLoop> loop = loop_;
  loop->Run();
  loop_.reset();
  pw::KillTimer(GetHwnd(), kUpdaterTimerId);
  ParentWindowRegistry::Instance().EnableWindows(true);
  channel_.Close();
  EndProcess();
  return verdict_;
}

bool CBLLAppUpdate::ProcessWindowMessage(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wparam,
                                         platform::LPARAM lparam, platform::LRESULT& result) {
  if (msg == kUpdaterMessage) {
    result = OnUpdaterMessage(wparam, lparam);
    return true;
  }
  if (msg == pw::WM_TIMER && wparam == kUpdaterTimerId) OnTick();
  return SWnd2Msg::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
}

// Values 1 and 2 are the verdict, yes or no, and end the wait. Value 3 stores the time of the tip
// along with whether lparam is 1, and 4 asks whether a tip may be shown now. Neither of these two
// quits the loop, so the updater can send them before its verdict.
platform::LRESULT CBLLAppUpdate::OnUpdaterMessage(platform::WPARAM wparam, platform::LPARAM lparam) {
  switch (wparam) {
    case 1:
    case 2:
      verdict_ = wparam == 1;
      if (loop_) loop_->Quit();
      return 0;
    case 3:
      StoreTipTime(facts_.config_file, lparam == 1, CurrentFileTime());
      return 0;
    case 4:
      return MayShowUpdateTip(facts_.config_file, CurrentFileTime()) ? 1 : 0;
    default:
      return 0;
  }
}

void CBLLAppUpdate::OnTick() {
  if (process_.pid <= 0 || !loop_) return;
  int status = 0;
  // A timeout of 0 only polls, so the tick never blocks the message loop.
  if (pw::WaitForProcess(process_, 0, &status) != pw::WaitResult::kExited) return;
  if (process_.pidfd >= 0) ::close(process_.pidfd);
  // Cleared once the exit has been collected, so that EndProcess doesn't try to reap the same
  // process id again.
  process_ = {};
  // The verdict stays as the updater gave it: an exit after "update now" is the expected end.
  loop_->Quit();
}

// Shows the error number to the user and returns false, so that StartUpdater can return its result
// directly. The loop never ran in these cases and is dropped here.
bool CBLLAppUpdate::ReportStartFailure(platform::HWND owner, int error) {
  const std::u16string text = FormatW(Translate(u"Error:无法启动更新器,%d"), error);
  const std::u16string caption = Translate(u"提示");
  pw::MessageBoxW(owner, text.c_str(), caption.c_str(), pw::MB_OK);
  loop_.reset();
  return false;
}

void CBLLAppUpdate::EndProcess() {
  // Still running after its verdict: reaped whenever it ends, never waited for here.
  if (process_.pid > 0) pw::ReapInBackground(process_);
  // Makes a second call harmless, as when the destructor follows a finished StartUpdater.
  process_ = {};
}

}  // namespace sarnovel
