// Reading a tool's command line, where "--name value" and "--name=value" mean the same.
#pragma once

#include <string>
#include <vector>

namespace sarnovel::tools {

class ArgReader {
 public:
  explicit ArgReader(std::vector<std::string> args) : args_(std::move(args)) {}

  // Moves to the next argument; false past the last one.
  bool Next();
  // The argument: for "--name=value" the "--name" part.
  const std::string& arg() const { return arg_; }
  // Starts with '-' (and is more than "-"): an option, not an operand.
  bool IsOption() const { return arg_.size() > 1 && arg_[0] == '-'; }
  // The option's value: the text after '=' or the next argument. False with a message when there
  // is none or it is empty.
  bool Value(std::string* out, std::string* error);
  // For an option that takes no value: false with a message when it was given "=value".
  bool Flag(std::string* error) const;

 private:
  std::vector<std::string> args_;
  size_t next_ = 0;
  std::string arg_;
  std::string inline_value_;
  bool has_inline_value_ = false;
};

}  // namespace sarnovel::tools
