// Atomic replacement of a whole file: the bytes go to a temporary file beside the target, are
// flushed, renamed over the target and the folder is flushed, so a reader sees the old or the
// new file and a crash leaves one of them, never a mix.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sarnovel::platform {

// Writes all of `bytes` to `fd`, again after a short write or EINTR. False when a write fails,
// with errno naming the failure (EIO for a write that took nothing).
bool WriteAll(int fd, std::string_view bytes);

struct ReplaceOwner {
  uid_t uid;
  gid_t gid;
};

// Replaces `path` (in `folder`) by `bytes` with permission bits `mode`. When `owner` is given
// and the process runs as root, the new file keeps that owner (root editing a user's file must
// not take it over). A link in the file's place is replaced, never written through. The
// temporary file, ".<name>.tmp-XXXXXX" beside the target, is unique per call; callers that must
// not interleave whole read-modify-write cycles serialise them themselves (a lock on the
// folder). Returns 0 or a Windows error number; on failure the target is untouched and no
// temporary file is left.
uint32_t ReplaceFileAtomically(const std::string& path, const std::string& folder, std::string_view bytes, mode_t mode,
                               std::optional<ReplaceOwner> owner = std::nullopt);

// The same for contents too large to hold at once: `write` streams them into the open
// temporary file and answers false to give up (errno, when set, names the failure).
// `temporary_prefix` replaces ".<name>" in the temporary file's name (for callers that sweep up
// the temporaries of saves that were killed).
struct ReplaceWriter {
  std::function<bool(int fd)> write;
  mode_t mode = 0600;
  std::optional<ReplaceOwner> owner;
  std::string temporary_prefix;
};
uint32_t ReplaceFileAtomically(const std::string& path, const std::string& folder, const ReplaceWriter& writer);

// Removes the temporary files of earlier replacements that never finished (their writer was
// killed): regular files of ours in `folder` named `prefix` + ".tmp-XXXXXX" (the prefix is
// ".<name>" unless the writer set its own) and last written more than a day ago. Younger ones
// may belong to a replacement that is still running.
void RemoveStaleReplaceTemporaries(const std::string& folder, const std::string& prefix);

}  // namespace sarnovel::platform
