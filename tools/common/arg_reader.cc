/*
 * Walks the arguments one by one: Next selects an argument and splits off any inline value, then
 * Value or Flag is called according to whether that option takes one.
 */
#include "tools/common/arg_reader.h"

namespace sarnovel::tools {

bool ArgReader::Next() {
  if (next_ >= args_.size()) return false;
  arg_ = args_[next_++];
  has_inline_value_ = false;
  inline_value_.clear();
  const size_t equals = arg_.find('=');
  if (arg_.rfind("--", 0) == 0 && equals != std::string::npos) {
    inline_value_ = arg_.substr(equals + 1);
    arg_.resize(equals);
    has_inline_value_ = true;
  }
  return true;
}

bool ArgReader::Value(std::string* out, std::string* error) {
  if (has_inline_value_) {
    *out = inline_value_;
    has_inline_value_ = false;
  } else if (next_ < args_.size()) {
    *out = args_[next_++];
  } else {
    out->clear();
  }
  // "--name=" ends here too: its empty inline value is an error and never falls through to the
  // next argument.
  if (out->empty()) {
    *error = arg_ + " needs a value";
    return false;
  }
  return true;
}

bool ArgReader::Flag(std::string* error) const {
  if (!has_inline_value_) return true;
  *error = arg_ + " takes no value";
  return false;
}

}  // namespace sarnovel::tools
