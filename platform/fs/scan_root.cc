#include "platform/fs/scan_root.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/text/path_text.h"
#include "platform/text/utf.h"

namespace sarnovel::platform {

std::string LexicalAbsolutePath(std::string_view path) {
  std::string text(path);
  if (path.empty() || path[0] != '/') {
    char cwd[PATH_MAX];
    text = JoinPath(getcwd(cwd, sizeof(cwd)) != nullptr ? std::string_view(cwd) : std::string_view("/"), path);
  }
  std::u16string normal = NormalizePathComponents(u"/", Utf8ToUtf16Lossless(text), true);
  if (normal.size() > 1 && normal.back() == u'/') normal.pop_back();
  return Utf16ToUtf8Lossless(normal);
}

std::string ResolvedScanRoot(std::string_view path) {
  const std::string text(path);
  if (text.find('\0') != std::string::npos) return {};
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(text.c_str(), nullptr), &::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace sarnovel::platform
