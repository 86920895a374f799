/*
 * Runs the migration against temporary configuration homes and a registry, mostly as table rows:
 * setup lays out what exists before, MigrateLegacyIdentity runs once, and check looks at what is
 * left. Where the bare true or false hides the reason, the checks call CopyFolderTree or
 * MigrateLegacyRegistry again for the error code. The small helpers turn registry values into
 * comparable type and byte pairs. Separate tests cover the registry depth limit, EnsureDirectory
 * and one product setting read from the migrated root.
 */
#include "app/shell/identity_migration.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/online/product_facts.h"
#include "app/shell/folder_copy.h"
#include "app/shell/testing/settings_roots.h"
#include "platform/sys/registry.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"

namespace sarnovel::shell {
namespace {

using namespace platform;
using platform::testing::Exists;
using platform::testing::TempTree;
using testing::SettingsRoots;

// Both keys are spelled out instead of being built from the product constants, so a changed
// constant shows up as a failing test.
constexpr char16_t kLegacyKey[] = u"SOFTWARE\\OvBrevalo";
constexpr char16_t kNewKey[] = u"SOFTWARE\\OvBrevaloTessin";

// Keeps the raw bytes next to the type, so the defaulted comparison catches a value that was
// copied with the right data but the wrong type.
struct Value {
  DWORD type = 0;
  std::string bytes;
  bool operator==(const Value&) const = default;
};

// RegCreateKeyExW makes missing parent keys too, so a path several levels deep needs one call. A
// failed ASSERT leaves only this helper, not the test that called it.
void SetValue(const std::u16string& key, const std::u16string& name, const Value& value) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  ASSERT_EQ(RegSetValueExW(k, name.c_str(), 0, value.type, reinterpret_cast<const BYTE*>(value.bytes.data()),
                           static_cast<DWORD>(value.bytes.size())),
            0);
  RegCloseKey(k);
}

// Nullopt when the key or value is missing.
std::optional<Value> GetValue(const std::u16string& key, const std::u16string& name) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k) != 0) return std::nullopt;
  Value v;
  DWORD size = 0;
  // The first query passes no buffer and only learns the size; the second fills a string of
  // exactly that length. An empty value therefore comes back as a Value without bytes, distinct
  // from nullopt.
  LSTATUS status = RegQueryValueExW(k, name.c_str(), nullptr, &v.type, nullptr, &size);
  if (status == 0) {
    v.bytes.resize(size);
    status = RegQueryValueExW(k, name.c_str(), nullptr, &v.type, reinterpret_cast<BYTE*>(v.bytes.data()), &size);
  }
  RegCloseKey(k);
  if (status != 0) return std::nullopt;
  return v;
}

bool KeyExists(const std::u16string& key) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k) != 0) return false;
  RegCloseKey(k);
  return true;
}

