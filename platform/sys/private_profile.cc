#include "platform/sys/private_profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <list>
#include <vector>

#include "platform/fs/unique_fd.h"
#include "platform/os/mutex.h"
#include "platform/os/win_error.h"
#include "platform/sys/atomic_replace.h"
#include "platform/sys/debug_output.h"
#include "platform/sys/profile_text.h"
#include "platform/text/codepage.h"
#include "platform/text/utf.h"

namespace sarnovel::platform {
namespace {

// Settings files are small; a larger file is refused rather than read into memory.
constexpr off_t kMaxProfileBytes = 4 << 20;

enum class Encoding { kUtf16Le, kUtf16Be, kUtf8Bom, kAnsi };

struct LoadedProfile {
  Encoding encoding = Encoding::kUtf16Le;
  std::u16string text;
  bool exists = false;
  mode_t mode = 0644;
  uid_t uid = 0;
  gid_t gid = 0;
};

std::u16string DecodeUnits(std::string_view bytes, bool big_endian) {
  std::u16string out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) {
    const auto a = static_cast<unsigned char>(bytes[2 * i]);
    const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
    out[i] = static_cast<char16_t>(big_endian ? (a << 8) | b : a | (b << 8));
  }
  return out;
}

void AppendUnits(std::u16string_view text, bool big_endian, std::string* out) {
  size_t at = out->size();
  out->resize(at + text.size() * 2);
  for (char16_t c : text) {
    const char hi = static_cast<char>(c >> 8);
    const char lo = static_cast<char>(c & 0xFF);
    (*out)[at++] = big_endian ? hi : lo;
    (*out)[at++] = big_endian ? lo : hi;
  }
}

// What tells one state of a file from another: a rewrite in place changes the times, a
// replacement the inode.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  bool operator==(const FileIdentity& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

FileIdentity IdentityOf(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }

// Reads the file; false with the last error set when it exists but cannot be read.
bool Load(const std::string& path, LoadedProfile* out, FileIdentity* identity = nullptr) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) return true;
    SetLastError(WinErrorForPath(errno, path));
    return false;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    SetLastError(WinErrorFromErrno(errno));
    return false;
  }
  if (identity != nullptr) *identity = IdentityOf(st);
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxProfileBytes) {
    SetLastError(S_ISREG(st.st_mode) ? kErrorFileTooLarge : kErrorAccessDenied);
    return false;
  }
  out->exists = true;
  out->mode = st.st_mode & 07777;
  out->uid = st.st_uid;
  out->gid = st.st_gid;
  // One buffer of the file's size: a settings file near the cap is read without regrowing.
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  for (;;) {
    if (got == bytes.size()) bytes.resize(got + 4096);  // a file that grew since fstat
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastError(WinErrorFromErrno(errno));
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (got > static_cast<size_t>(kMaxProfileBytes)) {
      SetLastError(kErrorFileTooLarge);
      return false;
    }
  }
  bytes.resize(got);
  const std::string_view b(bytes);
  if (b.empty() || b.starts_with("\xFF\xFE")) {
    out->encoding = Encoding::kUtf16Le;
    out->text = DecodeUnits(b.substr(b.empty() ? 0 : 2), false);
  } else if (b.starts_with("\xFE\xFF")) {
    out->encoding = Encoding::kUtf16Be;
    out->text = DecodeUnits(b.substr(2), true);
  } else if (b.starts_with("\xEF\xBB\xBF")) {
    out->encoding = Encoding::kUtf8Bom;
    DecodeCodePage(kCpUtf8, b.substr(3), &out->text);
  } else {
    out->encoding = Encoding::kAnsi;
    if (!DecodeCodePage(kCpAcp, b, &out->text)) {
      SetLastError(kErrorInvalidParameter);
      return false;
    }
  }
  return true;
}

