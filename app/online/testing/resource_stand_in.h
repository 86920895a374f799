// A stand-in for the product-resource service on a loopback server, with a test key.
//
// Its refresh route checks the request (POST, JSON content type, the seven keys in their
// order, the sign over the other six and the key) and answers with the entry encrypted under
// the request's nonce and its own timestamp; a request that fails a check gets code 401.
// A reply maker can replace the answer with any broken reply.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/online/testing/loopback_server.h"
#include "platform/os/mutex.h"

namespace sarnovel::online_testing {

// Base64 of AES-256-CBC (PKCS#7) of `plaintext` under the zero-padded key and the IV the
// envelope rule gives for `nonce` and `timestamp`.
std::string EncryptForEnvelope(const std::string& plaintext, const std::string& timestamp, const std::string& nonce,
                               const std::string& key);
// {"code":200,"msg":"ok","result":{"data":...,"timestamp":"..."}}
std::string EncryptedReply(const std::string& plaintext, const std::string& timestamp, const std::string& nonce,
                           const std::string& key);
// The plaintext the service encrypts for one file.
std::string EntryPlaintext(const std::string& url, const std::string& md5, const std::string& name, int64_t size,
                           const std::string& tag = "virusdb-test");

class ResourceStandIn {
 public:
  struct Entry {
    std::string url;
    std::string md5;
    std::string name;
    int64_t size = 0;
  };
  // (nonce) -> the whole reply body.
  using ReplyMaker = std::function<std::string(const std::string& nonce)>;

  ResourceStandIn(LoopbackServer& server, std::string base_path, std::string key);

  // The refresh address the stand-in serves: base path + "Index/RudoDezuv/getResource".
  std::string BaseUrl() const;
  void SetEntry(Entry entry);
  void SetReplyMaker(ReplyMaker maker);
  // What the last refresh request was judged: empty when it passed every check.
  std::string LastProblem() const;
  int RefreshCount() const;

 private:
  std::string Answer(const CapturedRequest& request);

  LoopbackServer& server_;
  std::string base_path_;
  std::string key_;
  mutable platform::Mutex mutex_;
  Entry entry_ GUARDED_BY(mutex_);
  ReplyMaker maker_ GUARDED_BY(mutex_);
  std::string problem_ GUARDED_BY(mutex_);
  int refreshes_ GUARDED_BY(mutex_) = 0;
};

}  // namespace sarnovel::online_testing
