// Loading the rules file: encodings, sizes, missing files and every kind of damage.
#include "engine/src/rules/junk_rules_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "platform/sys/trusted_file.h"
#include "platform/testing/child_checks.h"
#include "platform/testing/scoped_folders.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"

namespace sarnovel::engine {
namespace {

using platform::testing::TempTree;

// One category holding one folder rule. The tests below rely on this shape: DisplayName "K" is the
// first attribute of the first child of the root, and Pattern "*.tmp" belongs to that child's
// first child.
const std::string kDocument =
    "<?xml version=\"1.0\"?>\n<!-- rules -->\n<Root>\n  <Category DisplayName=\"K\">\n"
    "    <Folder Path=\"{UserHome}/.cache/x\" Pattern=\"*.tmp\"/>\n  </Category>\n</Root>\n";

// Writes the low byte first, so '<' becomes 3C 00. The text is the same with or without the mark,
// which lets a test change the mark alone.
std::string Utf16Le(const std::string& utf8, bool bom) {
  std::string out = bom ? "\xFF\xFE" : "";
  for (const char16_t u : platform::Utf8ToUtf16Lossless(utf8)) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

sn_status Load(const TempTree& tree, const std::string& bytes, RuleElement* root = nullptr) {
  const std::string path = tree.Path("rules.xml");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the load opens the file. Truncation lets one tree serve many cases in turn.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  RuleElement ignored;
  return LoadJunkRulesFile(platform::Utf8ToUtf16Lossless(path), root ? root : &ignored).code();
}

TEST(JunkRulesFile, EncodingsAndSizes) {
  TempTree tree;
  // The refusals come from different steps. UTF-16 without its mark is read as UTF-8, where the
  // zero bytes are valid, and falls to the NUL check. A lone mark leaves nothing once it is
  // removed. The three malformed sequences fail UTF-8 validation, and "hello" decodes well but
  // holds no element. The odd last byte is lost when the unit count is halved, so that document
  // still loads.
  const struct {
    const char* name;
    std::string bytes;
    sn_status status;
  } cases[] = {
      {"utf-8", kDocument, SN_OK},
      {"utf-8 with bom", "\xEF\xBB\xBF" + kDocument, SN_OK},
      {"utf-16le with bom", Utf16Le(kDocument, true), SN_OK},
      {"utf-16le with bom and an odd last byte", Utf16Le(kDocument, true) + "x", SN_OK},
      {"utf-16le without bom", Utf16Le(kDocument, false), SN_FAILURE},
      {"empty file", "", SN_FAILURE},
      {"bom only", "\xEF\xBB\xBF", SN_FAILURE},
      {"lone continuation byte", "<Root a='\x80'/>", SN_FAILURE},
      {"overlong", "<Root a='\xC0\xAF'/>", SN_FAILURE},
      {"encoded surrogate", "<Root a='\xED\xA0\x80'/>", SN_FAILURE},
      {"text only", "hello", SN_FAILURE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RuleElement root;
    EXPECT_EQ(Load(tree, c.bytes, &root), c.status);
    if (c.status == SN_OK) {
      EXPECT_EQ(root.name, u"Root");
      // Fatal, because the next line indexes into the children.
      ASSERT_EQ(root.children.size(), 1u);
      EXPECT_EQ(*root.children[0].children[0].Attribute(u"Pattern"), u"*.tmp");
    }
  }
}

TEST(JunkRulesFile, WhatIsNotAReadableFile) {
  TempTree tree;
  tree.Folder("folder");
  // Opening a FIFO for reading normally waits for a writer, and none comes here, so the load has
  // to refuse it without hanging.
  ASSERT_EQ(::mkfifo(tree.Path("fifo").c_str(), 0644), 0);
  // 2 GiB without writing it: a sparse file.
  const int fd = ::open(tree.Path("huge").c_str(), O_WRONLY | O_CREAT, 0644);
  // One byte above the accepted maximum of 2147483647. The refusal has to come before a buffer of
  // the file's size is allocated.
  ASSERT_EQ(::ftruncate(fd, 2147483648LL), 0);
  ::close(fd);
  // The first two rows differ in what is missing: for "missing.xml" the folder exists and the name
  // does not, which has its own status, while a missing folder is a plain failure.
  const struct {
    std::string relative;
    sn_status status;
  } cases[] = {{"missing.xml", SN_INDEX_OUT_OF_RANGE},
               {"no-folder/rules.xml", SN_FAILURE},
               {"folder", SN_FAILURE},
               {"fifo", SN_FAILURE},
               {"huge", SN_FAILURE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    RuleElement root;
    EXPECT_EQ(LoadJunkRulesFile(tree.Path16(c.relative), &root).code(), c.status);
  }
  RuleElement root;
  // An empty path is refused before OpenRulesFile looks at its first character, which an empty
  // string does not have.
  EXPECT_EQ(LoadJunkRulesFile(u"", &root).code(), SN_FAILURE);
}

TEST(JunkRulesFile, UnreadableFileFails) {
  TempTree tree;
  std::ofstream(tree.Path("rules.xml")) << kDocument;
  ::chmod(tree.Path("rules.xml").c_str(), 0600);
  // Built before the switch of user, so the lambda does nothing but load. Mode 0600 leaves reading
  // to the owner.
  const std::u16string path = tree.Path16("rules.xml");
  EXPECT_TRUE(platform::testing::RunAsNobody([&] {
    RuleElement root;
    return LoadJunkRulesFile(path, &root).code() == SN_FAILURE;
  }));
}

// The rules decide what is removed: one that another user could have written or put in place,
// in the file, in any folder up to the program folder or in a folder holding a link on the way,
// cannot be used (3); only a name missing from its folder is a missing file (4).
TEST(JunkRulesFile, ARulesFileOthersCouldChangeCannotBeUsed) {
  // `change` is applied to a fresh tree that already holds an acceptable rules.xml in
  // prog/package, so each entry spells out one departure from the first. The chown entries need
  // the privilege to give files away, so the test has to run as root. The program folder is given
  // mode 01777 to show that the sticky bit does not make a folder writable by others acceptable.
  struct Case {
    const char* name;
    std::function<void(const TempTree&)> change;
    sn_status status;
  } cases[] = {
      {"root's file in root's folders", [](const TempTree&) {}, SN_OK},
      {"a file of another user",
       [](const TempTree& t) { ASSERT_EQ(::chown(t.Path("prog/package/rules.xml").c_str(), 65534, 65534), 0); },
       SN_FAILURE},
      {"root's file that others can write",
       [](const TempTree& t) { ASSERT_EQ(::chmod(t.Path("prog/package/rules.xml").c_str(), 0666), 0); }, SN_FAILURE},
      {"a rules folder that others can write",
       [](const TempTree& t) { ASSERT_EQ(::chmod(t.Path("prog/package").c_str(), 0777), 0); }, SN_FAILURE},
      {"a rules folder of another user",
       [](const TempTree& t) { ASSERT_EQ(::chown(t.Path("prog/package").c_str(), 65534, 65534), 0); }, SN_FAILURE},
      {"a program folder that others can write",
       [](const TempTree& t) { ASSERT_EQ(::chmod(t.Path("prog").c_str(), 01777), 0); }, SN_FAILURE},
      {"a link to rules in a closed folder inside an open one",
       [](const TempTree& t) {
         // Whoever can write "open" can rename "closed" away and put another folder under that
         // name, so the strict mode of the inner folder does not help.
         t.Folder("open/closed");
         ASSERT_EQ(::chmod(t.Path("open").c_str(), 0777), 0);
         std::ofstream(t.Path("open/closed/rules.xml")) << kDocument;
         ASSERT_EQ(::unlink(t.Path("prog/package/rules.xml").c_str()), 0);
         t.Symlink(t.Path("open/closed/rules.xml"), "prog/package/rules.xml");
       },
       SN_FAILURE},
      {"a standing link through a folder others can write",
       [](const TempTree& t) {
         // Two links in a row: rules.xml leads to open/l2, which leads to closed/rules.xml. Both
         // ends are in order, but the middle link lies in a folder where others could replace it,
         // so the folders of intermediate links have to be judged too.
         t.Folder("open");
         t.Folder("closed");
         ASSERT_EQ(::chmod(t.Path("open").c_str(), 0777), 0);
         std::ofstream(t.Path("closed/rules.xml")) << kDocument;
         t.Symlink(t.Path("closed/rules.xml"), "open/l2");
         ASSERT_EQ(::unlink(t.Path("prog/package/rules.xml").c_str()), 0);
         t.Symlink(t.Path("open/l2"), "prog/package/rules.xml");
       },
       SN_FAILURE},
      {"a link into closed folders",
       [](const TempTree& t) {
         // The counterpart of the two cases above: a link is not refused for being a link when the
         // folders on its way are closed to others.
         t.Folder("closed");
         std::ofstream(t.Path("closed/rules.xml")) << kDocument;
         ASSERT_EQ(::unlink(t.Path("prog/package/rules.xml").c_str()), 0);
         t.Symlink(t.Path("closed/rules.xml"), "prog/package/rules.xml");
       },
       SN_OK},
      {"no rules file in the package folder",
       [](const TempTree& t) { ASSERT_EQ(::unlink(t.Path("prog/package/rules.xml").c_str()), 0); },
       SN_INDEX_OUT_OF_RANGE},
      {"no package folder", [](const TempTree& t) { platform::testing::RemoveTree(t.Path("prog/package")); },
       SN_FAILURE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case, as changed owners, modes and links would otherwise carry over into
    // the next one.
    TempTree tree;
    tree.Folder("prog/package");
    std::ofstream(tree.Path("prog/package/rules.xml")) << kDocument;
    // Set outright because the mode of a new file depends on the umask; with a umask of 0 it would
    // be 0666, which one of the cases expects to be refused.
    ASSERT_EQ(::chmod(tree.Path("prog/package/rules.xml").c_str(), 0644), 0);
    // An ASSERT that fails inside the lambda leaves the lambda and not the test, so the load below
    // still runs and may report a second failure.
    c.change(tree);
    platform::FolderInputs inputs;
    inputs.program_folder = tree.Path("prog");
    platform::testing::ScopedFolders folders(inputs);
    RuleElement root;
    EXPECT_EQ(LoadJunkRulesFile(tree.Path16("prog/package/rules.xml"), &root).code(), c.status);
  }
}

// What is read is what the trust rule judged: another file put in its place between the
// judging and the reading (the seam) is not read.
TEST(JunkRulesFile, ReadsTheFileThatWasJudged) {
  TempTree tree;
  tree.Folder("prog/package");
  std::ofstream(tree.Path("prog/package/rules.xml")) << kDocument;
  std::ofstream(tree.Path("theirs.xml")) << "<Root><Category DisplayName=\"Theirs\"/></Root>";
  platform::FolderInputs inputs;
  inputs.program_folder = tree.Path("prog");
  platform::testing::ScopedFolders folders(inputs);
  const std::string rules = tree.Path("prog/package/rules.xml");
  // The rename replaces the name while the judged file lives on behind its open descriptor. A
  // loader that opened the path a second time would get "Theirs". The swap works once, since
  // theirs.xml is gone afterwards.
  platform::SetTrustedOpenSeamForTesting([&](const std::string& path) {
    if (path == rules) {
      ASSERT_EQ(::rename(tree.Path("theirs.xml").c_str(), rules.c_str()), 0);
    }
  });
  RuleElement root;
  const sn_status status = LoadJunkRulesFile(tree.Path16("prog/package/rules.xml"), &root).code();
  // Removed before the first ASSERT, which could return early and leave a seam holding references
  // to locals of this test.
  platform::SetTrustedOpenSeamForTesting(nullptr);
  ASSERT_EQ(status, SN_OK);
  ASSERT_EQ(root.children.size(), 1u);
  ASSERT_FALSE(root.children[0].attributes.empty());
  EXPECT_EQ(root.children[0].attributes[0].value, u"K");
  // Shows that the swap took place; without it the test would also pass if the seam had never been
  // called.
  EXPECT_EQ(TempTree::Read(rules).find("Theirs") != std::string::npos, true) << "the seam did swap the file";
}

// Every single-byte flip and every truncation of a valid file loads or fails with 3, nothing else.
TEST(JunkRulesFile, FlippedAndTruncatedBytesGiveOnlyZeroOrThree) {
  // Both encodings, as they take separate branches of the decoder. Damage to the first byte of the
  // UTF-16 form destroys its mark and sends the rest down the UTF-8 branch.
  for (const std::string& valid : {kDocument, Utf16Le(kDocument, true)}) {
    for (size_t i = 0; i < valid.size(); ++i) {
      // Lowest bit, highest bit and all bits. For '<' (3C) this gives 3D, which is '=', then BC, a
      // continuation byte with nothing before it, and C3, which starts a two-byte sequence.
      for (const unsigned char mask : {0x01, 0x80, 0xFF}) {
        std::string damaged = valid;
        damaged[i] = static_cast<char>(damaged[i] ^ mask);
        RuleElement root;
        const sn_status status = ParseJunkRulesBytes(damaged, &root).code();
        ASSERT_TRUE(status == SN_OK || status == SN_FAILURE) << "flip at " << i;
      }
      // Cuts run from empty to one byte short. Success has to be allowed: the UTF-8 document
      // without its final newline is still complete.
      RuleElement root;
      const sn_status truncated = ParseJunkRulesBytes(std::string_view(valid).substr(0, i), &root).code();
      ASSERT_TRUE(truncated == SN_OK || truncated == SN_FAILURE) << "cut at " << i;
    }
  }
  // A truncated file on disk goes the same way.
  TempTree tree;
  // These three cuts leave the root element unclosed, the last one ending in "</Roo", so here
  // failure is the one right answer.
  for (size_t cut : {size_t{1}, kDocument.size() / 2, kDocument.size() - 3}) {
    const sn_status status = Load(tree, kDocument.substr(0, cut));
    EXPECT_EQ(status, SN_FAILURE) << cut;
  }
}

}  // namespace
}  // namespace sarnovel::engine
