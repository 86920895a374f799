// What the crash-catch module and the program share: the exception record standing in for
// Windows' EXCEPTION_POINTERS, the observer the module calls when it catches a crash, and the
// module's manager and registry. Both sides are built by this project with one compiler.
#pragma once

#include <cstdint>

namespace sarnovel {

struct EXCEPTION_RECORD {
  uint32_t ExceptionCode = 0;
  uint32_t ExceptionFlags = 0;
  EXCEPTION_RECORD* ExceptionRecord = nullptr;
  void* ExceptionAddress = nullptr;
  uint32_t NumberParameters = 0;
  uintptr_t ExceptionInformation[15] = {};
};

struct EXCEPTION_POINTERS {
  EXCEPTION_RECORD* ExceptionRecord = nullptr;
  void* ContextRecord = nullptr;  // the signal's ucontext_t
};

inline constexpr uint32_t kExceptionAccessViolation = 0xC0000005;
inline constexpr uint32_t kExceptionIllegalInstruction = 0xC000001D;
inline constexpr uint32_t kExceptionIntDivideByZero = 0xC0000094;
inline constexpr uint32_t kStatusFatalAppExit = 0x40000015;

class CDumpCatchObserverBase {
 public:
  virtual ~CDumpCatchObserverBase() = default;
  // Called once per crash on the crashing thread; `text` is the module's zero-terminated text.
  virtual int32_t DumpCatch(EXCEPTION_POINTERS* pointers, const char* text) = 0;
};

class IDumpCatchRegistry {
 public:
  virtual ~IDumpCatchRegistry() = default;
  // Registers an observer (not owned); false when the registry is full.
  virtual bool AddObserver(CDumpCatchObserverBase* observer) = 0;
};

class IDumpCatchMgr {
 public:
  virtual ~IDumpCatchMgr() = default;
  virtual IDumpCatchRegistry* GetRegistry() = 0;
};

}  // namespace sarnovel
