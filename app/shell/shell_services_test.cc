/*
 * Takes one ShellServicesImpl through three stages: no settings, a filled [Online] section, and a
 * stored language choice. The test writes with its own CFileIni to the path that GetConfigIniPath
 * gives for the same environment, so the answers must follow the file while the service object
 * stays the same. The headless desktop records what would have been opened.
 */
#include "app/shell/shell_services.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/content/testing/test_program_folder.h"
#include "app/foundation/base/file_ini.h"
#include "app/foundation/testing/fake_environment.h"
#include "app/online/config_root.h"
#include "platform/text/utf.h"
#include "platform/win/headless_desktop.h"

namespace sarnovel::shell {
namespace {

TEST(ShellServices, AnswersFromTheOnlineSettings) {
  content::testing::TestProgramFolder program;
  platform::HeadlessDesktop desktop;
  const sarnovel::testing::FakeEnvironment env;
  const std::u16string ini_path = GetConfigIniPath(env);
  // Makes the folder only, so that the settings can be written later; this step does not create
  // the file.
  std::filesystem::create_directories(std::filesystem::path(platform::Utf16ToUtf8Lossless(ini_path)).parent_path());
  ShellServicesImpl services(env);
  // Nothing configured: every answer is empty and nothing opens.
  EXPECT_EQ(services.GetCustomerServiceAddress(u"pc_button"), u"");
  // Returns at the empty address, before ShellExecuteW is reached.
  services.OpenCustomerService(u"Brevalo", u"pc_button", u"");
  EXPECT_TRUE(desktop.OpenedAddresses().empty());

  CFileIni ini;
  ini.SetFile(ini_path);
  ini.SetSection(u"Online");
  ini.SetString(u"CustomerServiceUrl", u"https://help.example/chat");
  ini.SetString(u"AboutPageUrl", u"https://example.test/about");
  ini.SetString(u"SystemInfoText", u"Debian 12");
  ini.SetString(u"app_button", u"https://apps.example/");
  ini.SetString(u"bad_button", u"file:///etc/passwd");
  EXPECT_EQ(services.GetCustomerServiceAddress(u"pc_button"), u"https://help.example/chat");
  // Unlike pc_button, this key is not mapped to another one and is looked up as it stands.
  EXPECT_EQ(services.GetCustomerServiceAddress(u"app_button"), u"https://apps.example/");
  EXPECT_EQ(services.GetAboutPageAddress(), u"https://example.test/about");
  EXPECT_EQ(services.GetSystemInfoText(), u"Debian 12");
  EXPECT_EQ(services.GetConfigText(u"AboutPageUrl"), u"https://example.test/about");
  EXPECT_EQ(services.GetConfigText(u"Missing"), u"");
  // Only web addresses reach the browser.
  services.OpenCustomerService(u"Brevalo", u"pc_button", u"");
  // This address is set, so it gets past the check for an empty one; the single entry expected
  // below shows that it was not opened.
  services.OpenCustomerService(u"Brevalo", u"bad_button", u"");
  EXPECT_EQ(desktop.OpenedAddresses(), std::vector<std::string>{"https://help.example/chat"});

  // The language: the stored choice, else the locale's.
  ASSERT_TRUE(services.ResolveUiLanguage(u"de-DE").has_value());
  EXPECT_EQ(services.ResolveUiLanguage(u"de-DE")->id, 60);
  ini.SetSection(u"LangConfig");
  ini.SetString(u"UserSelectLang", u"FR");
  // The same locale gave id 60 above, so the change comes from the stored choice alone.
  EXPECT_EQ(services.ResolveUiLanguage(u"de-DE")->code, u"FR");
}

}  // namespace
}  // namespace sarnovel::shell
