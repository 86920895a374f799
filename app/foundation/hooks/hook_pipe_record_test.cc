/*
 * Checks the record codec against an independent packer, Python's struct module, and the pipe name
 * parser against good and malformed names. The codec test compares encoded bytes as hexadecimal
 * text, then decodes them again, so an error made alike in both directions still shows. The name
 * test needs a private runtime folder, which it supplies from a temporary tree.
 */
#include "app/foundation/hooks/hook_pipe_record.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel {
namespace {

// The record packed by Python's struct module, as hexadecimal text.
std::string PythonPack(const HookPipeRecord& r) {
  // Fields travel as decimal text, so negative results and 64-bit extremes reach Python unchanged.
  const std::string cmd = "python3 -c \"import struct,sys; sys.stdout.write(struct.pack('<IiQIQq', " +
                          std::to_string(r.command) + ", " + std::to_string(r.result) + ", " +
                          std::to_string(r.window) + ", " + std::to_string(r.message) + ", " +
                          std::to_string(r.wparam) + ", " + std::to_string(r.lparam) + ").hex())\"";
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  // An empty result cannot equal the 72 hex digits of a record, so a missing Python fails the test
  // instead of passing it.
  if (p == nullptr) return out;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

std::string Hex(const uint8_t* bytes, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(digits[bytes[i] >> 4]);
    s.push_back(digits[bytes[i] & 15]);
  }
  return s;
}

TEST(HookPipeRecordTest, MatchesPythonStructLayout) {
  // The rows reach the limits of the signed and unsigned fields; command 7 shows that the codec
  // carries unknown commands through unchecked.
  const HookPipeRecord rows[] = {
      {kHookAdd, 0, 0x1234, 0, 0, 0},
      {kHookAdd, -1, 0xFFFFFFFFFFFFFFFFull, 0, 0, 0},
      {kHookMessage, 0, 0x7FFF00001000ull, 0x0201, 0x8000000000000001ull, -1},
      {kHookRemove, 0, 42, 0, 0, INT64_MIN},
      {7, 2147483647, 1, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull, INT64_MAX},
  };
  for (const HookPipeRecord& row : rows) {
    SCOPED_TRACE(row.command);
    uint8_t bytes[kHookRecordSize];
    EncodeHookRecord(row, bytes);
    EXPECT_EQ(PythonPack(row), Hex(bytes, sizeof bytes));
    auto back = DecodeHookRecord(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(row, *back);
    // One byte short is refused even though the bytes present are valid.
    EXPECT_FALSE(DecodeHookRecord(std::string_view(reinterpret_cast<const char*>(bytes), 35)));
  }
  EXPECT_FALSE(DecodeHookRecord(std::string(37, '\0')));
}

TEST(HookPipeRecordTest, PipeNames) {
  EXPECT_EQ(u"\\\\.\\pipe\\4242_hookpipe", HookPipeName(4242));
  platform::testing::TempTree tree;
  ::chmod(tree.root().c_str(), 0700);
  platform::FolderInputs in;
  in.xdg_runtime_dir = tree.root();
  // Must outlive the loop below, since the parser looks up the runtime folder on each call that
  // gets past the digit checks.
  const platform::testing::ScopedFolders folders(in);
  // The refused names fail on, in order, a leading zero, no digits, a letter, a path step, eleven
  // digits and a missing prefix.
  struct Row {
    std::u16string name;
    bool ok;
    uint32_t pid;
  } rows[] = {
      {u"\\\\.\\pipe\\4242_hookpipe", true, 4242},
      {u"\\\\.\\pipe\\04242_hookpipe", false, 0},
      {u"\\\\.\\pipe\\_hookpipe", false, 0},
      {u"\\\\.\\pipe\\42x_hookpipe", false, 0},
      {u"\\\\.\\pipe\\..\\1_hookpipe", false, 0},
      {u"\\\\.\\pipe\\99999999999_hookpipe", false, 0},
      {u"4242_hookpipe", false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name.begin(), row.name.end()));
    std::string path;
    uint32_t pid = 0;
    EXPECT_EQ(row.ok, HookPipeSocket(row.name, &path, &pid));
    // The outputs are checked only on success, as a refused name leaves them unset.
    if (row.ok) {
      EXPECT_EQ(tree.root() + "/4242_hookpipe", path);
      EXPECT_EQ(row.pid, pid);
    }
  }
}

}  // namespace
}  // namespace sarnovel
