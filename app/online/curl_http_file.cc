/*
 * Downloads an address into a local file, or into memory when no path is set, continuing behind
 * the bytes already on disk. perform opens the file, takes its size as the offset, asks for the
 * full size with a separate header-only request and transfers only if the two differ. libcurl then
 * calls onWrite and onProgress on the transferring thread; other threads steer it through atomic
 * flags that onProgress reads. A transfer succeeds only with an accepted answer and a byte count
 * equal to the announced size.
 */
#include "app/online/curl_http_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "app/foundation/base/file_queries.h"
#include "app/foundation/base/path_text.h"
#include "app/foundation/base/program_folders.h"
#include "app/foundation/base/text_convert.h"
#include "app/foundation/formats/json_node.h"
#include "app/foundation/formats/url_text.h"
#include "app/online/curl_client.h"
#include "app/online/range_answer.h"
#include "platform/text/utf.h"

namespace sarnovel {
namespace {

std::string Fs(const std::u16string& path) { return platform::Utf16ToUtf8Lossless(path); }

int ProgressThunk(void* file, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  return static_cast<CCurlHttpFile*>(file)->onProgress(total, now);
}

// Keeps the line ends, which getRemoteFileName uses to split the text. Returning less than the
// full byte count would make libcurl fail the request.
size_t HeaderThunk(char* data, size_t size, size_t count, void* text) {
  static_cast<std::string*>(text)->append(data, size * count);
  return size * count;
}

// A header-only GET with verification on; returns the libcurl code and the status.
CURLcode HeaderRequest(const std::string& url, curl_slist* headers, std::string* header_text, long* status,
                       curl_off_t* length) {
  CCurlHttpGlobal::globalInit();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return CURLE_FAILED_INIT;
  const std::string normalized = NormalizeUrlEncoding(url);
  const std::string bundle = async_http_client::ProcessCaFile();
  curl_easy_setopt(curl, CURLOPT_URL, normalized.c_str());
  // NOBODY alone would send HEAD; the custom verb puts GET on the wire while libcurl still reads
  // no body.
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "GET");
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!bundle.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, bundle.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (headers != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (header_text != nullptr) {
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HeaderThunk);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, static_cast<void*>(header_text));
  }
  const CURLcode code = curl_easy_perform(curl);
  *status = 0;
  *length = -1;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, status);
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, length);
  curl_easy_reset(curl);
  curl_easy_cleanup(curl);
  return code;
}

// The last component of a name; empty when nothing usable is left.
std::u16string PlainName(std::u16string name) {
  const size_t slash = name.find_last_of(u"/\\");
  if (slash != std::u16string::npos) name = name.substr(slash + 1);
  // An embedded zero would cut the path short at the C file calls, and the dot names mean folders.
  if (name == u"." || name == u".." || name.find(u'\0') != std::u16string::npos) return {};
  return name;
}

