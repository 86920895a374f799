#include "app/virus/native_virus_file_remover.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/foundation/base/file_queries.h"
#include "platform/fs/checked_removal.h"
#include "platform/fs/directory.h"
#include "platform/fs/display_path.h"
#include "platform/fs/file_attributes.h"
#include "platform/text/utf.h"

namespace sarnovel::virus {
namespace {

constexpr char16_t kFailed[] = u"Failed to delete the threat.";

// Windows refuses to delete a read-only file; the owner's missing write bit stands for it.
bool IsReadOnly(const struct stat& st) {
  return (platform::AttributesFromStat(st, {}) & platform::kFileAttributeReadOnly) != 0;
}

bool IsThreatFile(const struct stat& st, const NativeVirusThreatFile& file) {
  return S_ISREG(st.st_mode) && ThreatFileOf(st) == file;
}

class NativeVirusFileRemover final : public INativeVirusFileRemover {
 public:
  explicit NativeVirusFileRemover(StatAtFunction examine) : examine_(std::move(examine)) {}

  bool Remove(const std::u16string& path, const NativeVirusThreatFile& file, std::u16string& error) override {
    error.clear();
    if (path.empty()) {
      error = u"Empty threat path.";
      return false;
    }
    // The worker sends a name that is not UTF-8 with U+FFFD for its bytes: such a path may name
    // no file at all, so a missing name there does not say the threat is gone.
    const bool exact = path.find(u'\uFFFD') == std::u16string::npos;
    // Each folder on the way is opened with O_NOFOLLOW: a folder swapped for a link (ELOOP) or a
    // file (ENOTDIR) is a failure, never "gone"; only a missing one is.
    std::string name;
    int err = 0;
    const platform::UniqueFd parent =
        platform::OpenParentDirectory(ToFileSystemPath(path), platform::FollowRule::kNoComponent, &name, &err);
    if (!parent.valid()) return Gone(err, exact, error);
    // The file is held while its name is unlinked: a name swapped for another file in between
    // takes that file, and the threat, still there, is a failure.
    const platform::CheckedRemovalResult removal =
        platform::RemoveCheckedFile(parent.get(), name.c_str(), [&](const struct stat& held) {
          // Another file at the path (the folder renamed and replaced, the file replaced) is not
          // the threat the worker read, however alike it looks.
          if (!IsThreatFile(held, file) || IsReadOnly(held)) return false;
          if (!examine_) return true;
          struct stat named;
          return examine_(parent.get(), name.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
                 named.st_ino == held.st_ino;
        });
    switch (removal.outcome) {
      case platform::CheckedRemoval::kRemoved:
        return true;
      case platform::CheckedRemoval::kMissing:
        return Gone(ENOENT, exact, error);
      default:
        return Fail(error);
    }
  }

 private:
  static bool Fail(std::u16string& error) {
    error = kFailed;
    return false;
  }
  static bool Gone(int err, bool exact, std::u16string& error) { return (err == ENOENT && exact) || Fail(error); }

  StatAtFunction examine_;
};

}  // namespace

std::u16string FindThreatFile(const std::u16string& path, const NativeVirusThreatFile& file, bool* cut_off) {
  if (cut_off != nullptr) *cut_off = false;
  if (path.find(u'\uFFFD') == std::u16string::npos) return path;
  std::u16string found;
  const platform::DisplayPathSearch search =
      platform::ForEachDisplayPathMatch(ToFileSystemPath(path), [&](const platform::DisplayPathMatch& match) {
        struct stat st;
        if (::fstatat(match.parent_fd, std::string(match.name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !IsThreatFile(st, file))
          return false;
        found = platform::Utf8ToUtf16Lossless(match.path);
        return true;
      });
  if (cut_off != nullptr) *cut_off = search == platform::DisplayPathSearch::kCutOff;
  return found;
}

std::shared_ptr<INativeVirusFileRemover> MakeNativeVirusFileRemover(StatAtFunction examine) {
  return std::make_shared<NativeVirusFileRemover>(std::move(examine));
}

}  // namespace sarnovel::virus
