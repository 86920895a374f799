// Stand-in for the maker's crash-catch module "dornquil.dll": its one export hands out a
// manager whose registry keeps the observers. On the first use it installs a handler, on an
// alternate signal stack, for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. The handler arms an
// alarm a little beyond the upload's time-out (so the process ends even if an observer hangs),
// calls each observer once with a record in the shape of EXCEPTION_POINTERS and a text naming
// the signal, then lets the signal's default action end the process.
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "app/online/dump_catch_interface.h"

namespace sarnovel {
namespace {

constexpr int kMaxObservers = 8;
constexpr unsigned kAlarmSeconds = 45;      // the upload gives up after 30 s
constexpr size_t kAltStackBytes = 4 << 20;  // TLS and sanitizers need room
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

class Registry : public IDumpCatchRegistry {
 public:
  bool AddObserver(CDumpCatchObserverBase* observer) override {
    const int slot = count_.fetch_add(1);
    if (observer == nullptr || slot >= kMaxObservers) {
      count_.fetch_sub(1);
      return false;
    }
    observers_[slot].store(observer);
    return true;
  }
  void Notify(EXCEPTION_POINTERS* pointers, const char* text) {
    const int n = count_.load() < kMaxObservers ? count_.load() : kMaxObservers;
    for (int i = 0; i < n; ++i) {
      if (CDumpCatchObserverBase* o = observers_[i].load()) o->DumpCatch(pointers, text);
    }
  }

 private:
  std::atomic<CDumpCatchObserverBase*> observers_[kMaxObservers] = {};
  std::atomic<int> count_{0};
};

class Manager : public IDumpCatchMgr {
 public:
  IDumpCatchRegistry* GetRegistry() override { return &registry_; }
  Registry registry_;
};

Manager* g_manager = nullptr;
std::atomic<bool> g_handling{false};

uint32_t CodeFor(int sig) {
  switch (sig) {
    case SIGSEGV:
    case SIGBUS:
      return kExceptionAccessViolation;
    case SIGILL:
      return kExceptionIllegalInstruction;
    case SIGFPE:
      return kExceptionIntDivideByZero;
    default:
      return kStatusFatalAppExit;
  }
}

void* InstructionPointer(void* context) {
  if (context == nullptr) return nullptr;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return reinterpret_cast<void*>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return nullptr;
#endif
}

void Handler(int sig, siginfo_t* info, void* context) {
  if (!g_handling.exchange(true)) {
    alarm(kAlarmSeconds);
    EXCEPTION_RECORD record;
    record.ExceptionCode = CodeFor(sig);
    record.ExceptionAddress = InstructionPointer(context);
    if (sig == SIGSEGV || sig == SIGBUS) {
      record.NumberParameters = 2;
      record.ExceptionInformation[0] = 0;  // the kind of access is not known here
      record.ExceptionInformation[1] = reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr : nullptr);
    }
    EXCEPTION_POINTERS pointers;
    pointers.ExceptionRecord = &record;
    pointers.ContextRecord = context;
    char text[96];
    std::snprintf(text, sizeof text, "dornquil caught signal %d (%s)", sig, sigabbrev_np(sig));
    if (g_manager != nullptr) g_manager->registry_.Notify(&pointers, text);
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  // A signal that was sent (abort, kill) is sent again; a fault repeats when the handler
  // returns and now meets the default action.
  if (info == nullptr || info->si_code <= 0 || sig == SIGABRT) raise(sig);
}

void Install() {
  void* stack = mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack != MAP_FAILED) {
    stack_t alt{};
    alt.ss_sp = stack;
    alt.ss_size = kAltStackBytes;
    sigaltstack(&alt, nullptr);
  }
  struct sigaction action {};
  action.sa_sigaction = &Handler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int sig : kSignals) sigaction(sig, &action, nullptr);
}

}  // namespace
}  // namespace sarnovel

extern "C" __attribute__((visibility("default"))) void* getBLLDumpCatchMgrExportInterface() {
  static sarnovel::Manager* manager = [] {
    auto* m = new sarnovel::Manager;  // lives as long as the process
    sarnovel::g_manager = m;
    sarnovel::Install();
    return m;
  }();
  return static_cast<sarnovel::IDumpCatchMgr*>(manager);
}
