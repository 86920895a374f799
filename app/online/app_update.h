// The update launcher: decides whether the maker's updater "Kestrup" should run, places its
// copy beside config.ini, starts it with one argument per option and waits in a nested message
// loop, with the program's host windows disabled, until the updater gives its verdict or ends.
// The updater's messages arrive over the channel of updater_channel.h. UI thread only; one
// launcher serves one StartUpdater call.
#pragma once

#include <memory>
#include <string>

#include "app/foundation/base/environment.h"
#include "app/online/updater_channel.h"
#include "app/online/updater_facts.h"
#include "app/online/wnd2msg.h"
#include "platform/sys/process_spawn.h"
#include "platform/win/message_loop.h"

namespace sarnovel {

inline constexpr char kUpdaterName[] = "Kestrup";
inline constexpr platform::UINT_PTR kUpdaterTimerId = 100;
inline constexpr platform::UINT kUpdaterTimerMs = 10;

class CBLLAppUpdate : public SWnd2Msg {
 public:
  // Facts from the product facts and config.ini's path under `env`'s configuration root; the
  // program file is this executable.
  explicit CBLLAppUpdate(const Environment& env);
  // The same window, the facts given.
  explicit CBLLAppUpdate(const UpdaterFacts& facts);
  ~CBLLAppUpdate() override;

  // True when the updater asked the program to exit for the update; false in every other case
  // (no newer version, throttled, no updater, a failed start, "no update", an exit without
  // verdict). `owner` owns error boxes and is passed on as "/wndhandle".
  bool StartUpdater(platform::HWND owner, const std::u16string& base_url, bool manual, bool throttle);

  const UpdaterFacts& facts() const { return facts_; }
  // The updater's own process id while it runs.
  pid_t updater_pid() const { return process_.pid; }
  const UpdaterChannel& channel() const { return channel_; }

 protected:
  bool ProcessWindowMessage(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wparam, platform::LPARAM lparam,
                            platform::LRESULT& result) override;

 private:
  platform::LRESULT OnUpdaterMessage(platform::WPARAM wparam, platform::LPARAM lparam);
  void OnTick();
  // The start failure's box; always false.
  bool ReportStartFailure(platform::HWND owner, int error);
  void EndProcess();

  UpdaterFacts facts_;
  std::shared_ptr<platform::MessageLoop> loop_;
  platform::SpawnedProcess process_;
  UpdaterChannel channel_;
  bool verdict_ = false;
};

}  // namespace sarnovel