std::string Encode(Encoding encoding, std::u16string_view text) {
  std::string out;
  switch (encoding) {
    case Encoding::kUtf16Le:
    case Encoding::kUtf16Be:
      out.reserve(2 + text.size() * 2);
      out = encoding == Encoding::kUtf16Le ? "\xFF\xFE" : "\xFE\xFF";
      AppendUnits(text, encoding == Encoding::kUtf16Be, &out);
      return out;
    case Encoding::kUtf8Bom:
      return "\xEF\xBB\xBF" + Utf16ToUtf8Display(text);
    case Encoding::kAnsi:
      break;
  }
  EncodeCodePage(kCpAcp, text, &out);
  return out;
}

// Replaces `path` by a flushed temporary file beside it holding `text`; the caller holds the
// folder lock.
bool Replace(const std::string& path, const std::string& folder, const LoadedProfile& p, std::u16string_view text) {
  std::optional<ReplaceOwner> owner;
  if (p.exists) owner = ReplaceOwner{p.uid, p.gid};  // root keeps a user's file that user's
  const uint32_t err = ReplaceFileAtomically(path, folder, Encode(p.encoding, text), p.mode, owner);
  if (err != kErrorSuccess) {
    SetLastError(err);
    return false;
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::u16string_view OrEmpty(const char16_t* s) { return s ? std::u16string_view(s) : u""; }

// Files read lately, parsed once: every value read asks the file system only whether the file
// is still the one parsed, and reads and parses it again only when it is not.
class ParsedProfiles {
 public:
  // nullopt when the file is missing or cannot be read (the last error tells which).
  std::optional<std::optional<std::u16string>> Value(const std::string& path, std::u16string_view section,
                                                     std::u16string_view key) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
      platform::MutexLock lock(mutex_);
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->path == path && it->identity == IdentityOf(st)) {
          entries_.splice(entries_.begin(), entries_, it);
          return it->Get(section, key);
        }
      }
    }
    // The old text goes first, so a large file is never held twice.
    Forget(path);
    LoadedProfile p;
    FileIdentity identity;
    if (!Load(path, &p, &identity) || !p.exists) return std::nullopt;
    Entry entry{path, identity, ProfileText::Parse(std::move(p.text)), {}};
    std::optional<std::u16string> value = entry.Get(section, key);
    platform::MutexLock lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.path == path; });
    entries_.push_front(std::move(entry));
    if (entries_.size() > kKept) entries_.pop_back();
    return value;
  }

  void Forget(const std::string& path) {
    platform::MutexLock lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.path == path; });
  }

 private:
  static constexpr size_t kKept = 8;
  // Each look-up walks the text; the names a program asks for are few and asked again and
  // again, so the first answers for each file are kept beside it.
  static constexpr size_t kAnswersKept = 64;
  struct Answer {
    std::u16string section;
    std::u16string key;
    std::optional<std::u16string> value;
  };
  struct Entry {
    std::string path;
    FileIdentity identity;
    ProfileText text;
    std::vector<Answer> answers;

    std::optional<std::u16string> Get(std::u16string_view section, std::u16string_view key) {
      for (const Answer& a : answers) {
        if (a.section == section && a.key == key) return a.value;
      }
      std::optional<std::u16string> value = text.Get(section, key);
      if (answers.size() < kAnswersKept) answers.push_back(Answer{std::u16string(section), std::u16string(key), value});
      return value;
    }
  };
  platform::Mutex mutex_;
  std::list<Entry> entries_ GUARDED_BY(mutex_);  // most recently used first
};

ParsedProfiles& Parsed() {
  static ParsedProfiles* parsed = new ParsedProfiles();  // used until the process ends
  return *parsed;
}

// A settings file that is a link is not replaced: a rename would put a copy of the target's
// bytes in its place, and writing through it could change any file the link names.
bool RefuseLinkedFile(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  OutputDebugStringW(u"settings file not written: " + Utf8ToUtf16Lossless(path) + u" is a symbolic link");
  SetLastError(kErrorAccessDenied);
  return true;
}

