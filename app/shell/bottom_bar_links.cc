/*
 * Collects the bottom bar's values from config.ini: four keys read directly, two more taken from
 * LoadProductFacts, and the contact address joined from the maker's site.
 */
#include "app/shell/bottom_bar_links.h"

#include "app/online/config_root.h"
#include "app/online/product_facts.h"
#include "platform/sys/private_profile.h"

namespace sarnovel::shell {

BottomBarLinks LoadBottomBarLinks(const Environment& env) {
  BottomBarLinks links;
  const std::u16string file = GetConfigIniPath(env);
  // Leaving here also skips LoadProductFacts, so its two members stay empty too.
  if (file.empty()) return links;
  const auto read = [&file](const char16_t* key) {
    return platform::ReadProfileValue(file, kOnlineSection, key).value_or(std::u16string());
  };
  links.product_web_url = read(u"ProductWebUrl");
  links.customer_service_url = read(u"CustomerServiceUrl");
  links.share_id = read(u"ShareId");
  links.maker_site_url = read(u"MakerSiteUrl");
  if (const std::optional<ProductFacts> facts = LoadProductFacts(env)) {
    links.online_version = facts->online_version;
    links.data_recovery_page_url = facts->data_recovery_page_url;
  }
  return links;
}

std::u16string MakerContactPage(std::u16string_view maker_site_url) {
  if (maker_site_url.empty()) return {};
  std::u16string page(maker_site_url);
  // back() needs the empty check above; "a/b" and "a/b/" both give "a/b/contact".
  if (page.back() != u'/') page += u'/';
  return page + u"contact";
}

}  // namespace sarnovel::shell
