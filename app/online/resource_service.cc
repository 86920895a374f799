/*
 * Refreshes the product resource list and downloads its entries, one task at a time, on a worker
 * thread that starts on demand and ends when the queue is empty. Public calls queue a Task;
 * RunTask gives it a curl loop of its own and lets one result through to the observer. A download
 * passes from StartAttempt to FinishAttempt, which may start another attempt, and ends in Verify.
 * queue_mutex_ covers the queue and the worker, list_mutex_ the list, and cancel_mutex_ the
 * pointer to the running loop; observers are called with none of them held.
 */
#include "app/online/resource_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/foundation/base/format_w.h"
#include "app/foundation/base/text_convert.h"
#include "app/foundation/formats/json_node.h"
#include "app/foundation/formats/md5.h"
#include "app/foundation/formats/time_text.h"
#include "app/online/async_http_client.h"
#include "app/online/range_answer.h"
#include "app/online/resource_codec.h"
#include "app/online/resource_messages.h"
#include "platform/text/ascii_case.h"
#include "platform/text/utf.h"

namespace sarnovel {
namespace {

namespace text = resource_text;
using async_http_client::AsyncHttpClient;
using async_http_client::CurlMultiLoop;
using async_http_client::Result;

constexpr int64_t kConnectTimeoutMs = 15000;
// Counts the first try, redirects and restarts from zero together, which is what ends a redirect
// loop.
constexpr int kMaxAttempts = 5;

std::string FsPath(const std::u16string& path) { return platform::Utf16ToUtf8Lossless(path); }

std::u16string CurlText(int code) {
  const char* t = curl_easy_strerror(static_cast<CURLcode>(code));
  return Utf8ToWide(t != nullptr && t[0] != '\0' ? t : "unknown curl error");
}

// `location` resolved against the address that answered; empty when it cannot be.
std::string ResolveLocation(const std::string& base, const std::string& location) {
  // A curl URL handle that already holds an address resolves a relative one set on it: after a
  // base with the path /a/db.7z, the location x.7z gives /a/x.7z on the same host.
  CURLU* u = curl_url();
  if (u == nullptr) return {};
  std::string out;
  char* joined = nullptr;
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_URL, &joined, 0) == CURLUE_OK) {
    out = joined;
  }
  curl_free(joined);
  curl_url_cleanup(u);
  return out;
}

}  // namespace

// One download attempt: its local file, shared by the receiver and the completion. When the
// entry is to be verified, the attempt keeps the MD5 of everything the file holds as it is
// written, so the check needs no second pass over the file.
struct ResourceService::Attempt {
  ~Attempt() { Close(); }
  // Resumes the file at `path` only when it is a regular file of ours with one link and some
  // bytes: appending to a hard link would change another file, and a file another user placed
  // there is not ours to continue. Anything else there is unlinked (a link itself, never what it
  // names) and a new file is made. `offset` is then the size resumed from.
  bool Open(const std::u16string& path, bool hash) {
    const std::string fs_path = FsPath(path);
    // Hashing reads the kept bytes back through the same descriptor, so it needs read access too.
    const int access = hash ? O_RDWR : O_WRONLY;
    // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps a FIFO from holding the
    // worker here; both end in the branch that unlinks.
    fd = ::open(fs_path.c_str(), access | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid() &&
        st.st_size > 0) {
      offset = st.st_size;
    } else {
      if (fd >= 0) ::close(fd);
      fd = -1;
      offset = 0;
      // ENOENT is the ordinary first download. Any other error, such as a directory at the path,
      // means something is still in the way.
      if (::unlink(fs_path.c_str()) != 0 && errno != ENOENT) return false;
      // O_EXCL refuses whatever has appeared at the path since the unlink, so the new file starts
      // empty.
      fd = ::open(fs_path.c_str(), access | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd < 0) return false;
    }
    hashing = hash;
    if (hashing) {
      Md5Init(&md5);
      if (offset > 0) HashKeptBytes();
    }
    return true;
  }
  // A short write goes on with the rest and an interrupted one is repeated; a return of 0 counts
  // as a failure, or the loop might not end. False makes the receiver stop the transfer.
  bool Write(const char* data, size_t n) {
    const char* const start = data;
    const size_t count = n;
    while (n > 0 && good) {
      const ssize_t w = ::write(fd, data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        good = false;
      } else {
        data += w, n -= static_cast<size_t>(w), written += w;
      }
    }
    // Done once the whole block is in the file, so a failed block adds nothing to the digest.
    // `data` and `n` have moved by then, hence the two copies.
    if (good && hashing) Hash(reinterpret_cast<const unsigned char*>(start), count);
    return good;
  }
  // Notes the open file's type and size, then closes it. True when every write went through and
  // the close did too.
  bool Close() {
    if (fd < 0) return good;
    struct stat st;
    if (::fstat(fd, &st) == 0) {
      regular = S_ISREG(st.st_mode);
      final_size = st.st_size;
    }
    if (::close(fd) != 0) good = false;
    fd = -1;
    return good;
  }

