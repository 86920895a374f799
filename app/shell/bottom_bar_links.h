// The addresses and facts the bottom bar reads from config.ini [Online]: the product's web
// page, the customer-service page ("kfurl"), the share identifier, the maker's site (its
// "contact" page is the customer fallback), the newest version known and the data-recovery
// page (the web fallback and the page share links point to). All empty by default. See
// doc/online-services.md.
#pragma once

#include <string>

#include "app/foundation/base/environment.h"

namespace sarnovel::shell {

struct BottomBarLinks {
  std::u16string product_web_url;         // ProductWebUrl
  std::u16string customer_service_url;    // CustomerServiceUrl
  std::u16string share_id;                // ShareId
  std::u16string maker_site_url;          // MakerSiteUrl
  std::u16string online_version;          // OnlineVersion
  std::u16string data_recovery_page_url;  // DataRecoveryPageUrl
};

// Reads the config.ini of `env`'s configuration root; everything empty when the root is
// unknown or the file, section or key is missing. Nothing is created.
BottomBarLinks LoadBottomBarLinks(const Environment& env);

// The maker's contact page: `maker_site_url` + "contact", with a '/' between when the address
// does not end with one; empty for an empty address.
std::u16string MakerContactPage(std::u16string_view maker_site_url);

}  // namespace sarnovel::shell
