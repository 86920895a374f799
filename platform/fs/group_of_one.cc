#include "platform/fs/group_of_one.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs/unique_fd.h"

namespace sarnovel::platform {
namespace {

struct Databases {
  Mutex mutex;
  std::function<std::optional<bool>(uid_t, gid_t)> answer GUARDED_BY(mutex);
};

Databases& TheDatabases() {
  static Databases* databases = new Databases;  // outlives every thread that may still ask
  return *databases;
}

// Calls a reentrant lookup with a buffer grown while it answers ERANGE: 0 or the lookup's error.
template <typename Lookup>
int WithBuffer(std::vector<char>* buffer, Lookup lookup) {
  if (buffer->empty()) buffer->resize(4096);
  for (;;) {
    const int err = lookup(buffer->data(), buffer->size());
    if (err != ERANGE || buffer->size() >= (size_t{1} << 24)) return err;
    buffer->resize(buffer->size() * 2);
  }
}

bool OutOfDescriptors(int err) { return err == EMFILE || err == ENFILE; }

// Whether two descriptors are free, as the lookups need at most (an account file, and a module or
// socket of the name service). Without them a service that needs none (systemd's, which makes up
// root and nobody) could answer for the account files unread, the listing among them.
bool DescriptorsFree() {
  UniqueFd first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  UniqueFd second(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  return !OutOfDescriptors(first.valid() && second.valid() ? 0 : errno);
}

// Under the databases' lock: setpwent, getpwent_r and endpwent share one listing per process.
bool AskSystem([[maybe_unused]] Databases& databases, uid_t owner, gid_t group, bool* lacked)
    REQUIRES(databases.mutex) {
  *lacked = !DescriptorsFree();
  if (*lacked) return false;
  std::vector<char> buffer;
  passwd account{};
  passwd* found = nullptr;
  const int err =
      WithBuffer(&buffer, [&](char* at, size_t size) { return ::getpwuid_r(owner, &account, at, size, &found); });
  *lacked = OutOfDescriptors(err);
  if (err != 0 || found == nullptr || account.pw_gid != group) return false;
  const std::string name = account.pw_name;
  ::group entry{};
  ::group* group_found = nullptr;
  std::vector<char> group_buffer;
  const int group_err = WithBuffer(
      &group_buffer, [&](char* at, size_t size) { return ::getgrgid_r(group, &entry, at, size, &group_found); });
  *lacked = OutOfDescriptors(group_err);
  if (group_err != 0 || group_found == nullptr || name != entry.gr_name) return false;
  for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
    if (name != *member) return false;
  }
  // Every account listed, for another one whose primary group it is.
  bool alone = true;
  // A listing that cannot be opened for want of a descriptor ends at once as if empty: errno says so.
  errno = 0;
  ::setpwent();
  if (OutOfDescriptors(errno)) *lacked = true;
  for (;;) {
    passwd other{};
    passwd* listed = nullptr;
    const int next =
        WithBuffer(&buffer, [&](char* at, size_t size) { return ::getpwent_r(&other, at, size, &listed); });
    if (next == ENOENT || (next == 0 && listed == nullptr)) break;
    if (next != 0 || (listed->pw_gid == group && listed->pw_uid != owner)) {
      alone = false;
      break;
    }
  }
  if (OutOfDescriptors(errno)) *lacked = true;
  ::endpwent();
  return alone && !*lacked;
}

}  // namespace

bool GroupHoldsOwnerAlone(uid_t owner, gid_t group, bool* lacked_descriptor) {
  bool lacked = false;
  if (lacked_descriptor != nullptr) *lacked_descriptor = false;
  Databases& databases = TheDatabases();
  MutexLock lock(databases.mutex);
  if (databases.answer) {
    const std::optional<bool> answer = databases.answer(owner, group);
    if (lacked_descriptor != nullptr) *lacked_descriptor = !answer;
    return answer.value_or(false);
  }
  const bool alone = AskSystem(databases, owner, group, &lacked);
  if (lacked_descriptor != nullptr) *lacked_descriptor = lacked;
  return alone;
}

void SetGroupOfOneAnswerForTest(std::function<std::optional<bool>(uid_t owner, gid_t group)> answer) {
  Databases& databases = TheDatabases();
  MutexLock lock(databases.mutex);
  databases.answer = std::move(answer);
}

bool GroupsOfOne::Alone(uid_t owner, gid_t group) {
  MutexLock lock(mutex_);
  const auto known = answers_.find({owner, group});
  if (known != answers_.end()) return known->second;
  bool lacked = false;
  const bool alone = GroupHoldsOwnerAlone(owner, group, &lacked);
  if (lacked) {
    lacked_descriptor_ = true;
  } else {
    answers_.emplace(std::make_pair(owner, group), alone);
  }
  return alone;
}

bool GroupsOfOne::TakeLackedDescriptor() {
  MutexLock lock(mutex_);
  return std::exchange(lacked_descriptor_, false);
}

}  // namespace sarnovel::platform