  std::u16string url;       // the address as given to the attempt
  std::string request_url;  // what was sent, for resolving a relative Location
  int n = 0;
  int64_t offset = 0;
  int fd = -1;
  bool good = true;
  CURL* easy = nullptr;
  bool decided = false;   // the answer has been judged at its first body bytes
  bool accepted = false;  // its body goes into the file
  // Tells a transfer ended on purpose from a disk error, since curl reports CURLE_WRITE_ERROR for
  // both.
  bool refused = false;   // the receiver ended the transfer because the body was not wanted
  bool oversize = false;  // the body went past the entry's announced size
  int64_t written = 0;    // bytes this attempt wrote

  bool hashing = false;
  bool kept_bytes_read = true;  // false when the kept prefix could not be read back
  Md5Context md5;
  // Counts the kept bytes and the new ones, so it equals the file's size when nothing was missed.
  int64_t hashed = 0;
  bool regular = false;  // from fstat at Close
  int64_t final_size = -1;

 private:
  void Hash(const unsigned char* bytes, size_t count) {
    while (count > 0) {
      // Md5Update is given a 32-bit count; parts of at most 1 GiB keep the cast from cutting a
      // larger one.
      const uint32_t part = static_cast<uint32_t>(std::min<size_t>(count, 1u << 30));
      Md5Update(&md5, bytes, part);
      bytes += part, count -= part, hashed += part;
    }
  }
  // A resumed file's digest starts with the bytes it already holds.
  void HashKeptBytes() {
    // Reading starts at byte 0 because the file has just been opened; O_APPEND sends later writes
    // to the end wherever reading stopped.
    std::vector<unsigned char> block(1 << 20);
    for (;;) {
      const ssize_t r = ::read(fd, block.data(), block.size());
      if (r < 0 && errno == EINTR) continue;
      // The transfer still goes on; Verify fails the download through this flag.
      if (r < 0) kept_bytes_read = false;
      if (r <= 0) return;
      Hash(block.data(), static_cast<size_t>(r));
    }
  }
};

std::u16string FileNameFromUrl(const std::u16string& url) {
  std::u16string s = url.substr(0, url.find_first_of(u"?#"));
  const size_t slash = s.find_last_of(u"/\\");
  if (slash != std::u16string::npos) s = s.substr(slash + 1);
  if (s.empty() || s == u"." || s == u"..") return u"resource_download.bin";
  return s;
}

// The source keeps a reference to `env` and is called at each refresh on the worker thread, so
// `env` has to outlive the service.
std::unique_ptr<ResourceService> ResourceService::Create(const Environment& env) {
  return Create([&env] { return LoadProductFacts(env); });
}

std::unique_ptr<ResourceService> ResourceService::Create(FactsSource facts, ResourceServiceSettings settings) {
  return std::unique_ptr<ResourceService>(new ResourceService(std::move(facts), std::move(settings)));
}

ResourceService::ResourceService(FactsSource facts, ResourceServiceSettings settings)
    : facts_(std::move(facts)), settings_(std::move(settings)) {}

// closing_ goes first, so that SubmitTask refuses new work and a task just starting cancels
// itself. The thread is taken out under the lock but joined outside it, because WorkerLoop needs
// queue_mutex_ to leave.
ResourceService::~ResourceService() {
  closing_ = true;
  CancelCurrent();
  std::thread worker;
  {
    platform::MutexLock lock(queue_mutex_);
    queue_.clear();
    worker = std::move(worker_);
  }
  if (worker.joinable()) worker.join();
}

bool ResourceService::RefreshAsync(IResourceListObserver* observer, std::u16string& error) {
  Task task;
  task.kind = 0;
  task.list_observer = observer;
  return SubmitTask(task, error);
}

