/*
 * Plays the server side of a resource refresh on a loopback server. The constructor routes one
 * path to Answer, which checks the posted JSON and its sign, stores the verdict, then returns a
 * refusal, the text of an installed maker, or the stored entry encrypted under the request's
 * nonce. Routed requests run on the server's connection threads while a test sets the entry and
 * reads the verdict, so both sides share that state under one mutex.
 */
#include "app/online/testing/resource_stand_in.h"

#include <openssl/evp.h>

#include <ctime>
#include <memory>

#include "app/foundation/formats/base64.h"
#include "app/foundation/formats/json_node.h"
#include "app/online/resource_codec.h"

namespace sarnovel::online_testing {

std::string EncryptForEnvelope(const std::string& plaintext, const std::string& timestamp, const std::string& nonce,
                               const std::string& key) {
  // AES-256 reads exactly 32 key bytes, so a 16-byte key is followed by 16 zero bytes and a
  // 40-byte key loses its last 8.
  std::string k(32, '\0');
  k.replace(0, std::min<size_t>(key.size(), 32), key, 0, std::min<size_t>(key.size(), 32));
  // The first 16 characters of the digest text serve directly as the IV bytes, without hex
  // decoding. The receiver must join nonce and timestamp in this same order.
  const std::string iv = CngMd5Hex(nonce + timestamp, false).substr(0, 16);
  // Padding adds 1 to 16 bytes, so 32 spare ones suffice. For 20 bytes of plaintext, Update writes
  // 16 and Final another 16, and the buffer is cut to 32.
  std::string out(plaintext.size() + 32, '\0');
  int n1 = 0, n2 = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(k.data()),
                     reinterpret_cast<const unsigned char*>(iv.data()));
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1,
                    reinterpret_cast<const unsigned char*>(plaintext.data()), static_cast<int>(plaintext.size()));
  EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n1 + n2));
  CBase64Ex b64;
  return b64.Encode(out.data(), out.size());
}

std::string EncryptedReply(const std::string& plaintext, const std::string& timestamp, const std::string& nonce,
                           const std::string& key) {
  // The timestamp also travels in clear because the receiver needs it to derive the IV; the nonce
  // is left out since the requester chose it.
  nlohmann::json reply = {
      {"code", 200},
      {"msg", "ok"},
      {"result", {{"data", EncryptForEnvelope(plaintext, timestamp, nonce, key)}, {"timestamp", timestamp}}}};
  return reply.dump();
}

std::string EntryPlaintext(const std::string& url, const std::string& md5, const std::string& name, int64_t size,
                           const std::string& tag) {
  nlohmann::json plain = {
      {"download_url", url}, {"file_md5", md5}, {"file_name", name}, {"file_size", size}, {"mark", tag}};
  return plain.dump();
}

// The route captures this object, so it must outlive every request the server may still pass to
// it.
ResourceStandIn::ResourceStandIn(LoopbackServer& server, std::string base_path, std::string key)
    : server_(server), base_path_(std::move(base_path)), key_(std::move(key)) {
  server_.Route(base_path_ + kResourceRefreshPath, [this](const CapturedRequest& request) {
    Reply reply;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = Answer(request);
    return reply;
  });
}

std::string ResourceStandIn::BaseUrl() const { return server_.Url(base_path_); }

void ResourceStandIn::SetEntry(Entry entry) {
  platform::MutexLock lock(mutex_);
  entry_ = std::move(entry);
}

void ResourceStandIn::SetReplyMaker(ReplyMaker maker) {
  platform::MutexLock lock(mutex_);
  maker_ = std::move(maker);
}

std::string ResourceStandIn::LastProblem() const {
  platform::MutexLock lock(mutex_);
  return problem_;
}

int ResourceStandIn::RefreshCount() const {
  platform::MutexLock lock(mutex_);
  return refreshes_;
}

std::string ResourceStandIn::Answer(const CapturedRequest& request) {
  std::string problem;
  std::string nonce;
  try {
    // The ordered type keeps the keys as sent. The plain json type sorts them, and since the
    // expected list is alphabetical, a wrong order would go unnoticed.
    const nlohmann::ordered_json body = nlohmann::ordered_json::parse(request.body);
    std::vector<std::string> keys;
    for (const auto& [k, v] : body.items()) keys.push_back(k);
    ResourceRequest r;
    if (request.method != "POST")
      problem = "method";
    else if (request.Header("Content-Type") != "application/json")
      problem = "content type";
    else if (keys !=
             std::vector<std::string>{"g_id", "m_id", "mark", "nonce_str", "sign", "version", "version_information"})
      problem = "keys or their order";
    if (problem.empty()) {
      r.g_id = body["g_id"];
      r.m_id = body["m_id"];
      r.mark = body["mark"];
      r.nonce_str = body["nonce_str"];
      r.version = body["version"];
      r.version_information = body["version_information"];
      nonce = r.nonce_str;
      // The sign is checked against JSON rebuilt from the six parsed fields, not against the raw
      // body text.
      if (body["sign"] != CngMd5Hex(BuildRequestJson(r) + key_, true))
        problem = "sign";
      else if (r.nonce_str.size() != 32)
        problem = "nonce";
    }
  } catch (...) {
    // Also reached when the body parses but a field has the wrong type, such as a numeric
    // nonce_str.
    problem = "body is not JSON";
  }
  // Copied under the lock and used after it, so a maker can call SetEntry or LastProblem itself.
  Entry entry;
  ReplyMaker maker;
  {
    platform::MutexLock lock(mutex_);
    problem_ = problem;
    ++refreshes_;
    entry = entry_;
    maker = maker_;
  }
  // The refusal code is only in the JSON; the HTTP status stays 200. A maker therefore sees only
  // nonces of requests that passed.
  if (!problem.empty()) return nlohmann::json({{"code", 401}, {"msg", "rejected: " + problem}}).dump();
  if (maker) return maker(nonce);
  return EncryptedReply(EntryPlaintext(entry.url, entry.md5, entry.name, entry.size),
                        std::to_string(static_cast<long long>(std::time(nullptr))), nonce, key_);
}

}  // namespace sarnovel::online_testing
