/*
 * Runs one HTTP transfer at a time and collects the body in response_. perform resets the previous
 * result, sets the options, then runTransfer lets the hooks add theirs, drives the transfer and
 * judges its outcome. The easy handle, the header list and the multi handle survive between
 * transfers, so options must be set or undone each time. Cancelling works through a flag, read
 * both by libcurl's progress callback and by the drive loop.
 */
#include "app/online/curl_http_base.h"

#include <chrono>
#include <ctime>

#include "app/foundation/base/text_convert.h"
#include "app/foundation/formats/url_text.h"
#include "app/online/curl_client.h"
#include "platform/os/mutex.h"
#include "platform/sys/debug_output.h"

namespace sarnovel {
namespace {

platform::Mutex g_init_mutex;
bool g_initialised GUARDED_BY(g_init_mutex) = false;

// libcurl takes plain functions, so the object travels as the data pointer; curSetOptPre registers
// `this` for these three thunks.
size_t WriteThunk(char* data, size_t size, size_t count, void* object) {
  return static_cast<CCurlHttpBase*>(object)->onWrite(data, size, count);
}

int DebugThunk(CURL* handle, curl_infotype type, char* data, size_t size, void* object) {
  return static_cast<CCurlHttpBase*>(object)->onDebug(handle, type, data, size);
}

// Reads the cancel flag for libcurl, which ends the transfer when this answers non-zero.
int CancelThunk(void* object, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<CCurlHttpBase*>(object)->isCancelled() ? 1 : 0;
}

constexpr int kCancelPollMs = 100;

}  // namespace

bool CCurlHttpGlobal::globalInit() {
  platform::MutexLock lock(g_init_mutex);
  // A failed init leaves the flag false, so the next call tries again.
  if (!g_initialised && curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) g_initialised = true;
  return g_initialised;
}

bool CCurlHttpGlobal::globalCleanup() {
  curl_global_cleanup();
  return true;
}

CCurlHttpBase::CCurlHttpBase() { init(); }

CCurlHttpBase::CCurlHttpBase(const std::string& url, const std::string& ca_file, int32_t connect_timeout_ms,
                             int32_t timeout_ms, bool verbose) {
  init();
  url_ = url;
  ca_file_ = ca_file;
  connect_timeout_ms_ = connect_timeout_ms;
  timeout_ms_ = timeout_ms;
  verbose_ = verbose;
}

CCurlHttpBase::~CCurlHttpBase() {
  curl_slist_free_all(headers_);
  // driveTransfer has already taken the easy handle off the multi handle, so the two can be freed
  // one after the other.
  if (curl_ != nullptr) curl_easy_cleanup(curl_);
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
}

void CCurlHttpBase::init() {
  CCurlHttpGlobal::globalInit();
  curl_ = nullptr;
  headers_ = nullptr;
  connect_timeout_ms_ = 0;
  timeout_ms_ = 0;
  verbose_ = false;
  busy_ = false;
  done_ = false;
  performing_ = false;
  last_code_ = 0;
}

bool CCurlHttpBase::prepare() {
  resetState();
  return initCurl() && addDefaultHeaders();
}

bool CCurlHttpBase::performGuarded() {
  setPerforming(true);
  const bool ok = perform();
  setPerforming(false);
  return ok;
}

bool CCurlHttpBase::perform() {
  // Must come before prepare, whose resetState clears busy_ and would hide the running transfer.
  if (busy_) {
    // Nothing has finished here: the running transfer belongs to another call.
    error_buffer().Assign(u"Error:transfer already in progress,CCurlHttpBase::perform");
    return false;
  }
  if (!prepare() || !curSetOptPre()) return false;
  return runTransfer();
}

bool CCurlHttpBase::runTransfer() {
  if (!setPostOptions() || !beforePerform()) return false;
  busy_ = true;
  const CURLcode code = driveTransfer();
  // Runs even after a failed transfer, so the response code is read before any of the returns
  // below.
  const bool after = afterPerform(code);
  // This exit leaves last_code_ and the error text alone; only the next branch records a libcurl
  // error.
  if (!transferEnded(code)) {
    busy_ = false;
    return false;
  }
  if (code != CURLE_OK) {
    SetCurlError(code, true);
    busy_ = false;
    return false;
  }
  busy_ = false;
  // A transfer libcurl calls successful can still fail here, and done_ then stays false.
  if (!after || !transferComplete()) return false;
  done_ = true;
  return true;
}

CURLcode CCurlHttpBase::driveTransfer() {
  // A cancel that came before the start ends the call without touching the network.
  if (cancelled_) return CURLE_ABORTED_BY_CALLBACK;
  // One multi handle for the object's life keeps its connections for the next transfer, as
  // curl_easy_perform's own would.
  if (multi_ == nullptr) multi_ = curl_multi_init();
  if (multi_ == nullptr) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi_, curl_) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode code = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) {
      code = CURLE_RECV_ERROR;
      break;
    }
    int queued = 0;
    CURLMsg* msg = curl_multi_info_read(multi_, &queued);
    if (msg != nullptr && msg->msg == CURLMSG_DONE) {
      // The result is copied out now, because the message is no longer valid once the handle is
      // removed. Being read before the cancel flag, it also lets a finished transfer win over a
      // late cancel.
      code = msg->data.result;
      break;
    }
    // The progress callback ends the transfer; a handle without it still stops here.
    if (cancelled_) {
      code = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    // Wakes on socket activity or after at most 100 ms, so an idle connection still gets its
    // cancel flag checked.
    if (curl_multi_poll(multi_, nullptr, 0, kCancelPollMs, nullptr) != CURLM_OK) {
      code = CURLE_RECV_ERROR;
      break;
    }
  }
  // Each break ends up here; the easy handle must be detached before it can be added again or
  // freed.
  curl_multi_remove_handle(multi_, curl_);
  return code;
}

