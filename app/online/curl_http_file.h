// A blocking download into a local file that resumes from the file's size, checks the remote
// size and the free space first, reports progress and can be paused and aborted from other
// threads (through flags its progress callback reads). With a local path the body goes only to
// the file. A transfer counts only when the answer is a 200 from offset 0 or a 206 at the
// resume offset; any other answer writes nothing and fails.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/foundation/base/environment.h"
#include "app/online/curl_http_base.h"

namespace sarnovel {

class CCurlHttpFile;

class CCurlHttpFileInterface {
 public:
  virtual ~CCurlHttpFileInterface() = default;
  // Non-zero aborts the transfer.
  virtual int onProgress(CCurlHttpFile* file, int64_t downloaded, int64_t remote_size) = 0;
};

class CCurlHttpFile : public CCurlHttpBase {
 public:
  // The free space before a transfer is asked of `env`.
  explicit CCurlHttpFile(const Environment& env);
  CCurlHttpFile(const std::u16string& local_path, const std::string& url, const std::string& ca_file,
                int32_t connect_timeout_ms, int32_t timeout_ms, bool verbose, const Environment& env);
  // Aborts a running transfer and waits for it to end.
  ~CCurlHttpFile() override;

  void init() override;
  // False while busy or paused (nothing has finished); true when the file is complete.
  bool perform() override;
  bool curSetOptPre() override;
  bool afterPerform(int code) override;
  void resetState() override;
  size_t onWrite(char* data, size_t size, size_t count) override;
  virtual bool localFileInit();
  virtual bool initResumeOffset();
  virtual int onProgress(int64_t total, int64_t now);

  const std::u16string& getLocalPath() const { return local_path_; }
  void setLocalPath(const std::u16string& path) { local_path_ = path; }
  bool getResume() const { return resume_; }
  void setResume(bool on) { resume_ = on; }
  void* getUserData() const { return user_data_; }
  void setUserData(void* data) { user_data_ = data; }
  void setProgressListener(CCurlHttpFileInterface* listener) { listener_ = listener; }
  int64_t getDownloaded() const { return downloaded_.load(); }
  void setDownloaded(int64_t value) { downloaded_ = value + resume_base_; }
  int64_t getRemoteSize() const { return remote_size_; }
  bool isAborted() const { return abort_.load(); }
  void abort() { abort_ = true; }
  double getSpeed() const;
  // Asked from any thread while busy; the transfer's own progress callback acts on them.
  bool pause();
  bool resume();
  bool isPaused() const { return paused_.load(); }
  bool downloadChkFinish();
  // Local path = folder (absolute, "./" when empty) + the remote file's name; makes the folder.
  bool setLocalPathFromDir(const std::string& url, const std::u16string& folder);

  // The size a header-only GET announces with a 200 answer; 0 otherwise.
  static int64_t getRemoteFileSize(const std::string& url, curl_slist* headers);
  // The Content-Disposition file name, else the address's last path component, each reduced
  // to its last component and refused when empty, "." or "..". False when neither gives one.
  static bool getRemoteFileName(const std::string& url, curl_slist* headers, std::u16string& name);

 private:
  const Environment& env_;
  std::atomic<int64_t> downloaded_{0};
  int64_t remote_size_ = 0;
  std::atomic<bool> abort_{false};
  int64_t resume_base_ = 0;
  std::u16string local_path_;
  std::shared_ptr<FILE> file_;
  bool complete_ = false;
  bool resume_ = true;
  std::atomic<bool> paused_{false};
  std::atomic<bool> pause_requested_{false};
  std::atomic<bool> resume_requested_{false};
  CCurlHttpFileInterface* listener_ = nullptr;
  void* user_data_ = nullptr;
  // The answer's judgement at its first body bytes.
  bool decided_ = false;
  bool accepted_ = false;
  long refused_status_ = 0;

 protected:
  bool transferEnded(CURLcode code) override;
  bool transferComplete() override;
};

}  // namespace sarnovel
