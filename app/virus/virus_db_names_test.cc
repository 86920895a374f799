/*
 * Runs the name, pointer and manifest functions over tables of inputs, many of them near misses
 * that differ from an accepted text in one respect. Suffixes depend on the clock, so they are
 * checked by their shape and by being distinct over many calls. Row names go to SCOPED_TRACE, so a
 * failure tells which row broke.
 */
#include "app/virus/virus_db_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <vector>

namespace sarnovel::virus {
namespace {

// The ".pending" row matters because a dot is outside the accepted characters: a name carrying
// that suffix never counts as a generation.
TEST(VirusDbNamesTest, GenerationNames) {
  struct Row {
    std::string name;
    bool accepted;
  } rows[] = {
      {"generation-1", true},         {"generation-133500000000000000-42-43-0", true},
      {"generation-", false},         {"generation-1.pending", false},
      {"generation-1.2", false},      {"generation-a b", false},
      {"generation-a/b", false},      {"generation-a\\b", false},
      {"Generation-1", false},        {"xgeneration-1", false},
      {"generation-\xc3\xa9", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsVirusDbGenerationName(std::string_view(row.name)), row.accepted);
  }
  // Two characters follow the prefix, so the length test passes and the refusal comes from the
  // character ranges, which the accented letter is outside of.
  EXPECT_FALSE(IsVirusDbGenerationName(std::u16string_view(u"generation-\u00e9x")));
  EXPECT_TRUE(IsVirusDbGenerationName(std::u16string_view(u"generation-7")));
}

// The NUL row gives its length, 14, explicitly. Built from the bare literal, the string would stop
// at the NUL and hold "generation-1", which is accepted.
TEST(VirusDbNamesTest, PointerText) {
  struct Row {
    const char* name;
    std::string bytes;
    std::optional<std::string> result;
  } rows[] = {
      {"name and LF", "generation-1\n", "generation-1"},
      {"name and CR LF", "generation-1\r\n", "generation-1"},
      {"no line end", "generation-1", "generation-1"},
      {"blanks around", "  generation-1 \t \r\n\n", "generation-1"},
      {"leading line end", "\ngeneration-1", std::nullopt},
      {"leading tab", "\tgeneration-1", std::nullopt},
      {"only the prefix", "generation-\n", std::nullopt},
      {"dot", "generation-1.pending\n", std::nullopt},
      {"separator", "x/generation-1\n", std::nullopt},
      {"two lines", "generation-1\ngeneration-2\n", std::nullopt},
      {"inner CR", "generation-1\rgeneration-2", std::nullopt},
      {"empty", "", std::nullopt},
      {"NUL inside", std::string("generation-1\0x", 14), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ParseGenerationPointer(row.bytes), row.result);
  }
}

TEST(VirusDbNamesTest, ManifestText) {
  // The blank inside the file name must survive the round trip, since the parser trims only the
  // ends of a line.
  const VirusDbManifest manifest{"D41D8CD98F00B204E9800998ECF8427E", "2026.12.13", "main cvd.7z"};
  EXPECT_EQ(FormatVirusDbManifest(manifest),
            "file_md5=D41D8CD98F00B204E9800998ECF8427E\ntag=2026.12.13\nfile_name=main cvd.7z\n");
  EXPECT_EQ(ParseVirusDbManifest(FormatVirusDbManifest(manifest)), manifest);
  struct Row {
    const char* name;
    std::string text;
    VirusDbManifest result;
  } rows[] = {
      {"CR LF and blanks", "  file_md5=ab \r\ntag=t\r\n", {"ab", "t", ""}},
      {"later line wins", "tag=1\ntag=2\n", {"", "2", ""}},
      {"keys are case-sensitive", "TAG=1\nFile_md5=2\n", {"", "", ""}},
      {"other lines ignored", "# note\nfile_name=a=b\n", {"", "", "a=b"}},
      {"no final line end", "file_md5=x", {"x", "", ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ParseVirusDbManifest(row.text), row.result);
  }
  // A tag alone is enough for an identity, but a file name alone is not.
  EXPECT_TRUE((VirusDbManifest{"", "t", ""}).HasIdentity());
  EXPECT_FALSE((VirusDbManifest{"", "", "f"}).HasIdentity());
}

TEST(VirusDbNamesTest, UniqueSuffixes) {
  std::set<std::string> seen;
  // Calls this close together may read the same clock value, and pid and thread stay the same
  // throughout, so the set below relies on the counter part.
  for (int i = 0; i < 1000; ++i) {
    const std::string suffix = MakeUniqueSuffix();
    // Starts with one empty part to take the digits before the first '-'. Each '-' opens another,
    // so three of them give the four parts expected below.
    std::vector<std::string> parts(1);
    for (char c : suffix) {
      if (c == '-') {
        parts.emplace_back();
      } else {
        ASSERT_TRUE(c >= '0' && c <= '9') << suffix;
        parts.back() += c;
      }
    }
    ASSERT_EQ(parts.size(), 4u) << suffix;
    EXPECT_EQ(parts[1], std::to_string(::getpid()));
    // A FILETIME of this century: after 2020-01-01.
    EXPECT_GT(std::stoull(parts[0]), 132223104000000000ULL);
    EXPECT_TRUE(seen.insert(suffix).second) << suffix;
    // Ties the two functions together: digits and '-' are all accepted characters, so a suffix
    // behind the prefix must make a valid generation name.
    EXPECT_TRUE(IsVirusDbGenerationName("generation-" + suffix));
  }
}

}  // namespace
}  // namespace sarnovel::virus
