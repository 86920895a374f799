// The product-resource service's wire codec: the signed refresh request, the decryption of
// the reply and its conversion into resource entries. Pure functions: no state, any thread,
// nothing thrown. Each failing call clears its outputs and leaves the reason (or the coded
// message) there; on success the reason is empty.
#pragma once

#include <string>
#include <vector>

#include "app/online/resource_entry.h"

namespace sarnovel {

// Every field is UTF-8 and must be non-empty; the wire order is the member order.
struct ResourceRequest {
  std::string g_id = "190";
  std::string m_id;
  std::string mark = "sarnovel_virusdb";
  std::string nonce_str;
  std::string version = "205";
  std::string version_information;
};

// The path after the service's base address (plain concatenation).
inline constexpr char kResourceRefreshPath[] = "Index/RudoDezuv/getResource";

// Appends one quoted JSON string, escaping '"', '\\' and bytes below 0x20.
void AppendJsonString(std::string& out, const std::string& text);
// Compact JSON of the six fields in wire order.
std::string BuildRequestJson(const ResourceRequest& request);
// MD5 as 32 hex digits in the chosen case; empty on failure (inputs of 4 GiB or more).
std::string CngMd5Hex(const std::string& bytes, bool upper_case);
// The seven-key body with "sign" = upper-case MD5 of the six-key JSON followed by the key.
bool BuildSignedRequestBody(const ResourceRequest& request, const std::string& key, std::string& body,
                            std::string& reason);
// RFC 4648 Base64, standard alphabet: whole groups of four, '=' only as the last one or two
// characters, no other character (no blanks or line breaks), unused bits zero. Fails on an
// empty text or an empty result.
bool DecodeBase64Strict(const std::string& text, std::string& bytes);
// AES-256-CBC with PKCS#7 padding; the key is zero-padded or cut to 32 bytes, the IV must be
// 16 bytes. Key material and scratch buffers are wiped before they are released.
bool DecryptAes256Cbc(const std::string& cipher, const std::string& key, const std::string& iv, std::string& plaintext);
// '{' ... '}' between optional blanks, tabs, CRs and LFs, and well-formed UTF-8.
bool IsUtf8JsonObjectText(const std::string& text);
// IV = first 16 characters of lower-case MD5(nonce + timestamp), as ASCII bytes.
bool DecryptResourceEnvelope(const std::string& data, const std::string& timestamp, const std::string& nonce,
                             const std::string& key, std::string& plaintext, std::string& reason);
// The encrypted reply: appends one "sarnovel_virusdb" entry on success; `message` is a coded
// text on failure. A file name that is not one plain name fails like a missing one.
bool ParseEncryptedResourceReply(const std::string& body, const std::string& nonce, const std::string& key,
                                 std::vector<ResourceEntry>& entries, std::u16string& message);
// A reply whose "result" is a plain array of entries.
bool ParsePlainResourceList(const std::string& body, std::vector<ResourceEntry>& entries, std::u16string& message);

// One plain file name: non-empty, no '/', '\\' or NUL, not "." or "..".
bool IsPlainFileName(const std::u16string& name);

}  // namespace sarnovel