bool ResourceService::DownloadAsync(const std::u16string& name, const std::u16string& folder,
                                    IResourceDownloadObserver* observer, std::u16string& error) {
  error.clear();
  if (!refreshed_) {
    error = text::kNotRefreshed;
    return false;
  }
  Task task;
  // Copies the entry into the task, so a refresh that replaces the list before the download runs
  // does not change it.
  if (!FindResource(name, task.entry)) {
    error = FormatW(text::kNoSuchResource, name);
    return false;
  }
  task.kind = 1;
  task.download_observer = observer;
  task.folder = folder;
  return SubmitTask(task, error);
}

bool ResourceService::FindResource(const std::u16string& name, ResourceEntry& entry) const {
  platform::MutexLock lock(list_mutex_);
  for (const ResourceEntry& e : list_) {
    if (e.mark == name) {
      entry = e;
      return true;
    }
  }
  return false;
}

bool ResourceService::HasResource(const std::u16string& name) const {
  platform::MutexLock lock(list_mutex_);
  for (const ResourceEntry& e : list_) {
    if (e.mark == name) return true;
  }
  return false;
}

std::vector<ResourceEntry> ResourceService::GetResources() const {
  platform::MutexLock lock(list_mutex_);
  return list_;
}

void ResourceService::CancelCurrent() {
  // Set before the loop is looked at: if none is published yet, RunTask still sees the flag before
  // it calls Run.
  cancel_requested_ = true;
  platform::MutexLock lock(cancel_mutex_);
  if (loop_ != nullptr) loop_->Stop();
}

bool ResourceService::SubmitTask(const Task& task, std::u16string& error) {
  error.clear();
  platform::MutexLock lock(queue_mutex_);
  if (closing_) {
    error = text::kClosing;
    return false;
  }
  queue_.push_back(task);
  if (!worker_running_) {
    // The earlier thread cleared worker_running_ under this mutex and takes no lock after that, so
    // joining it here is short and cannot deadlock.
    if (worker_.joinable()) worker_.join();
    worker_running_ = true;
    try {
      worker_ = std::thread([this] { WorkerLoop(); });
    } catch (const std::system_error& e) {
      // Nothing would ever run the queue: undo the submission.
      queue_.pop_back();
      worker_running_ = false;
      error = Utf8ToWide(e.what());
      return false;
    }
  }
  return true;
}

void ResourceService::WorkerLoop() {
  for (;;) {
    Task task;
    {
      platform::MutexLock lock(queue_mutex_);
      // The decision to stop and the clearing of worker_running_ share one lock: a task queued
      // just before is seen here, and one queued just after starts a new thread.
      if (closing_ || queue_.empty()) {
        queue_.clear();
        worker_running_ = false;
        return;
      }
      task = queue_.front();
      queue_.pop_front();
    }
    RunTask(task);
  }
}

void ResourceService::RunTask(const Task& task) {
  current_ = task;
  local_path_.clear();
  cancel_requested_ = false;
  result_reported_ = false;
  if (closing_) cancel_requested_ = true;  // a destructor's cancel that came before this task
  try {
    CurlMultiLoop loop;
    {
      platform::MutexLock lock(cancel_mutex_);
      loop_ = &loop;
    }
    // loop_ has to be null again before `loop` is destroyed, on the exception path as well, or
    // CancelCurrent could call Stop on a dead object.
    try {
      const bool started = current_.kind == 1 ? StartDownload(loop) : StartRefresh(loop);
      if (started && !cancel_requested_) loop.Run();
    } catch (...) {
      platform::MutexLock lock(cancel_mutex_);
      loop_ = nullptr;
      throw;
    }
    platform::MutexLock lock(cancel_mutex_);
    loop_ = nullptr;
  } catch (...) {
    if (current_.kind == 1) {
      ReportDownloadResult(false, text::kDownloadTaskError);
    } else {
      ReportListResult(false, text::kRefreshTaskError);
    }
  }
  // Reached after every task, but it takes effect just when nothing was reported, for instance
  // when Stop ended the loop before a completion ran.
  if (current_.kind == 1) {
    ReportDownloadResult(false, text::kCancelled);
  } else {
    ReportListResult(false, text::kCancelled);
  }
}

void ResourceService::ReportListResult(bool ok, const std::u16string& message) {
  // The exchange lets the first report win and drops later ones.
  if (result_reported_.exchange(true) || current_.list_observer == nullptr) return;
  int32_t count = 0;
  {
    // Released before the callback, so the observer may ask for the list from inside it. After a
    // failed refresh the count is that of the earlier list.
    platform::MutexLock lock(list_mutex_);
    count = static_cast<int32_t>(list_.size());
  }
  current_.list_observer->OnListRefreshed(ok, count, message);
}