// Takes the four bytes as they lie in memory, the form in which the registry calls exchange a
// DWORD.
Value Dword(uint32_t v) { return {REG_DWORD, std::string(reinterpret_cast<const char*>(&v), 4)}; }
Value Text(std::u16string_view text) {
  std::string bytes;
  // Each UTF-16 unit is stored low byte first, and two zero bytes end the string: "old" becomes 6
  // + 2 = 8 bytes.
  for (char16_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return {REG_SZ, bytes + std::string(2, '\0')};
}

bool IsFolder(const std::string& path) {
  struct stat st;
  // lstat looks at the entry itself, so a link to a folder does not count as a folder.
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::u16string Wide(const std::string& path) { return Utf8ToUtf16Lossless(path); }

// `levels` nested folders "d" below `base` with a file at the bottom, made through descriptors
// since the path outgrows nothing but is long.
void MakeDeepTree(const std::string& base, int levels) {
  int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Only the current level stays open. If a level cannot be opened, the descriptor is negative,
  // the loop ends and the assertion below reports it.
  for (int i = 0; i < levels && fd >= 0; ++i) {
    mkdirat(fd, "d", 0755);
    const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  ASSERT_GE(fd, 0);
  const int out = openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  EXPECT_GE(out, 0);
  if (out >= 0) close(out);
  close(fd);
}

// A migration case: what the accounts hold before, what MigrateLegacyIdentity returns, what holds
// after.
struct MigrationRow {
  const char* name;
  // Setup may change the roots, for example to set environment variables; check gets them const
  // but can still run the migration again through env().
  std::function<void(SettingsRoots&)> setup;
  bool result;
  std::function<void(const SettingsRoots&)> check;
};

void RunMigrationRows(const std::vector<MigrationRow>& rows) {
  for (const MigrationRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Built anew for each row. The rows count on this: a marker or completion value left by an
    // earlier row would make the next migration skip its copy.
    SettingsRoots roots;
    row.setup(roots);
    EXPECT_EQ(MigrateLegacyIdentity(roots.env()), row.result);
    row.check(roots);
  }
}

TEST(IdentityMigration, ConfigurationRootAndWhichHomeIsMigrated) {
  RunMigrationRows({
      {"no legacy folder and no root: root made, marker only at the next start", [](const SettingsRoots&) {}, true,
       [](const SettingsRoots& r) {
         EXPECT_TRUE(IsFolder(r.Root()));
         struct stat st;
         ASSERT_EQ(lstat(r.Root().c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 0777, 0700u);
         EXPECT_FALSE(Exists(r.Root("identity-migration-v1.complete")));
         EXPECT_EQ(GetValue(kNewKey, kRegistryMigrationValue), std::nullopt) << "no legacy key: nothing written";
         // The first run made the root but left it unmarked, because there was no root when it
         // looked. On this second run the root exists, so the folder step ends with the marker.
         EXPECT_TRUE(MigrateLegacyIdentity(r.env()));
         EXPECT_TRUE(Exists(r.Root("identity-migration-v1.complete")));
       }},
      {"configuration home missing on a fresh account", [](const SettingsRoots& r) { rmdir(r.Config().c_str()); }, true,
       [](const SettingsRoots& r) { EXPECT_TRUE(IsFolder(r.Root())); }},
      {"the environment's configuration home is the one migrated",
       [](SettingsRoots& r) {
         // Both homes hold a legacy folder with different content, so the text found afterwards
         // tells which one was read.
         r.tree().Write("config/OvBrevalo/config.ini", "platform's");
         r.tree().Write("own/OvBrevalo/config.ini", "legacy");
         r.env().SetConfigHome(r.tree().Path("own"));
       },
       true,
       [](const SettingsRoots& r) {
         EXPECT_EQ(TempTree::Read(r.tree().Path("own/OvBrevaloTessin/config.ini")), "legacy");
         // The root below the default home must not appear, as everything belongs under the home
         // set in the environment.
         EXPECT_FALSE(Exists(r.Root()));
       }},
      {"an unknown configuration home fails and makes nothing", [](SettingsRoots& r) { r.env().SetConfigHome(""); },
       false, [](const SettingsRoots& r) { EXPECT_FALSE(Exists(r.Root())); }},
      {"the probe root migrates nothing",
       [](SettingsRoots& r) {
         // A legacy folder and a legacy key are both present, so their absence from the results
         // shows that the probe case returns before either copy.
         r.tree().Write("config/OvBrevalo/config.ini", "legacy");
         SetValue(kLegacyKey, u"Name", Text(u"old"));
         r.env().Set("SARNOVEL_UI_PROBE", "1");
         r.env().Set("SARNOVEL_UI_PROBE_CONFIG_ROOT", r.tree().Path("probe") + "/");
       },
       true,
       [](const SettingsRoots& r) {
         EXPECT_TRUE(IsFolder(r.tree().Path("probe")));
         EXPECT_FALSE(Exists(r.tree().Path("probe/config.ini")));
         EXPECT_FALSE(Exists(r.tree().Path("probe/identity-migration-v1.complete")));
         EXPECT_FALSE(Exists(r.Root()));
         EXPECT_FALSE(KeyExists(kNewKey));
       }},
  });
}

TEST(IdentityMigration, LegacyFolderCopiedWithoutFollowingLinks) {
  RunMigrationRows({
      {"legacy tree copied; a root file of the same name keeps its content",
       [](const SettingsRoots& r) {
         r.tree().Write("config/OvBrevalo/config.ini", "legacy");
         r.tree().Write("config/OvBrevalo/cache/list.dat", "list");
         r.tree().Write("config/OvBrevalo/cache/deeper/more.dat", "more");
         // An unusual mode, so the check can tell a copied mode from a default one. The new folder
         // is expected as 0700 regardless.
         chmod(r.Legacy("cache/list.dat").c_str(), 0640);
         r.tree().Write("config/OvBrevaloTessin/config.ini", "mine");
       },
       true,
       [](const SettingsRoots& r) {
         EXPECT_EQ(TempTree::Read(r.Root("config.ini")), "mine");
         EXPECT_EQ(TempTree::Read(r.Root("cache/list.dat")), "list");
         EXPECT_EQ(TempTree::Read(r.Root("cache/deeper/more.dat")), "more");
         struct stat st;
         ASSERT_EQ(lstat(r.Root("cache/list.dat").c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 0777, 0640u);
         ASSERT_EQ(lstat(r.Root("cache").c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 0777, 0700u);
         EXPECT_TRUE(Exists(r.Root("identity-migration-v1.complete")));
       }},
      {"a link deep in the legacy tree fails with 5",
       [](const SettingsRoots& r) {
         r.tree().Write("config/OvBrevalo/a.dat", "a");
         r.tree().Folder("config/OvBrevalo/sub/deeper");
         // The link lies two folders down, so the refusal has to hold at every level of the walk
         // and not just at the top.
         r.tree().Symlink("/etc", "config/OvBrevalo/sub/deeper/zz-link");
       },
       false,
       [](const SettingsRoots& r) {
         // MigrateLegacyIdentity only says false; calling the copy again on the same folders gives
         // the code behind it.
         EXPECT_EQ(CopyFolderTree(Wide(r.Legacy()), Wide(r.Root()), 0), 5u);
         EXPECT_EQ(TempTree::Read(r.Root("a.dat")), "a") << "what was copied before stays";
         EXPECT_FALSE(Exists(r.Root("identity-migration-v1.complete")));
       }},
      {"the legacy folder itself a link fails with 5",
       [](const SettingsRoots& r) {
         // The file behind the link would turn up in the root as "secret" if the link were
         // followed.
         r.tree().Write("elsewhere/secret", "s");
         r.tree().Symlink(r.tree().Path("elsewhere"), "config/OvBrevalo");
       },
       false, [](const SettingsRoots& r) { EXPECT_FALSE(Exists(r.Root("secret"))); }},
      {"a link in the root where a legacy folder goes is never followed",
       [](const SettingsRoots& r) {
         r.tree().Write("config/OvBrevalo/cache/list.dat", "list");
         r.tree().Folder("outside");
         r.tree().Folder("config/OvBrevaloTessin");
         // Here the link is on the receiving side: following it would write list.dat into
         // "outside", beyond the root.
         r.tree().Symlink(r.tree().Path("outside"), "config/OvBrevaloTessin/cache");
       },
       false, [](const SettingsRoots& r) { EXPECT_FALSE(Exists(r.tree().Path("outside/list.dat"))); }},
      {"a legacy FIFO fails with 5",
       [](const SettingsRoots& r) {
         r.tree().Folder("config/OvBrevalo");
         // Opening a FIFO for reading normally waits for a writer, so a copy that treated it as a
         // file could hang the start.
         r.tree().Fifo("config/OvBrevalo/pipe");
       },
       false, [](const SettingsRoots& r) { EXPECT_EQ(CopyFolderTree(Wide(r.Legacy()), Wide(r.Root()), 0), 5u); }},
      {"64 levels below the legacy folder copy",
       [](const SettingsRoots& r) { MakeDeepTree(r.tree().Folder("config/OvBrevalo"), 64); }, true,
       [](const SettingsRoots& r) {
         std::string deep = r.Root();
         // The legacy folder itself is level 0. The file below the 64th "d" is still copied, while
         // the next row adds one level and gets 161.
         for (int i = 0; i < 64; ++i) deep += "/d";
         EXPECT_TRUE(Exists(deep + "/f"));
       }},
      {"65 levels fail with 161", [](const SettingsRoots& r) { MakeDeepTree(r.tree().Folder("config/OvBrevalo"), 65); },
       false, [](const SettingsRoots& r) { EXPECT_EQ(CopyFolderTree(Wide(r.Legacy()), Wide(r.Root()), 0), 161u); }},
  });
}

TEST(IdentityMigration, LegacyRegistryCopiedOnceWithTypesKept) {
  RunMigrationRows({
      {"registry values copied with type and bytes, existing ones untouched, completion written once",
       [](const SettingsRoots&) {
         SetValue(kLegacyKey, u"Name", Text(u"old"));
         SetValue(kLegacyKey, u"Count", Dword(7));
         // The explicit length of 4 keeps the leading zero byte, which would otherwise end the
         // string at once. It shows that data is copied by size and not as text.
         SetValue(kLegacyKey, u"Blob", {REG_BINARY, std::string("\0\1\2\xff", 4)});
         SetValue(kLegacyKey, u"Empty", {REG_NONE, ""});
         SetValue(std::u16string(kLegacyKey) + u"\\Sub", u"One", Dword(1));
         SetValue(std::u16string(kLegacyKey) + u"\\Sub\\Deeper", u"Two", Text(u"zwei"));
         // Name exists on both sides at the top level and One in the sub-key, so keeping existing
         // values is tested in the recursion as well.
         SetValue(kNewKey, u"Name", Text(u"new"));
         SetValue(std::u16string(kNewKey) + u"\\Sub", u"One", Dword(100));
         SetValue(std::u16string(kNewKey) + u"\\Sub", u"Mine", Dword(5));
       },
       true,
       [](const SettingsRoots& r) {
         const std::u16string sub = std::u16string(kNewKey) + u"\\Sub";
         EXPECT_EQ(GetValue(kNewKey, u"Name"), Text(u"new"));
         EXPECT_EQ(GetValue(kNewKey, u"Count"), Dword(7));
         EXPECT_EQ(GetValue(kNewKey, u"Blob"), (Value{REG_BINARY, std::string("\0\1\2\xff", 4)}));
         EXPECT_EQ(GetValue(kNewKey, u"Empty"), (Value{REG_NONE, ""}));
         // The legacy One was 1. The 100 stays, while Deeper next to it is still copied, so an
         // existing sub-key is merged and not skipped.
         EXPECT_EQ(GetValue(sub, u"One"), Dword(100));
         EXPECT_EQ(GetValue(sub, u"Mine"), Dword(5));
         EXPECT_EQ(GetValue(sub + u"\\Deeper", u"Two"), Text(u"zwei"));
         EXPECT_EQ(GetValue(kNewKey, kRegistryMigrationValue), Dword(1));
         // Done once: what the legacy key gains later is not copied again.
         SetValue(kLegacyKey, u"Later", Dword(9));
         EXPECT_TRUE(MigrateLegacyIdentity(r.env()));
         EXPECT_EQ(GetValue(kNewKey, u"Later"), std::nullopt);
       }},
      {"a REG_SZ completion value gives 13",
       [](const SettingsRoots&) {
         SetValue(kLegacyKey, u"Name", Text(u"old"));
         // The text "1" with its terminator is also four bytes, so it fits the DWORD buffer and
         // the size check passes. It is refused for its type; its bytes would read as 49 in any
         // case.
         SetValue(kNewKey, kRegistryMigrationValue, Text(u"1"));
       },
       false,
       [](const SettingsRoots&) {
         EXPECT_EQ(MigrateLegacyRegistry(kLegacyKey, kNewKey), 13);
         // The completion value is examined before any copying, so a bad one leaves the new key
         // without the legacy values.
         EXPECT_EQ(GetValue(kNewKey, u"Name"), std::nullopt);
       }},
      {"a completion DWORD of 2, or of 8 bytes, gives 13",
       [](const SettingsRoots&) {
         SetValue(kLegacyKey, u"Name", Text(u"old"));
         SetValue(kNewKey, kRegistryMigrationValue, Dword(2));
       },
       false,
       [](const SettingsRoots&) {
         // The first four bytes alone would read as a valid 1. The value does not fit the
         // four-byte buffer, so the query reports more data, which becomes 13.
         SetValue(kNewKey, kRegistryMigrationValue, {REG_DWORD, std::string("\1\0\0\0\0\0\0\0", 8)});
         EXPECT_EQ(MigrateLegacyRegistry(kLegacyKey, kNewKey), 13);
       }},
  });
}

TEST(IdentityMigration, RegistryTreeDepthLimit) {
  SettingsRoots roots;
  std::u16string path = kLegacyKey;
  // The legacy key is depth 0, so the last "k" lies at depth 65, one past the limit of 64.
  for (int level = 0; level < 65; ++level) path += u"\\k";
  SetValue(path, u"v", Dword(1));
  EXPECT_EQ(MigrateLegacyRegistry(kLegacyKey, kNewKey), 161);
  EXPECT_EQ(GetValue(kNewKey, kRegistryMigrationValue), std::nullopt) << "an unfinished copy is not marked done";
}

TEST(IdentityMigration, EnsureDirectory) {
  TempTree tree;
  tree.Write("file", "x");
  tree.Symlink(tree.Path("dir"), "link");
  tree.Folder("dir");
  struct Row {
    // The codes are 0 for a folder that exists or was made, 5 for something else under that name,
    // links included, and 3 when the parent is missing, since only the last level is created.
    const char* name;
    std::string path;
    uint32_t result;
  } rows[] = {
      {"existing folder", tree.Path("dir"), 0},
      {"missing last level made", tree.Path("dir/new"), 0},
      {"file", tree.Path("file"), 5},
      {"link to a folder", tree.Path("link"), 5},
      {"missing parent", tree.Path("none/new"), 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(EnsureDirectory(Wide(row.path)), row.result);
  }
  // Looks on disk as well, because a result of 0 alone would not show that the folder was made.
  EXPECT_TRUE(IsFolder(tree.Path("dir/new")));
}

TEST(IdentityMigration, ProductFactsNameTheDataRecoveryPage) {
  SettingsRoots roots;
  EXPECT_EQ(LoadProductFacts(roots.env())->data_recovery_page_url, u"") << "empty by default";
  roots.tree().Write("config/OvBrevaloTessin/config.ini",
                     "[Online]\nDataRecoveryPageUrl=https://recovery.example/page\n");
  // The second load picks up the file written in between, so the setting is read from the root
  // anew and not remembered from the first call.
  EXPECT_EQ(LoadProductFacts(roots.env())->data_recovery_page_url, u"https://recovery.example/page");
}

}  // namespace
}  // namespace sarnovel::shell
