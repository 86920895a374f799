// Keeps the program to one running instance per user.
//
// The first instance takes an flock on "<mutex name>.lock" in the per-user runtime folder and
// keeps it for the life of the object; it also listens on "<mutex name>.sock" there, serving
// activation requests on the thread that ran Check. A later instance finds the lock taken,
// asks the running one (every 100 ms, up to the find time-out) to bring its window with the
// given class and title to the front, and reports that it must not go on. A process that dies
// releases its lock with it, so a crash never blocks the next start.
//
// Used on the start-up thread only; nothing inside is synchronised.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace sarnovel {

class InstanceListener;

// The lock (and, for the first instance, the listener): the stand-in for a named mutex handle.
struct SingleExeMutex {
  ~SingleExeMutex();
  int lock_fd = -1;
  bool owner = false;  // this process holds the lock
  std::string socket_path;
  std::unique_ptr<InstanceListener> listener;
};

class CSingleExe {
 public:
  static constexpr uint32_t kDefaultTimeoutMs = 120000;
  static constexpr uint32_t kShortTimeoutMs = 3000;

  CSingleExe() = default;
  CSingleExe(std::u16string mutex_name, std::u16string window_class, std::u16string window_title);
  virtual ~CSingleExe();
  CSingleExe(const CSingleExe&) = delete;
  CSingleExe& operator=(const CSingleExe&) = delete;

  // True when this is the first instance. False when another instance runs (after asking it to
  // come forward when the activate flag is 1) and when the lock cannot be made in a usable
  // runtime folder. Without a safe runtime folder there is no check: true, no handle, and one
  // line of debugger output says why.
  virtual bool Check();
  virtual bool Release();
  virtual bool Close();
  // Empties the mutex name and window class, forgets the lock without releasing it (a lock
  // held now stays held until the process ends), activate flag 1, time-out 120000 ms.
  virtual void Reset();
  virtual bool Unlock();

  // The asking half of Check alone: ask the running instance, polling up to the time-out.
  bool ActivateRunningInstance();

  void SetMutexName(std::u16string name) { mutex_name_ = std::move(name); }
  void SetWindowClass(const char16_t* window_class) { window_class_ = window_class != nullptr ? window_class : u""; }
  void SetWindowTitle(std::u16string title) { window_title_ = std::move(title); }
  const std::u16string& GetMutexName() const { return mutex_name_; }
  const std::u16string& GetWindowClass() const { return window_class_; }
  const std::u16string& GetWindowTitle() const { return window_title_; }
  const SingleExeMutex* GetMutexHandle() const { return handle_.get(); }
  uint8_t GetActivate() const { return activate_; }
  void SetActivate(uint8_t activate) { activate_ = activate; }
  uint32_t GetTimeout() const { return timeout_ms_; }
  void SetTimeout(uint32_t timeout_ms) { timeout_ms_ = timeout_ms; }

 private:
  std::u16string mutex_name_;
  std::u16string window_class_;
  std::u16string window_title_;
  std::unique_ptr<SingleExeMutex> handle_;
  uint8_t activate_ = 1;
  uint32_t timeout_ms_ = kDefaultTimeoutMs;
};

// The process-wide instance the application shell uses. Never destroyed: the kernel releases
// its lock when the process ends.
CSingleExe& SingleExeInstance();
void InitSingleInstanceGlobals();
std::u16string GetSingleExeWindowClass();
std::u16string GetSingleExeWindowTitle();
uint32_t GetSingleExeTimeout();
void UseShortSingleExeTimeout();
void ResetSingleExeInstance();

// "Local\X" and "Global\X" name X; the rest must be a plain file name (no '/', not "." or "..",
// no NUL). Empty when the name cannot be used.
std::string MutexFileStem(const std::u16string& mutex_name);

}  // namespace sarnovel