// A file its owner made read-only stays as it is: a rename would bypass the mode.
bool RefuseReadOnlyFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || (st.st_mode & S_IWUSR) != 0) return false;
  SetLastError(kErrorAccessDenied);
  return true;
}

}  // namespace

std::optional<std::u16string> ReadProfileValue(const std::u16string& file, const std::u16string& section,
                                               const std::u16string& key) {
  return Parsed().Value(Utf16ToUtf8Lossless(file), section, key).value_or(std::nullopt);
}

uint32_t GetPrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* default_value,
                                  char16_t* buffer, uint32_t size, const char16_t* file) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = u'\0';
  if (section == nullptr || key == nullptr || file == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  std::optional<std::u16string> value = ReadProfileValue(file, section, key);
  if (!value) {
    std::u16string_view d = OrEmpty(default_value);
    while (!d.empty() && d.back() == u' ') d.remove_suffix(1);
    value = std::u16string(d);
    SetLastError(kErrorFileNotFound);
  }
  const size_t n = value->size() < size - 1 ? value->size() : size - 1;
  value->copy(buffer, n);
  buffer[n] = u'\0';
  return static_cast<uint32_t>(n);
}

uint32_t GetPrivateProfileIntW(const char16_t* section, const char16_t* key, int default_value, const char16_t* file) {
  if (section == nullptr || key == nullptr || file == nullptr) {
    return static_cast<uint32_t>(default_value);
  }
  const auto value = ReadProfileValue(file, section, key);
  if (!value || value->empty()) return static_cast<uint32_t>(default_value);
  std::u16string_view s = *value;
  while (!s.empty() && s.front() <= u' ') s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == u'+' || s.front() == u'-')) {
    negative = s.front() == u'-';
    s.remove_prefix(1);
  }
  uint32_t base = 10;
  if (s.size() >= 2 && s[0] == u'0') {
    const char16_t p = s[1] | 0x20;
    base = p == u'x' ? 16 : p == u'o' ? 8 : p == u'b' ? 2 : 10;
    if (base != 10) s.remove_prefix(2);
  }
  uint32_t result = 0;
  for (char16_t c : s) {
    uint32_t digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if ((c | 0x20) >= u'a' && (c | 0x20) <= u'f')
      digit = (c | 0x20) - u'a' + 10;
    else
      break;
    if (digit >= base) break;
    result = result * base + digit;
  }
  return negative ? 0u - result : result;
}

int WritePrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* value,
                               const char16_t* file) {
  if (section == nullptr || file == nullptr || file[0] == u'\0') {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  if (key != nullptr && !ProfileText::IsValidEntry(section, key, OrEmpty(value))) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  const std::string path = Utf16ToUtf8Lossless(file);
  const std::string folder = FolderOf(path);
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    SetLastError(WinErrorForPath(errno, folder));
    return 0;
  }
  // flock on the folder: the file itself is replaced by rename, so a lock on it would not
  // outlive the first writer.
  while (::flock(dir.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      SetLastError(WinErrorFromErrno(errno));
      return 0;
    }
  }
  if (RefuseLinkedFile(path) || RefuseReadOnlyFile(path)) return 0;
  Parsed().Forget(path);  // the file is about to change; its parsed copy would only add memory
  LoadedProfile p;
  if (!Load(path, &p)) return 0;
  ProfileText text = ProfileText::Parse(std::move(p.text));
  bool changed;
  if (key == nullptr) {
    changed = text.RemoveSection(section);
  } else if (value == nullptr) {
    changed = text.RemoveKey(section, key);
  } else {
    changed = text.Set(section, key, value);
  }
  if (!changed) return 1;  // removing what is not there succeeds and leaves the file alone
  if (!Replace(path, folder, p, text.Serialize())) return 0;
  SetLastError(kErrorSuccess);
  return 1;
}

}  // namespace sarnovel::platform