void ResourceService::ReportDownloadResult(bool ok, const std::u16string& message) {
  if (result_reported_.exchange(true) || current_.download_observer == nullptr) return;
  current_.download_observer->OnCompleted(ok, local_path_, message);
}

bool ResourceService::StartRefresh(CurlMultiLoop& loop) {
  const std::optional<ProductFacts> facts = facts_ ? facts_() : std::nullopt;
  if (!facts || facts->resource_base_url.empty()) {
    ReportListResult(false, text::kNoProductFacts);
    return false;
  }
  ResourceRequest request;
  request.m_id = WideToUtf8(facts->machine_code);
  // New for each refresh. The IV of the reply is derived from it, so the completion below must
  // hold this same nonce.
  request.nonce_str = WideToUtf8(RandomAlnumString(32));
  request.version_information = WideToUtf8(facts->version);
  const std::string key = WideToUtf8(facts->resource_service_key);
  std::string body, reason;
  if (!BuildSignedRequestBody(request, key, body, reason)) {
    ReportListResult(false, FormatW(text::kBuildFailed, Utf8ToWide(reason)));
    return false;
  }
  const std::string base = WideToUtf8(facts->resource_base_url);
  if (base.size() < 8 || !platform::EqualsIgnoringAsciiCase(std::string_view(base).substr(0, 8), "https://")) {
    ReportListResult(false, text::kRefreshNotHttps);
    return false;
  }
  // The path has no leading slash, so the base address has to end in one.
  auto client = std::make_shared<AsyncHttpClient>(&loop, base + kResourceRefreshPath);
  client->SetConnectTimeoutMs(kConnectTimeoutMs);
  // Gives up when less than one byte a second arrives for that many seconds. The limit on the
  // total time below is set for refreshes and not for downloads, which may take long.
  client->SetLowSpeedLimit(1);
  client->SetLowSpeedTime(settings_.no_progress_seconds);
  client->SetTimeoutMs(settings_.refresh_time_limit_ms);
  // The reply is kept here, never past its limit: a server that does not stop cannot fill memory.
  struct Reply {
    std::string body;
    bool too_large = false;
  };
  auto reply = std::make_shared<Reply>();
  auto receiver = [reply](const char* data, size_t length) {
    // The stored size stays within the limit, so the subtraction cannot wrap, while a sum with a
    // huge length could.
    if (length > kMaxRefreshReplyBytes - reply->body.size()) {
      reply->too_large = true;
      return false;
    }
    reply->body.append(data, length);
    return true;
  };
  client->Post(async_http_client::Headers(), body, "application/json", std::move(receiver), nullptr);
  const std::string nonce = request.nonce_str;
  // Capturing `this` holds because the loop runs inside RunTask, and the destructor joins the
  // worker.
  client->SetCallback([this, nonce, key, reply](const std::shared_ptr<const AsyncHttpClient>&, const Result& result) {
    if (settings_.plain_list_replies) {
      OnPlainRefreshReply(result, reply->body, reply->too_large);
    } else {
      OnRefreshReply(result, reply->body, reply->too_large, nonce, key);
    }
  });
  return true;
}

bool ResourceService::RefreshReplyUsable(const Result& result, bool too_large) {
  if (settings_.on_refresh_reply) settings_.on_refresh_reply();
  if (cancel_requested_) {
    ReportListResult(false, text::kRefreshCancelled);
    return false;
  }
  // Comes before the curl code: refusing the bytes makes curl report a write error, which would
  // read as a network failure.
  if (too_large) {
    ReportListResult(false, FormatW(text::kReplyTooLarge, kMaxRefreshReplyBytes));
    return false;
  }
  if (result.code != 0) {
    ReportListResult(false, FormatW(text::kRefreshNetwork, result.code, result.response.status, CurlText(result.code)));
    return false;
  }
  if (result.response.status != 200) {
    ReportListResult(false, FormatW(text::kRefreshHttp, result.response.status, result.response.status));
    return false;
  }
  return true;
}

void ResourceService::AcceptRefreshedList(std::vector<ResourceEntry> fresh) {
  {
    platform::MutexLock lock(list_mutex_);
    list_.swap(fresh);
  }
  // Set after the list is in place, so a DownloadAsync let through by it finds the new entries.
  refreshed_ = true;
  ReportListResult(true, std::u16string());
}

