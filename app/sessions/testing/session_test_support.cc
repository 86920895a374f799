/*
 * Runs a window on its own thread as the UI side of session tests, and makes the fixture files and
 * scan requests they use. Tasks enter the queue through the poster; a wake posts kWakeMessage,
 * whose handler calls Drain, which waits out a block, runs the delay and then the pending tasks.
 * mu_ guards the block, refusal and delay settings, since the test thread changes them while other
 * threads read them. The file helpers write small trees and list them back sorted, so that a test
 * can compare whole listings.
 */
#include "app/sessions/testing/session_test_support.h"

#include <fcntl.h>
#include <regex.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <random>

#include "platform/sys/user_folders.h"
#include "platform/text/utf.h"
#include "platform/win/message_queue.h"
#include "platform/win/test_window.h"

namespace sarnovel::sessions::testing {
namespace {
constexpr platform::UINT kWakeMessage = platform::WM_APP + 61;
}

UiHarness::UiHarness() {
  std::promise<platform::HWND> made;
  auto hwnd = made.get_future();
  // The constructor waits for the window handle before it returns, so the reference to `made`
  // holds long enough, and the thread id, stored before the promise is set, is visible to later
  // IsUiThread calls.
  thread_ = std::thread([this, &made] {
    ui_thread_id_ = std::this_thread::get_id();
    platform::testing::TestWindow window;
    window.SetHandler([this](platform::HWND, platform::UINT msg, platform::WPARAM,
                             platform::LPARAM) -> std::optional<platform::LRESULT> {
      if (msg != kWakeMessage) return std::nullopt;
      Drain();
      return 0;
    });
    made.set_value(window.hwnd());
    platform::testing::PumpUntil([this] { return stop_.load(); });
  });
  hwnd_ = hwnd.get();
  queue_ = std::make_unique<platform::UiTaskQueue>(hwnd_, kWakeMessage);
}

UiHarness::~UiHarness() {
  // A UI thread held in Drain never gets back to its pump, so the block is lifted first; the empty
  // message then gives the pump a reason to look at stop_ again.
  Unblock();
  stop_ = true;
  platform::PostMessageW(hwnd_, platform::WM_NULL, 0, 0);
  thread_.join();
}

UiTaskPoster UiHarness::Poster() {
  return [this](UiTask task) {
    {
      std::lock_guard lock(mu_);
      if (refusing_) return false;
    }
    posts_.fetch_add(1);
    return queue_->Post(std::move(task)) != 0;
  };
}

UiWake UiHarness::Wake() {
  return [this] {
    std::lock_guard lock(mu_);
    if (refusing_) return false;
    ++wakes_;
    return platform::PostMessageW(hwnd_, kWakeMessage, 0, 0) != 0;
  };
}

void UiHarness::Block() {
  std::lock_guard lock(mu_);
  blocked_ = true;
}

void UiHarness::Unblock() {
  std::lock_guard lock(mu_);
  blocked_ = false;
  cv_.notify_all();
}

void UiHarness::SetDrainDelay(std::function<void()> delay) {
  std::lock_guard lock(mu_);
  delay_ = std::move(delay);
}

void UiHarness::SetRandomDrainDelay(uint32_t seed, int below_ms) {
  struct Draw {
    std::mutex mu;
    std::mt19937 rng;
  };
  // Shared because Drain copies the delay function each time: a generator held by value would
  // start from the same state in every copy and draw the same pause again. `below_ms` must be
  // above 0; with 5 the pauses are 0 to 4 ms.
  auto draw = std::make_shared<Draw>();
  draw->rng.seed(seed);
  SetDrainDelay([draw, below_ms] {
    int ms;
    {
      std::lock_guard lock(draw->mu);
      ms = static_cast<int>(draw->rng() % static_cast<uint32_t>(below_ms));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  });
}

void UiHarness::SetRefusing(bool refusing) {
  std::lock_guard lock(mu_);
  refusing_ = refusing;
}

void UiHarness::Drain() {
  std::function<void()> delay;
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !blocked_; });
    delay = delay_;
  }
  // Runs outside the lock, so a long pause does not hold up threads that post or wake meanwhile.
  if (delay) delay();
  queue_->RunPending();
}

void UiHarness::RunOnUi(std::function<void()> fn) {
  std::promise<void> done;
  auto f = done.get_future();
  // The captures by reference last because this call waits for the task. Called on the UI thread,
  // or while the harness is blocked with nobody to unblock it, it would wait forever. It bypasses
  // Poster, so refusing and the post count do not touch it.
  queue_->Post([&] {
    fn();
    done.set_value();
  });
  f.wait();
}

