/*
 * Collects what the online services need to know about this installation: the product version,
 * settings from config.ini and a code derived from the machine id. Loading fails only when there
 * is no path to config.ini; a setting or machine id that is missing leaves its field empty
 * instead. Values stay text, and switches and numbers are left for their users to interpret.
 */
#include "app/online/product_facts.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <fstream>

#include "app/online/config_root.h"
#include "platform/sys/private_profile.h"
#include "platform/text/utf.h"

namespace sarnovel {
namespace {

std::u16string Setting(const std::u16string& file, const char16_t* key) {
  return platform::ReadProfileValue(file, kOnlineSection, key).value_or(std::u16string());
}

}  // namespace

std::u16string MachineCode(const std::string& machine_id_file) {
  std::ifstream in(machine_id_file);
  std::string id;
  // Extraction takes the first word, so the line feed after the id stays out of the key. A missing
  // or blank file fails here.
  if (!(in >> id) || id.empty()) return {};
  // This text is the HMAC message and the id is the key; changing a byte of it changes the
  // resulting codes.
  static constexpr char kApplication[] = "OvBrevaloTessin machine code v1";
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_length = 0;
  if (HMAC(EVP_sha256(), id.data(), static_cast<int>(id.size()), reinterpret_cast<const unsigned char*>(kApplication),
           sizeof kApplication - 1, mac, &mac_length) == nullptr) {
    return {};
  }
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string code;
  // SHA-256 gives 32 bytes; the first 16 make 32 digits, high half first, so 0x3F becomes "3F".
  for (unsigned int i = 0; i < 16 && i < mac_length; ++i) {
    code += kHex[mac[i] >> 4];
    code += kHex[mac[i] & 0xF];
  }
  return code;
}

std::optional<ProductFacts> LoadProductFacts(const Environment& env) {
  const std::u16string file = GetConfigIniPath(env);
  if (file.empty()) return std::nullopt;
  ProductFacts facts;
  facts.version = PRODUCT_VERSION;
  facts.current_version = PRODUCT_VERSION;
  facts.online_version = Setting(file, u"OnlineVersion");
  facts.force_update = Setting(file, u"ForceUpdate");
  facts.machine_code = MachineCode();
  facts.user_id = Setting(file, u"UserId");
  facts.report_switch = Setting(file, u"ReportSwitch");
  facts.reporter_url = Setting(file, u"ReporterUrl");
  facts.usage_channel_id = Setting(file, u"UsageChannelId");
  facts.usage_channel_key = Setting(file, u"UsageChannelKey");
  facts.report_host_url = Setting(file, u"ReportHostUrl");
  facts.resource_base_url = Setting(file, u"ResourceBaseUrl");
  facts.resource_service_key = Setting(file, u"ResourceServiceKey");
  facts.app_service_base_url = Setting(file, u"AppServiceBaseUrl");
  facts.ca_file = Setting(file, u"CaFile");
  facts.data_recovery_page_url = Setting(file, u"DataRecoveryPageUrl");
  return facts;
}

}  // namespace sarnovel
