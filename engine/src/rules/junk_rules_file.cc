#include "engine/src/rules/junk_rules_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/fs/unique_fd.h"
#include "platform/sys/trusted_file.h"
#include "platform/text/path_text.h"
#include "platform/text/utf.h"

namespace sarnovel::engine {
namespace {

constexpr int64_t kMaxRulesFileSize = 2147483647;
// The scan result the interface gives a missing rules file.
constexpr sn_status kRulesFileMissing = SN_INDEX_OUT_OF_RANGE;
constexpr sn_status kRulesFileUnusable = SN_FAILURE;

bool DecodeRulesText(std::string_view bytes, std::u16string* text) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    const size_t units = (bytes.size() - 2) / 2;
    text->resize(units);
    for (size_t i = 0; i < units; ++i) {
      const auto lo = static_cast<unsigned char>(bytes[2 + 2 * i]);
      const auto hi = static_cast<unsigned char>(bytes[3 + 2 * i]);
      (*text)[i] = static_cast<char16_t>(lo | (hi << 8));
    }
  } else {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (bytes.empty() || !platform::IsValidUtf8(bytes)) return false;
    *text = platform::Utf8ToUtf16Lossless(bytes);
  }
  // A NUL would end a folder path early in the file layer while the guards compared the whole
  // text: "{UserHome}" followed by a NUL passes as another folder and sweeps the home itself.
  return text->find(u'\0') == std::u16string::npos;
}

// The rules file judged by the program's trust rule (up to the program folder) and opened in
// the same walk: `fd` is what was judged. A refusal is named on standard error.
sn_status OpenRulesFile(const std::string& path, platform::UniqueFd* fd) {
  std::string absolute = path;
  if (path.front() != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return kRulesFileUnusable;
    absolute = platform::JoinPath(cwd, path);
  }
  const platform::TrustVerdict verdict = platform::OpenProgramFile(absolute, fd);
  if (verdict.trusted) return SN_OK;
  if (verdict.missing && !verdict.missing_folder) return kRulesFileMissing;
  if (!verdict.missing) {
    std::fprintf(stderr, "Brevalo: not using %s: %s\n", absolute.c_str(), verdict.Describe().c_str());
  }
  return kRulesFileUnusable;
}

}  // namespace

Status ParseJunkRulesBytes(std::string_view bytes, RuleElement* out) {
  std::u16string text;
  if (!DecodeRulesText(bytes, &text)) return Status(SN_FAILURE);
  RuleElement root;
  RulesXmlReader reader(text);
  if (!reader.ReadDocument(&root)) return Status(SN_FAILURE);
  *out = std::move(root);
  return Status::Ok();
}

Status LoadJunkRulesFile(std::u16string_view path, RuleElement* out) {
  const std::string bytes_path = platform::Utf16ToUtf8Lossless(path);
  if (bytes_path.empty()) return Status(SN_FAILURE);
  // The rules decide what is removed: a file that someone else could have written or put there
  // (the program's own trust rule, up to the program folder) cannot be used; it is read from the
  // descriptor that was judged, never by its path again.
  platform::UniqueFd fd;
  if (const sn_status status = OpenRulesFile(bytes_path, &fd); status != SN_OK) return Status(status);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Status(SN_FAILURE);
  if (st.st_size <= 0 || st.st_size > kMaxRulesFileSize) return Status(SN_FAILURE);
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Status(SN_FAILURE);  // an error, or the file shrank under us
    done += static_cast<size_t>(n);
  }
  fd.Reset();
  return ParseJunkRulesBytes(bytes, out);
}

}  // namespace sarnovel::engine