// mkdir makes one level, so each missing one is made from the top down: "/a/b" gives "/a" at i = 2
// and "/a/b" at i = 4. EEXIST passes because another thread may have made the level after the
// stat.
bool MakeFolders(const std::string& folder) {
  std::string path;
  for (size_t i = 0; i <= folder.size(); ++i) {
    if (i == folder.size() || (folder[i] == '/' && i > 0)) {
      path = folder.substr(0, i);
      struct stat st;
      if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return false;
      } else if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

CCurlHttpFile::CCurlHttpFile(const Environment& env) : env_(env) { init(); }

CCurlHttpFile::CCurlHttpFile(const std::u16string& local_path, const std::string& url, const std::string& ca_file,
                             int32_t connect_timeout_ms, int32_t timeout_ms, bool verbose, const Environment& env)
    : CCurlHttpBase(url, ca_file, connect_timeout_ms, timeout_ms, verbose), env_(env) {
  init();
  local_path_ = local_path;
}

// Waits here and not in the base destructor, because a running transfer still calls this class's
// overrides and uses file_. It must not run on the transferring thread, which would then wait for
// itself.
CCurlHttpFile::~CCurlHttpFile() {
  abort_ = true;
  resume_requested_ = true;
  while (performing_.load() || busy_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

void CCurlHttpFile::init() {
  downloaded_ = 0;
  remote_size_ = 0;
  abort_ = false;
  resume_base_ = 0;
  complete_ = false;
  paused_ = false;
  listener_ = nullptr;
  user_data_ = nullptr;
}

// Path, resume choice, listener and user data survive, unlike in init, which drops the last two.
// Old pause, resume and abort requests are cleared so that they can't act on the next transfer.
void CCurlHttpFile::resetState() {
  CCurlHttpBase::resetState();
  last_code_ = 0;
  downloaded_ = 0;
  remote_size_ = 0;
  abort_ = false;
  resume_base_ = 0;
  file_.reset();
  complete_ = false;
  paused_ = false;
  pause_requested_ = false;
  resume_requested_ = false;
  decided_ = false;
  accepted_ = false;
  refused_status_ = 0;
}

// With resume_ new bytes are appended; without it the old content is cut. O_NOFOLLOW refuses a
// symbolic link as the last path component. An empty path leaves file_ unset, which sends the body
// to response_ in onWrite.
bool CCurlHttpFile::localFileInit() {
  if (local_path_.empty()) return true;
  const int fd = ::open(Fs(local_path_).c_str(),
                        O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (resume_ ? O_APPEND : O_TRUNC), 0644);
  FILE* f = fd >= 0 ? ::fdopen(fd, resume_ ? "ab" : "wb") : nullptr;
  if (f == nullptr) {
    // fdopen takes over the descriptor only on success, so a failed one must be closed by hand.
    if (fd >= 0) ::close(fd);
    error_buffer().Format(u"file can't open,%s,%s", local_path_, u"CCurlHttpFile::localFileInit");
    return false;
  }
  file_.reset(f, [](FILE* p) { std::fclose(p); });
  return true;
}

// A file of 1000 bytes sets both values to 1000: resume_base_ stays as the offset the answer must
// start at, while downloaded_ grows from there.
bool CCurlHttpFile::initResumeOffset() {
  struct stat st;
  if (resume_ && !local_path_.empty() && ::stat(Fs(local_path_).c_str(), &st) == 0 && st.st_size > 0) {
    resume_base_ = st.st_size;
    downloaded_ = st.st_size;
  }
  return true;
}

bool CCurlHttpFile::curSetOptPre() {
  if (!localFileInit() || !initResumeOffset()) return false;
  remote_size_ = getRemoteFileSize(getEffectiveUrl(), headers_);
  if (remote_size_ == 0) {
    error_buffer().Format(u"remote file size can't get,%s,%s", Utf8ToWide(getEffectiveUrl()),
                          u"CCurlHttpFile::curSetOptPre");
    return false;
  }
  if (remote_size_ == downloaded_) {
    // With 5000 bytes on both sides nothing is left to fetch. No transfer options are set on this
    // path, so perform must look at complete_ before runTransfer.
    complete_ = true;
    return true;
  }
  if (!local_path_.empty()) {
    // Only a POSIX path names a file system here; any other has no free space to ask about.
    const std::optional<uint64_t> free_bytes =
        IsPosixPath(local_path_) ? env_.FreeBytes(ToFileSystemPath(local_path_)) : std::nullopt;
    // Unknown free space counts as too little, and so does a path that isn't POSIX.
    if (!free_bytes || *free_bytes < static_cast<uint64_t>(remote_size_)) {
      error_buffer().Format(u"disk not enough space,%s,%s", local_path_, u"CCurlHttpFile::curSetOptPre");
      return false;
    }
  }
  if (!CCurlHttpBase::curSetOptPre()) return false;
  // A range the server may ignore (libcurl then still hands over the status), not
  // RESUME_FROM, with which libcurl fails a 200 or a 404 before its status can be judged.
  const std::string range = std::to_string(downloaded_.load()) + "-";
  // With 1000 bytes on disk the range is "1000-"; nullptr removes a range set earlier on the
  // handle. libcurl copies the string, so the local may go. NOPROGRESS must be 0, or onProgress
  // would never run.
  return SetOpt(CURLOPT_RANGE, downloaded_.load() > 0 ? range.c_str() : nullptr) &&
         SetOpt(CURLOPT_XFERINFOFUNCTION, &ProgressThunk) && SetOpt(CURLOPT_XFERINFODATA, static_cast<void*>(this)) &&
         SetOpt(CURLOPT_NOPROGRESS, 0L) && SetOpt(CURLOPT_TCP_KEEPALIVE, 1L) && SetOpt(CURLOPT_TCP_KEEPIDLE, 120L);
}

// The explicit flush brings out a late write error, such as a full disk, that the fclose in the
// deleter would drop.
bool CCurlHttpFile::afterPerform(int code) {
  CCurlHttpBase::afterPerform(code);
  if (file_ && std::fflush(file_.get()) != 0) {
    file_.reset();
    error_buffer().Format(u"file down size is not match,%s", u"CCurlHttpFile::afterPerform");
    return false;
  }
  file_.reset();
  return true;
}

// Tests busy_ and not performing_, because performGuarded has already raised performing_ when it
// calls this.
bool CCurlHttpFile::perform() {
  if (busy_ || paused_) {
    error_buffer().Assign(u"Error:transfer already in progress,CCurlHttpFile::perform");
    return false;
  }
  if (!prepare() || !curSetOptPre()) return false;
  if (complete_) {
    file_.reset();
    done_ = true;
    return true;
  }
  return runTransfer();
}

// A transfer can end while paused, and a paused_ left set would make the next perform fail. A
// refused answer is reported by its HTTP status, not by the write error that onWrite's 0 causes in
// libcurl.
bool CCurlHttpFile::transferEnded(CURLcode code) {
  paused_ = false;
  if (refused_status_ == 0) return true;
  last_code_ = static_cast<int32_t>(code);
  error_buffer().Format(u"http status %d not accepted,%s", static_cast<int>(refused_status_),
                        u"CCurlHttpFile::perform");
  return false;
}

bool CCurlHttpFile::transferComplete() { return downloadChkFinish(); }

size_t CCurlHttpFile::onWrite(char* data, size_t size, size_t count) {
  if (data == nullptr || size == 0 || count == 0) return 0;
  if (!decided_) {
    decided_ = true;
    long status = 0;
    // Judged once, when the status is known. With resume_base_ at 1000, a 200 would carry the body
    // from byte 0 and must not be appended.
    accepted_ = AnswerStartsAt(curl_, resume_base_, status);
    // -1 stands for a refusal without a status, so that transferEnded still sees a non-zero value.
    if (!accepted_) refused_status_ = status != 0 ? status : -1;
  }
  if (!accepted_) return 0;  // an error page or a body from the wrong offset never lands
  if (!file_) {
    response_.append(data, size * count);
    return size * count;
  }
  if (std::fwrite(data, size, count, file_.get()) != count) {
    error_buffer().Format(u"file down size is not match,%s", u"CCurlHttpFile::onWrite");
    return 0;
  }
  return size * count;
}

int CCurlHttpFile::onProgress(int64_t, int64_t now) {
  // Non-zero makes libcurl end the transfer. The test comes before the pause flags, so an abort
  // also ends a paused transfer.
  if (abort_) return 1;
  // Pause and resume reach the handle here, on the transfer's own thread.
  if (pause_requested_.exchange(false) && !paused_ && curl_easy_pause(curl_, CURLPAUSE_RECV) == CURLE_OK) {
    paused_ = true;
  }
  // The exchange uses up the request even when nothing is paused, so a stale resume can't undo a
  // later pause.
  if (resume_requested_.exchange(false) && paused_ && curl_easy_pause(curl_, CURLPAUSE_CONT) == CURLE_OK) {
    paused_ = false;
  }
  // `now` counts this transfer alone: 500 new bytes on a base of 1000 make 1500.
  if (now > 0) downloaded_ = now + resume_base_;
  return listener_ != nullptr ? listener_->onProgress(this, downloaded_, remote_size_) : 0;
}

double CCurlHttpFile::getSpeed() const {
  if (curl_ == nullptr) return 0;
  curl_off_t speed = 0;
  curl_easy_getinfo(curl_, CURLINFO_SPEED_DOWNLOAD_T, &speed);
  return static_cast<double>(speed);
}

// True means the request was noted; isPaused turns true once onProgress has acted on it.
bool CCurlHttpFile::pause() {
  if (!busy_ || paused_) return false;
  pause_requested_ = true;
  return true;
}

// Also takes back a pause that onProgress hasn't seen yet.
bool CCurlHttpFile::resume() {
  if (!busy_ || (!paused_ && !pause_requested_)) return false;
  pause_requested_ = false;
  resume_requested_ = true;
  return true;
}

// downloaded_ includes the resumed part: 1000 old and 4000 new bytes match a remote size of 5000.
// A larger total fails just like a smaller one.
bool CCurlHttpFile::downloadChkFinish() {
  if (downloaded_ == remote_size_) return true;
  error_buffer().Format(u"file download not finish,%s", u"CCurlHttpFile::downloadChkFinish");
  return false;
}

int64_t CCurlHttpFile::getRemoteFileSize(const std::string& url, curl_slist* headers) {
  long status = 0;
  curl_off_t length = -1;
  // libcurl gives a length of -1 when the answer announces none; that and an empty remote file
  // both become 0, which curSetOptPre refuses.
  if (HeaderRequest(url, headers, nullptr, &status, &length) != CURLE_OK || status != 200 || length <= 0) return 0;
  return static_cast<int64_t>(length);
}

bool CCurlHttpFile::getRemoteFileName(const std::string& url, curl_slist* headers, std::u16string& name) {
  name.clear();
  std::string text;
  long status = 0;
  curl_off_t length = -1;
  if (HeaderRequest(url, headers, &text, &status, &length) == CURLE_OK) {
    // "Content-Disposition:.+?filename=([^\s]+)"
    static constexpr char kHeader[] = "Content-Disposition:";
    for (size_t at = text.find(kHeader); at != std::string::npos && name.empty(); at = text.find(kHeader, at + 1)) {
      const size_t line_end = text.find_first_of("\r\n", at);
      const std::string line = text.substr(at, line_end == std::string::npos ? std::string::npos : line_end - at);
      const size_t key = line.find("filename=", sizeof kHeader);  // at least one character after the colon
      if (key == std::string::npos) continue;
      const size_t start = key + 9;
      const size_t stop = line.find_first_of(" \t\r\n\f\v", start);
      std::string value = line.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
      // Peels from the outside in: "book.zip"; loses the semicolon, then the closing quote, then
      // the opening one.
      if (!value.empty() && value.back() == ';') value.pop_back();
      if (!value.empty() && value.back() == '"') value.pop_back();
      if (!value.empty() && value.front() == '"') value.erase(0, 1);
      name = PlainName(Utf8ToWide(value));
    }
  }
  if (name.empty()) {
    // Query and fragment go first, since a slash in them would pass for a path separator. Cutting
    // the host keeps it from becoming the file name.
    std::string path = url.substr(0, url.find_first_of("?#"));
    const size_t scheme = path.find("://");
    if (scheme != std::string::npos) {
      const size_t slash = path.find('/', scheme + 3);
      path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
    // Decoding comes before PlainName, so an encoded slash also separates: "/dl/x%2Fa.zip" gives
    // "a.zip".
    name = PlainName(Utf8ToWide(UrlDecode(path)));
  }
  return !name.empty();
}

// Blocks for a request that carries headers_, so request headers must be added beforehand. A
// missing name clears local_path_; a folder failure leaves it as it was.
bool CCurlHttpFile::setLocalPathFromDir(const std::string& url, const std::u16string& folder) {
  std::u16string name;
  if (!getRemoteFileName(url, headers_, name)) {
    local_path_.clear();
    error_buffer().Format(u"remote file name can't get,%s,%s", Utf8ToWide(url), u"CCurlHttpFile::setLocalPathFromDir");
    return false;
  }
  std::u16string full;
  if (!GetFullPath(folder.empty() ? u"./" : folder.c_str(), full)) {
    error_buffer().Format(u"Create Dir Err,%s", folder);
    return false;
  }
  if (full.back() != u'/' && full.back() != u'\\') full += u'/';
  if (!MakeFolders(Fs(full.substr(0, full.size() - 1)))) {
    error_buffer().Format(u"Create Dir Err,%s", full);
    return false;
  }
  local_path_ = full + name;
  return true;
}

}  // namespace sarnovel
