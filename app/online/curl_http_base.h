// Blocking HTTP transfers on the caller's thread that keep the body in memory: the base
// (handle, options, response), its GET form and its POST form. Errors are UTF-16 texts in the
// CUniteBase error buffer; nothing is thrown to the caller.
//
// TLS is always verified (peer and host name): against the certificate file when one is set,
// else the process's CA bundle (config.ini CaFile) or the system bundle. Transfers and
// redirects speak only http and https. One object is used by one thread at a time; isBusy and
// cancel may be called from any thread.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "app/foundation/base/unite_base.h"

namespace sarnovel {

class CCurlHttpGlobal {
 public:
  CCurlHttpGlobal() = default;
  ~CCurlHttpGlobal() = default;
  // libcurl's process-wide initialisation, once; whether libcurl is initialised.
  static bool globalInit();
  static bool globalCleanup();
};

class CCurlHttpBase : public CUniteBase {
 public:
  CCurlHttpBase();
  CCurlHttpBase(const std::string& url, const std::string& ca_file, int32_t connect_timeout_ms, int32_t timeout_ms,
                bool verbose);
  ~CCurlHttpBase() override;

  virtual void init();
  virtual bool prepare();
  // perform with the performing flag set around it.
  virtual bool performGuarded();
  // One transfer. False, with the error text set, when the object is already performing, an
  // option is refused or the transfer fails; any completed answer (also a 404) is true.
  virtual bool perform();
  virtual bool cleanup(bool keep);
  virtual bool curSetOptPre();
  virtual bool setPostOptions() { return true; }
  virtual bool beforePerform() { return true; }
  virtual bool afterPerform(int code);
  virtual bool freeHeaders();
  // Appends a request header line; the first one replaces the two default headers.
  virtual bool addHeader(const std::string& line);
  virtual void resetState();
  virtual bool initCurl();
  virtual bool addDefaultHeaders();
  virtual int onDebug(CURL* handle, curl_infotype type, char* data, size_t size);
  virtual size_t onWrite(char* data, size_t size, size_t count);

  int32_t getConnectTimeout() const { return connect_timeout_ms_; }
  void setConnectTimeout(int32_t ms) { connect_timeout_ms_ = ms; }
  int32_t getTimeout() const { return timeout_ms_; }
  void setTimeout(int32_t ms) { timeout_ms_ = ms; }
  const std::string& getUrl() const { return url_; }
  void setUrl(const std::string& url) { url_ = url; }
  const std::string& getUrl2() const { return url2_; }
  void setUrl2(const std::string& url) { url2_ = url; }
  const std::string& getEffectiveUrl() const { return url2_.empty() ? url_ : url2_; }
  const std::string& getCaFile() const { return ca_file_; }
  void setCaFile(const std::string& path) { ca_file_ = path; }
  bool getVerbose() const { return verbose_; }
  void setVerbose(bool on) { verbose_ = on; }
  const std::string& getProxy() const { return proxy_; }
  void setProxy(const std::string& proxy) { proxy_ = proxy; }
  const char* getResponseData() const { return response_.data(); }
  size_t getResponseSize() const { return response_.size(); }
  std::string getResponse() const { return response_; }
  void clearResponse() { std::string().swap(response_); }
  // The HTTP status of the last transfer; 0 when none was read.
  long getResponseCode() const { return response_code_; }
  bool isDone() const { return done_; }
  bool isBusy() const { return performing_.load() || busy_.load(); }
  // Ends a running transfer within about 100 ms, and every later one at once, with
  // CURLE_ABORTED_BY_CALLBACK and libcurl's text for it.
  void cancel() { cancelled_.store(true); }
  bool isCancelled() const { return cancelled_.load(); }
  void setPerforming(bool on) { performing_.store(on); }
  int32_t getLastCode() const { return last_code_; }
  void setLastCode(int32_t code) { last_code_ = code; }

 protected:
  // Stores the code and sets (or, with `append`, joins after CR LF) libcurl's text for it.
  void SetCurlError(CURLcode code, bool append);
  // curl_easy_perform's work, waiting at most 100 ms at a time for the sockets.
  CURLcode driveTransfer();
  // The part of perform after the handle's own options: the last options, the transfer, its
  // judging and done_. `perform` of each kind checks and prepares, then calls this.
  bool runTransfer();
  // Hooks of runTransfer: right after afterPerform (false fails the call with its text set,
  // before libcurl's own code is looked at), and once a successful transfer is judged.
  virtual bool transferEnded(CURLcode) { return true; }
  virtual bool transferComplete() { return true; }
  // Sets an option, or records its failure; false when refused.
  template <typename T>
  bool SetOpt(CURLoption option, T value) {
    const CURLcode rc = curl_easy_setopt(curl_, option, value);
    if (rc != CURLE_OK) SetCurlError(rc, false);
    return rc == CURLE_OK;
  }

  CURL* curl_ = nullptr;
  curl_slist* headers_ = nullptr;
  int32_t connect_timeout_ms_ = 0;
  int32_t timeout_ms_ = 0;
  bool verbose_ = false;
  std::string url_;
  std::string url2_;
  std::string ca_file_;
  std::string response_;
  std::string proxy_;
  std::atomic<bool> busy_{false};
  bool done_ = false;
  std::atomic<bool> performing_{false};
  std::atomic<bool> cancelled_{false};
  CURLM* multi_ = nullptr;  // drives the transfers, so that a cancel is seen between short waits
  int32_t last_code_ = 0;
  long response_code_ = 0;
  std::string effective_url_;  // the normalised address handed to libcurl
};

class CCurlHttpQuery : public CCurlHttpBase {
 public:
  CCurlHttpQuery() = default;
  CCurlHttpQuery(const std::string& url, int32_t connect_timeout_ms, int32_t timeout_ms)
      : CCurlHttpBase(url, "", connect_timeout_ms, timeout_ms, false) {}
  ~CCurlHttpQuery() override = default;
};

class CCurlHttpPost : public CCurlHttpBase {
 public:
  CCurlHttpPost() = default;
  explicit CCurlHttpPost(const std::string& url) : CCurlHttpBase(url, "", 0, 0, false) {}
  ~CCurlHttpPost() override = default;

  const std::string& getPostData() const { return post_data_; }
  void setPostData(const std::string& data) { post_data_ = data; }
  // POST with the whole body, zero bytes included.
  bool setPostOptions() override;

 private:
  std::string post_data_;
};

}  // namespace sarnovel