// With `keep` the easy handle and headers stay for reuse, as resetState wants; without it both are
// freed and initCurl makes a new handle next time.
bool CCurlHttpBase::cleanup(bool keep) {
  if (!keep) {
    freeHeaders();
    if (curl_ != nullptr) curl_easy_cleanup(curl_);
    curl_ = nullptr;
  }
  return true;
}

bool CCurlHttpBase::curSetOptPre() {
  // A null proxy clears one left on the reused handle by an earlier transfer.
  if (!SetOpt(CURLOPT_PROXY, proxy_.empty() ? nullptr : proxy_.c_str())) return false;
  // The handle outlives a transfer, so the quiet branch has to take back what a verbose run set.
  if (verbose_) {
    if (!SetOpt(CURLOPT_VERBOSE, 1L) || !SetOpt(CURLOPT_DEBUGFUNCTION, &DebugThunk) ||
        !SetOpt(CURLOPT_DEBUGDATA, static_cast<void*>(this))) {
      return false;
    }
  } else if (!SetOpt(CURLOPT_VERBOSE, 0L) || !SetOpt(CURLOPT_DEBUGFUNCTION, nullptr) ||
             !SetOpt(CURLOPT_DEBUGDATA, nullptr)) {
    return false;
  }
  effective_url_ = NormalizeUrlEncoding(getEffectiveUrl());
  if (!SetOpt(CURLOPT_URL, effective_url_.c_str())) return false;
  if (!SetOpt(CURLOPT_READFUNCTION, nullptr) || !SetOpt(CURLOPT_WRITEFUNCTION, &WriteThunk) ||
      !SetOpt(CURLOPT_WRITEDATA, static_cast<void*>(this))) {
    return false;
  }
  // Verification is never off: no certificate file means the configured or system bundle.
  const std::string bundle = ca_file_.empty() ? async_http_client::ProcessCaFile() : ca_file_;
  if (!SetOpt(CURLOPT_SSL_VERIFYPEER, 1L) || !SetOpt(CURLOPT_SSL_VERIFYHOST, 2L) ||
      (!bundle.empty() && !SetOpt(CURLOPT_CAINFO, bundle.c_str())) || !SetOpt(CURLOPT_PROTOCOLS_STR, "http,https") ||
      !SetOpt(CURLOPT_REDIR_PROTOCOLS_STR, "http,https")) {
    return false;
  }
  // Keeps libcurl from using signals for timeouts, which is unsuitable in a program with several
  // threads.
  if (!SetOpt(CURLOPT_NOSIGNAL, 1L)) return false;
  // libcurl calls the progress function only while NOPROGRESS is 0, so all three options are
  // needed for cancelling.
  if (!SetOpt(CURLOPT_XFERINFOFUNCTION, &CancelThunk) || !SetOpt(CURLOPT_XFERINFODATA, static_cast<void*>(this)) ||
      !SetOpt(CURLOPT_NOPROGRESS, 0L)) {
    return false;
  }
  if (connect_timeout_ms_ != 0 && !SetOpt(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout_ms_)))
    return false;
  if (timeout_ms_ != 0 && !SetOpt(CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_ms_))) return false;
  // libcurl keeps the pointer to this list without copying it, so the list must not be freed while
  // the transfer runs.
  if (headers_ != nullptr && !SetOpt(CURLOPT_HTTPHEADER, headers_)) return false;
  return true;
}

