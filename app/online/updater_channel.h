// The channel between the update launcher and its updater (doc/online-services.md): a
// SOCK_SEQPACKET socket in the per-user runtime folder, named from the updater's "/ppid" and
// "/msghandle", carrying one window message per record and one answer record back.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sarnovel {

inline constexpr uint32_t kUpdaterMessage = 1024 + 1000;  // WM_USER + 1000

// message, wParam, lParam: 64-bit little-endian each.
inline constexpr size_t kUpdaterRecordSize = 24;
// the LRESULT, 64-bit little-endian.
inline constexpr size_t kUpdaterAnswerSize = 8;

struct UpdaterRecord {
  uint64_t message = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
};

std::array<unsigned char, kUpdaterRecordSize> EncodeUpdaterRecord(const UpdaterRecord& record);
// Nullopt unless exactly kUpdaterRecordSize bytes.
std::optional<UpdaterRecord> DecodeUpdaterRecord(const unsigned char* bytes, size_t size);
std::array<unsigned char, kUpdaterAnswerSize> EncodeUpdaterAnswer(int64_t answer);
std::optional<int64_t> DecodeUpdaterAnswer(const unsigned char* bytes, size_t size);

// "<runtime folder>/kestrup-<ppid>-<msghandle>.sock"; empty when either text is not a plain
// decimal number or no safe runtime folder exists (`error` then says why).
std::string UpdaterSocketPath(const std::string& ppid, const std::string& msghandle, std::string* error);

// The launcher's end: listens at a path and serves records from one expected process of this
// user on the calling (UI) thread, through the queue's descriptor watch. Records from anyone
// else, and records of another size, close their connection unanswered.
class UpdaterChannel {
 public:
  // Answers one record; called on the thread that opened the channel.
  using Handler = std::function<int64_t(const UpdaterRecord&)>;

  UpdaterChannel() = default;
  ~UpdaterChannel();
  UpdaterChannel(const UpdaterChannel&) = delete;
  UpdaterChannel& operator=(const UpdaterChannel&) = delete;

  // Binds and listens (a stale socket file is replaced); 0 or the errno of the failure.
  int Open(const std::string& path, Handler handler);
  // Only connections from this process are served; until it is set, none are.
  void ExpectPeer(pid_t pid) { peer_ = pid; }
  // Stops watching, closes every connection and removes the socket file.
  void Close();
  int refused() const { return refused_; }

 private:
  void OnAccept();
  void OnReadable(int fd);
  void Drop(int fd);

  std::string path_;
  Handler handler_;
  int listen_fd_ = -1;
  std::vector<int> connections_;
  pid_t peer_ = -1;
  int refused_ = 0;
};

}  // namespace sarnovel
