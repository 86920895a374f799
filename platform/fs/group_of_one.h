// Whether write granted to a group reaches no account but the owner's: the user-private group of
// many systems (the group `alice` of the account `alice` alone).
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "platform/os/mutex.h"

namespace sarnovel::platform {

// The system's answer, read from the account and group databases: the group is the owner's
// primary group and has the owner's name, lists no other member, and no account listed has it as
// its primary group. False when any lookup fails; *lacked_descriptor, when given, tells a lookup
// that failed for want of a descriptor (EMFILE, ENFILE). The account listing (getpwent) is
// process-wide state: the lookups run under one process-wide lock.
bool GroupHoldsOwnerAlone(uid_t owner, gid_t group, bool* lacked_descriptor = nullptr);

// Tests: answers in place of the system's (an empty function gives the system's back); no
// answer is a lookup that lacked a descriptor.
void SetGroupOfOneAnswerForTest(std::function<std::optional<bool>(uid_t owner, gid_t group)> answer);

// The answers of one clean: each owner and group asked once, under the lock that guards them.
// Asks the system's databases, which may go to the network: never from the UI thread.
// An answer lost for want of a descriptor is not kept: the next question asks again.
class GroupsOfOne {
 public:
  bool Alone(uid_t owner, gid_t group) EXCLUDES(mutex_);
  // Whether an answer was lost for want of a descriptor since the last call.
  bool TakeLackedDescriptor() EXCLUDES(mutex_);

 private:
  Mutex mutex_;
  std::map<std::pair<uid_t, gid_t>, bool> answers_ GUARDED_BY(mutex_);
  bool lacked_descriptor_ GUARDED_BY(mutex_) = false;
};

}  // namespace sarnovel::platform
