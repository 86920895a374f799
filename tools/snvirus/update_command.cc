// snvirus update: one virus-database run with the settings of config.ini ([Online]
// ResourceBaseUrl, ResourceServiceKey, CaFile), printing each status as
// "Name[ current/total][: message]", a refusal's message in the language of the user's locale.
// Exits 0 only when the run ends Ready.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "app/foundation/base/environment.h"
#include "app/foundation/base/text_convert.h"
#include "app/virus/virus_db_downloader.h"
#include "tools/common/exit_codes.h"
#include "tools/common/interrupt.h"
#include "tools/common/printable.h"
#include "tools/common/tool_texts.h"
#include "tools/snvirus/commands.h"

namespace sarnovel::snvirus {

int Update(const Environment& env, const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: snvirus update\n");
    return tools::kExitUsage;
  }
  if (!OnlineSettingsPresent(env, "update")) return tools::kExitUsage;
  std::mutex mutex;
  std::condition_variable cv;
  bool ended = false;
  bool ready = false;
  virus::VirusDbDownloader downloader(env);
  const tools::ToolTexts texts = tools::ToolTexts::ForUserLocale();
  downloader.SetTranslator(
      [&texts](std::u16string_view source) { return texts.Tr(source, virus::kVirusDbTextContext); });
  // Without a window the statuses come straight to the callback, on the service's thread.
  downloader.SetStatusCallback([&](const virus::VirusDbStatus& status) {
    std::string line = virus::VirusDbStatusTypeName(status.type);
    if (status.type == virus::kVirusDbDownloading) {
      // Appended piece by piece: a literal joined to a temporary string is inserted at its front,
      // which g++ 12 at -O2 reports as an overlapping copy.
      line += ' ';
      line += std::to_string(status.current) + "/" + std::to_string(status.total);
    }
    if (!status.message.empty()) {
      line += ": ";
      line += WideToUtf8(status.message);
    }
    std::printf("%s\n", tools::Printable(line).c_str());  // the message may name a folder
    std::fflush(stdout);
    if (status.type == virus::kVirusDbReady || status.type == virus::kVirusDbFailed) {
      std::lock_guard lock(mutex);
      ended = true;
      ready = status.type == virus::kVirusDbReady;
      cv.notify_all();
    }
  });
  std::u16string error;
  if (!downloader.Start(nullptr, error)) {
    std::fprintf(stderr, "snvirus update: %s\n", tools::Printable(error).c_str());
    return tools::kExitPartial;
  }
  std::unique_lock lock(mutex);
  bool cancelled = false;
  while (!ended) {
    cv.wait_for(lock, std::chrono::milliseconds(100));
    if (tools::Interrupted() && !cancelled) {
      cancelled = true;
      lock.unlock();
      downloader.Cancel();
      lock.lock();
    }
  }
  if (cancelled) return tools::kExitInterrupted;
  return ready ? tools::kExitDone : tools::kExitPartial;
}

}  // namespace sarnovel::snvirus