bool CCurlHttpBase::afterPerform(int) {
  // Stays 0 when no response arrived.
  response_code_ = 0;
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &response_code_);
  return true;
}

bool CCurlHttpBase::freeHeaders() {
  curl_slist_free_all(headers_);
  headers_ = nullptr;
  return true;
}

bool CCurlHttpBase::addHeader(const std::string& line) {
  // On failure append returns null and leaves the old list intact, so headers_ is replaced only
  // after the check.
  curl_slist* grown = curl_slist_append(headers_, line.c_str());
  if (grown == nullptr) return false;
  headers_ = grown;
  return true;
}

void CCurlHttpBase::resetState() {
  error_buffer().Clear();
  cleanup(true);
  response_.clear();
  busy_ = false;
  done_ = false;
  last_code_ = 0;
  response_code_ = 0;
}

bool CCurlHttpBase::initCurl() {
  if (curl_ == nullptr) curl_ = curl_easy_init();
  if (curl_ == nullptr) {
    error_buffer().Assign(u"Error:无法初始化curl,CCurlHttpBase::initCurl");
    return false;
  }
  return true;
}

bool CCurlHttpBase::addDefaultHeaders() {
  // The list survives resetState, so this test avoids adding the defaults twice. It also means
  // that a header added beforehand keeps both defaults out.
  if (headers_ == nullptr) {
    if (!addHeader("Connection: keep-alive") || !addHeader("Cache-Control: no-cache")) return false;
  }
  return true;
}

int CCurlHttpBase::onDebug(CURL*, curl_infotype type, char* data, size_t size) {
  std::u16string text;
  // The debug data has no terminating zero, so its length must go along.
  TryAnsiToWide(std::string_view(data, size), text);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count() %
      1000;
  platform::OutputDebugStringW(FormatW(u"%.4d%.2d%.2d %.2d-%.2d-%.2d.%.3d Type:%d,%s", local.tm_year + 1900,
                                       local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                                       static_cast<int>(ms), static_cast<int>(type), text));
  platform::OutputDebugStringW(u"\r\n");
  return 0;
}

size_t CCurlHttpBase::onWrite(char* data, size_t size, size_t count) {
  response_.append(data, size * count);
  // Reporting the full count tells libcurl that everything was taken; any other number would fail
  // the transfer.
  return size * count;
}

void CCurlHttpBase::SetCurlError(CURLcode code, bool append) {
  last_code_ = static_cast<int32_t>(code);
  std::u16string curl_text;
  TryAnsiToWide(curl_easy_strerror(code), curl_text);
  const std::u16string old = error_buffer().text();
  // With `append`, earlier text stays first and libcurl's message follows on a new line; an empty
  // buffer gets no leading line break.
  error_buffer().Assign(append && !old.empty() ? old + u"\r\n" + curl_text : curl_text);
}

bool CCurlHttpPost::setPostOptions() {
  // The explicit size lets the body contain zero bytes, where libcurl would otherwise stop
  // counting. POSTFIELDS is not copied, so post_data_ must stay unchanged until the transfer ends.
  return SetOpt(CURLOPT_POST, 1L) && SetOpt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_data_.size())) &&
         SetOpt(CURLOPT_POSTFIELDS, post_data_.data());
}

}  // namespace sarnovel
