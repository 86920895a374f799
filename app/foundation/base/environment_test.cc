#include "app/foundation/base/environment.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/foundation/testing/fake_environment.h"

namespace sarnovel {
namespace {

// One row per value of a switch, read through a test's environment and through the process's
// own (where the empty text is a set variable that still reads as no value).
TEST(SwitchReaders, EachRuleReadsTheValueItNames) {
  struct Row {
    const char* value;  // null: unset
    bool exactly_one;
    bool starts_with_one;
  };
  const Row rows[] = {
      {nullptr, false, false}, {"1", true, true},        {"10", false, true},        {"1x", false, true},
      {"1 ", false, true},     {"", false, false},       {"0", false, false},        {" 1", false, false},
      {"true", false, false},  {"1234567", false, true}, {"12345678", false, false},
  };
  constexpr const char* kName = "BREVALO_TEST_SWITCH";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value ? "\"" + std::string(row.value) + "\"" : std::string("<unset>"));
    testing::FakeEnvironment fake;
    fake.Set(kName, row.value ? std::optional<std::string>(row.value) : std::nullopt);
    fake.Set("SARNOVEL_UI_PROBE", row.value ? std::optional<std::string>(row.value) : std::nullopt);
    if (row.value) {
      ::setenv(kName, row.value, 1);
    } else {
      ::unsetenv(kName);
    }
    const Environment process;
    for (const Environment* env : {static_cast<const Environment*>(&fake), &process}) {
      EXPECT_EQ(env->IsExactlyOne(kName), row.exactly_one);
      EXPECT_EQ(env->StartsWithOne(kName), row.starts_with_one);
    }
    EXPECT_EQ(fake.UiProbeOn(), row.exactly_one);
  }
  ::unsetenv(kName);
}

// Nothing is kept between calls: a switch turned on or off while the program runs acts at its
// next read.
TEST(SwitchReaders, EveryReadAsksAgain) {
  testing::FakeEnvironment env;
  EXPECT_FALSE(env.UiProbeOn());
  env.Set("SARNOVEL_UI_PROBE", "1");
  EXPECT_TRUE(env.UiProbeOn());
  env.Set("SARNOVEL_UI_PROBE", "0");
  EXPECT_FALSE(env.UiProbeOn());
  env.Set("SARNOVEL_CAPTION_RGN_FULL", "1");
  EXPECT_TRUE(env.StartsWithOne("SARNOVEL_CAPTION_RGN_FULL"));
  env.Set("SARNOVEL_CAPTION_RGN_FULL", std::nullopt);
  EXPECT_FALSE(env.StartsWithOne("SARNOVEL_CAPTION_RGN_FULL"));
}

}  // namespace
}  // namespace sarnovel