void ResourceService::OnRefreshReply(const Result& result, const std::string& body, bool too_large,
                                     const std::string& nonce, const std::string& key) {
  if (!RefreshReplyUsable(result, too_large)) return;
  std::vector<ResourceEntry> fresh;
  std::u16string message;
  if (!ParseEncryptedResourceReply(body, nonce, key, fresh, message)) {
    ReportListResult(false, message);
    return;
  }
  AcceptRefreshedList(std::move(fresh));
}

void ResourceService::OnPlainRefreshReply(const Result& result, const std::string& body, bool too_large) {
  if (!RefreshReplyUsable(result, too_large)) return;
  std::vector<ResourceEntry> fresh;
  std::u16string message;
  if (!ParsePlainResourceList(body, fresh, message)) {
    ReportListResult(false, message);
    return;
  }
  AcceptRefreshedList(std::move(fresh));
}

bool ResourceService::StartDownload(CurlMultiLoop& loop) {
  const std::u16string& url = current_.entry.url;
  if (url.empty()) {
    ReportDownloadResult(false, text::kNoAddress);
    return false;
  }
  const std::u16string name = current_.entry.file_name.empty() ? FileNameFromUrl(url) : current_.entry.file_name;
  local_path_ = current_.folder;
  if (!local_path_.empty() && local_path_.back() != u'/') local_path_ += u'/';
  local_path_ += name;
  // Checks the name whether it came from the entry or from the address. local_path_ is filled
  // before this, since the report hands it to the observer.
  if (!IsPlainFileName(name)) {
    ReportDownloadResult(false, text::kCannotCreate);
    return false;
  }
  StartAttempt(loop, url, 0);
  return true;
}

void ResourceService::StartAttempt(CurlMultiLoop& loop, const std::u16string& url, int n) {
  if (cancel_requested_) {
    ReportDownloadResult(false, text::kDownloadCancelled);
    return;
  }
  // `n` counts from 0: attempts 0 to 4 run, and 5 is refused.
  if (n >= kMaxAttempts) {
    ReportDownloadResult(false, FormatW(text::kTooManyAttempts, n + 1));
    return;
  }
  auto attempt = std::make_shared<Attempt>();
  attempt->url = url;
  attempt->n = n;
  if (!attempt->Open(local_path_, current_.entry.file_size > 0)) {
    ReportDownloadResult(false, text::kCannotCreate);
    return;
  }
  const int64_t offset = attempt->offset;
  const int64_t announced = current_.entry.file_size;
  try {
    // Applied at every attempt, so a redirect to a plain http address is raised to https for the
    // virus database as well.
    attempt->request_url = WideToUtf8(UpgradeVirusDbUrlScheme(current_.entry, url));
    auto client = std::make_shared<AsyncHttpClient>(&loop, attempt->request_url);
    client->SetConnectTimeoutMs(kConnectTimeoutMs);
    client->SetLowSpeedLimit(1);
    client->SetLowSpeedTime(settings_.no_progress_seconds);
    // A range the server may ignore: libcurl then still hands over the status and body.
    if (offset > 0) client->Handle().SetOption(CURLOPT_RANGE, (std::to_string(offset) + "-").c_str());
    attempt->easy = client->Handle().Raw();
    IResourceDownloadObserver* observer = current_.download_observer;
    auto receiver = [this, attempt, announced](const char* data, size_t length) {
      if (cancel_requested_) return false;
      Attempt& a = *attempt;
      // Status and headers are known when the first body bytes come, so the answer is judged once,
      // before anything reaches the file.
      if (!a.decided) {
        a.decided = true;
        long status = 0;
        a.accepted = AnswerStartsAt(a.easy, a.offset, status);
      }
      if (!a.accepted) {
        a.refused = true;
        return false;
      }
      // Past the announced size the file is wrong whatever follows: stop before writing it.
      if (announced > 0 && static_cast<int64_t>(length) > announced - a.offset - a.written) {
        a.oversize = true;
        return false;
      }
      return a.Write(data, length);
    };
    async_http_client::ProgressCallback progress;
    if (observer != nullptr) {
      // The transfer counts from its own start: with 400 bytes kept, 100 of 600 is shown as 500 of
      // 1000. An unknown total stays 0.
      progress = [observer, offset](uint64_t current, uint64_t total) {
        observer->OnProgress(static_cast<int64_t>(current) + offset,
                             total != 0 ? static_cast<int64_t>(total) + offset : 0);
      };
    }
    client->Get(std::move(receiver), std::move(progress));
    client->SetCallback([this, &loop, attempt](const std::shared_ptr<const AsyncHttpClient>&, const Result& result) {
      // Closing first records final_size for Verify and lets go of the file before another attempt
      // opens the path. After a failed write Close is false too, but curl's code is then not 0 and
      // FinishAttempt reports it.
      const bool closed = attempt->Close();
      if (!closed && result.code == 0) {
        ReportDownloadResult(false,
                             FormatW(text::kCloseFailed, result.response.status, attempt->n + 1, attempt->offset));
        return;
      }
      FinishAttempt(loop, *attempt, result);
    });
  } catch (...) {
    attempt->Close();
    ReportDownloadResult(false, FormatW(text::kAttemptSetup, n + 1, offset));
  }
}

