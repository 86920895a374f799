// Internal result type whose codes are exactly the interface's status values.
#pragma once

#include "sarnovel_core.h"

namespace sarnovel::engine {

// A default-constructed Status means success, and any code but SN_OK, SN_CANCELLED included, makes
// ok() false.
class Status {
 public:
  constexpr Status() = default;
  constexpr explicit Status(sn_status code) : code_(code) {}
  static constexpr Status Ok() { return Status(); }

  constexpr bool ok() const { return code_ == SN_OK; }
  constexpr sn_status code() const { return code_; }
  friend constexpr bool operator==(Status a, Status b) { return a.code_ == b.code_; }

 private:
  sn_status code_ = SN_OK;
};

// Evaluates expr once and returns its Status from the enclosing function unless it is SN_OK; the
// do/while makes it one statement, usable in an unbraced if.
#define SN_RETURN_IF_ERROR(expr)                  \
  do {                                            \
    const ::sarnovel::engine::Status _s = (expr); \
    if (!_s.ok()) return _s;                      \
  } while (0)

}  // namespace sarnovel::engine