void UiHarness::Flush() {
  RunOnUi([] {});
}

bool MatchesEre(const std::string& text, const std::string& pattern, std::vector<std::string>* groups) {
  regex_t re;
  // The added parentheses make the anchors cover every alternative: "a|b" becomes "^(a|b)$", where
  // "^a|b$" would also accept "ax". A pattern that does not compile counts as no match.
  if (::regcomp(&re, ("^(" + pattern + ")$").c_str(), REG_EXTENDED) != 0) return false;
  regmatch_t m[16];
  const bool ok = ::regexec(&re, text.c_str(), 16, m, 0) == 0;
  // On a failed match *groups keeps its old content. Copying ends at the first group that took no
  // part in the match, so groups after an unused optional one are left out.
  if (ok && groups != nullptr) {
    groups->clear();
    // Group 1 is the whole pattern; the caller's groups follow.
    for (size_t i = 2; i < 16 && m[i].rm_so >= 0; ++i)
      groups->push_back(text.substr(m[i].rm_so, m[i].rm_eo - m[i].rm_so));
  }
  ::regfree(&re);
  return ok;
}

std::u16string U16(const std::string& utf8) { return platform::Utf8ToUtf16Lossless(utf8); }
std::string U8(const std::u16string& text) { return platform::Utf16ToUtf8Lossless(text); }

void WriteSparseFile(const std::string& path, uint64_t size) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // Growing the file this way writes no data: it reads as zeros at its full size.
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    // The test that needs the size will see it missing.
  }
  ::close(fd);
}

void WriteFileWithFolders(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

namespace {
// Walks without following links; `out` gets "rel" or "rel size" for files, "rel ->" for links.
void Walk(const std::filesystem::path& root, const std::filesystem::path& dir, bool sizes,
          std::vector<std::string>& out) {
  std::error_code ec;
  // With the error code, a folder that cannot be opened yields no entries instead of raising.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const auto rel = e.path().lexically_relative(root).string();
    // The link's own type, not its target's, so a link to a folder is never entered and a link
    // cycle cannot trap the walk.
    const auto type = e.symlink_status(ec).type();
    if (type == std::filesystem::file_type::directory) Walk(root, e.path(), sizes, out);
    if (type == std::filesystem::file_type::symlink && sizes) out.push_back(rel + " ->");
    if (type == std::filesystem::file_type::regular) {
      out.push_back(sizes ? rel + " " + std::to_string(e.file_size(ec)) : rel);
    }
  }
}
}  // namespace

std::vector<std::string> ListFiles(const std::string& root) {
  std::vector<std::string> out;
  Walk(root, root, false, out);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> ListFilesWithSizes(const std::string& root) {
  std::vector<std::string> out;
  Walk(root, root, true, out);
  std::sort(out.begin(), out.end());
  return out;
}

std::string WriteJunkRules(const std::string& path, const std::vector<std::string>& folders) {
  std::string xml = "<?xml version=\"1.0\"?><Root><Category DisplayName=\"Cat\">";
  // The entry "a" becomes the path "{UserHome}/a" with the name "Rule_a". Entries go in unescaped,
  // so they must be valid inside an XML attribute.
  for (const auto& f : folders) xml += "<Folder Path=\"{UserHome}/" + f + "\" DisplayName=\"Rule_" + f + "\"/>";
  xml += "</Category></Root>";
  WriteFileWithFolders(path, xml);
  return path;
}

void FolderTreeTest::SetUp() {
  platform::FolderInputs in;
  in.xdg_data_home = tree_.root() + "/data";
  in.home = tree_.root() + "/home";
  folders_.emplace(in);
  home_ = tree_.Folder("home");
}

void FolderTreeTest::TearDown() { folders_.reset(); }

NativeScanRequest JunkScanRequest(const std::string& home, const std::string& rules_path) {
  NativeScanRequest r;
  r.mode = SN_MODE_JUNK;
  r.user_home = U16(home);
  r.system_root = u"/";
  r.rules_path = U16(rules_path);
  return r;
}

NativeScanRequest RootScanRequest(uint32_t mode, const std::string& home, const std::string& root) {
  NativeScanRequest r;
  r.mode = mode;
  r.roots = {U16(root)};
  r.user_home = U16(home);
  r.system_root = u"/";
  return r;
}

}  // namespace sarnovel::sessions::testing