void ResourceService::FinishAttempt(CurlMultiLoop& loop, Attempt& a, const Result& result) {
  const int next = a.n + 1;
  const int status = result.response.status;
  // Cancel and oversize are handled before the curl code, since both end the transfer by refusing
  // bytes and would otherwise pass for a failed disk write.
  if (cancel_requested_) {
    ReportDownloadResult(false, text::kDownloadCancelled);
    return;
  }
  if (a.oversize) {
    ::unlink(FsPath(local_path_).c_str());
    ReportDownloadResult(false, FormatW(text::kSizeMismatch, current_.entry.file_size));
    return;
  }
  // A body refused on purpose, such as the page sent along with a redirect, is no error: with the
  // code set to 0, the HTTP status decides below.
  const int code = (a.refused && result.code == CURLE_WRITE_ERROR) ? 0 : result.code;
  if (code == CURLE_WRITE_ERROR) {
    ReportDownloadResult(false, FormatW(text::kWriteFailed, code, status, next, a.offset, CurlText(code)));
    return;
  }
  if (code != 0) {
    ReportDownloadResult(false, FormatW(text::kDownloadNetwork, code, status, next, a.offset, CurlText(code)));
    return;
  }
  const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  if (redirect && !result.response.location.empty()) {
    ::unlink(FsPath(local_path_).c_str());
    // Resolved against the address that was sent, after any change of scheme; if that fails, the
    // location is tried as received.
    const std::string target = ResolveLocation(a.request_url, result.response.location);
    StartAttempt(loop, Utf8ToWide(target.empty() ? result.response.location : target), next);
    return;
  }
  // The server ignored the range and is sending the whole file, which must not be appended to the
  // kept part. The same address is tried again from zero.
  if (status == 200 && a.offset > 0) {
    ::unlink(FsPath(local_path_).c_str());
    StartAttempt(loop, a.url, next);
    return;
  }
  // A 206 must begin exactly where the file ends. A 416 after a resume means nothing follows the
  // kept bytes: with all 1000 of 1000 held, the range "1000-" cannot be met, and Verify judges the
  // file.
  const bool accepted =
      (status == 200) ||
      (status == 206 && ContentRangeStartsAt(result.response.GetHeaderValue("Content-Range"), a.offset)) ||
      (status == 416 && a.offset >= 1);
  if (!accepted) {
    ReportDownloadResult(false, FormatW(text::kDownloadHttp, status, status, next, a.offset));
    return;
  }
  Verify(a);
}

// An entry without an announced size was not hashed and is reported as done at once. Otherwise 400
// kept and 600 new bytes, for example, must give 1000 both as the file's size and as the count
// hashed.
void ResourceService::Verify(Attempt& a) {
  const ResourceEntry& entry = current_.entry;
  if (entry.file_size > 0) {
    // The size as the open file saw it at the end, and as many bytes through the digest.
    if (!a.regular || a.final_size != entry.file_size || !a.kept_bytes_read || a.hashed != entry.file_size) {
      ReportDownloadResult(false, FormatW(text::kSizeMismatch, entry.file_size));
      return;
    }
    unsigned char digest[16];
    Md5Final(digest, &a.md5);
    char hex[260];
    Md5DigestToHex(digest, hex, /*lower_case=*/true);
    // The reply keeps the MD5 in the letter case it was sent in, so case must not matter here.
    if (!platform::EqualsIgnoringAsciiCase(entry.file_md5, Utf8ToWide(hex))) {
      ReportDownloadResult(false, text::kMd5Mismatch);
      return;
    }
  }
  ReportDownloadResult(true, std::u16string());
}

}  // namespace sarnovel
