#include "app/virus/native_virus_file_remover.h"

#include <cerrno>

#include "app/foundation/base/file_queries.h"
#include "sarnovel_core.h"

namespace sarnovel::virus {
namespace {

class NativeVirusFileRemover final : public INativeVirusFileRemover {
 public:
  explicit NativeVirusFileRemover(LstatFunction examine) : examine_(std::move(examine)) {}

  bool Remove(const std::u16string& path, std::u16string& error) override {
    error.clear();
    if (path.empty()) {
      error = u"Empty threat path.";
      return false;
    }
    struct stat st;
    const std::string bytes = ToFileSystemPath(path);
    const int rc = examine_ ? examine_(bytes.c_str(), &st) : ::lstat(bytes.c_str(), &st);
    // Only a file that is not there any more counts as removed; one that cannot be examined
    // (access denied, a name too long) is a failure, not a success.
    if (rc != 0 && (errno == ENOENT || errno == ENOTDIR)) return true;
    if (rc != 0 || sn_delete_permanently(path.c_str()) != 1) {
      error = u"Failed to delete the threat.";
      return false;
    }
    return true;
  }

 private:
  LstatFunction examine_;
};

}  // namespace

std::shared_ptr<INativeVirusFileRemover> MakeNativeVirusFileRemover(LstatFunction examine) {
  return std::make_shared<NativeVirusFileRemover>(std::move(examine));
}

}  // namespace sarnovel::virus
