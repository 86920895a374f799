/*
 * Checks the libcurl adapters by calling them directly, without a transfer. Lambdas stand in for
 * the progress, receiver and provider callbacks and record what reaches them, so the tests compare
 * both the forwarded data and the count handed back to libcurl.
 */
#include "app/online/curl_adapters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace async_http_client::internal {
namespace {

TEST(ProgressAdapter, ReportsDownloadThenUploadOnlyWhileUnfinished) {
  struct Row {
    const char* name;
    long long dltotal, dlnow, ultotal, ulnow;
    bool called;
    uint64_t current, total;
  } rows[] = {
      {"size unknown", 0, 0, 0, 0, false, 0, 0},
      {"download under way", 100, 40, 0, 0, true, 40, 100},
      {"download complete", 100, 100, 0, 0, false, 0, 0},
      {"upload under way", 0, 0, 50, 10, true, 10, 50},
      {"download wins over upload", 100, 1, 50, 10, true, 1, 100},
      {"size unknown yet bytes arrived", 0, 7, 0, 0, true, 7, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    ProgressCallback progress = [&](uint64_t c, uint64_t t) { calls.emplace_back(c, t); };
    // Zero is expected in every row, since any other answer would make libcurl abort the transfer.
    EXPECT_EQ(ProgressAdapter(&progress, row.dltotal, row.dlnow, row.ultotal, row.ulnow), 0);
    if (row.called) {
      // ASSERT rather than EXPECT, because calls[0] below must exist.
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0], std::make_pair(row.current, row.total));
    } else {
      EXPECT_TRUE(calls.empty());
    }
  }
}

// The first call leaves 4 bytes, under the limit of 6, and is accepted. The second brings the
// total to 8, so the receiver answers false and the adapter returns 0, although those bytes were
// already stored.
TEST(ReceiverAdapter, FalseBecomesAShortWrite) {
  std::string got;
  ReceiverCallback receiver = [&](const char* d, size_t n) {
    got.append(d, n);
    return got.size() < 6;
  };
  char data[] = "abcd";
  EXPECT_EQ(ReceiverAdapter(data, 1, 4, &receiver), 4u);
  EXPECT_EQ(ReceiverAdapter(data, 2, 2, &receiver), 0u);
  EXPECT_EQ(got, "abcdabcd");
}

TEST(AppendAdapter, AppendsSizeTimesCount) {
  std::string text = "x";
  char data[] = "abcdef";
  EXPECT_EQ(AppendAdapter(data, 3, 2, &text), 6u);
  EXPECT_EQ(text, "xabcdef");
}

// A lone put never reaches `write`, not even when its sink is destroyed at the end of the inner
// scope: the final text has no 'a'. Writes of two or more characters arrive in order.
TEST(DataSink, StreamForwardsOnlyMultiByteWrites) {
  std::string got;
  auto collect = [&](const char* d, size_t n) {
    got.append(d, n);
    return n;
  };
  {
    DataSink lone;
    lone.write = collect;
    lone.os.put('a');
    EXPECT_EQ(got, "");
  }
  DataSink sink;
  sink.write = collect;
  sink.os << "cd";
  sink.os.write("efg", 3);
  EXPECT_EQ(got, "cdefg");
}

TEST(ProviderReadAdapter, CopiesWhatFitsAndAdvancesTheOffset) {
  struct Row {
    const char* name;
    std::string offered;  // what the provider writes per call
    size_t capacity;
    std::string copied;
  } rows[] = {
      {"fits", "hello", 8, "hello"},
      {"excess is dropped", "hello world", 5, "hello"},
      {"nothing offered ends the part", "", 8, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FormPartProvider part;
    // A start other than zero shows that the provider gets the part's own offset; "hello" then
    // moves it from 3 to 8.
    part.offset = 3;
    std::vector<uint64_t> offsets;
    part.provider = [&](uint64_t offset, DataSink& sink) {
      offsets.push_back(offset);
      if (!row.offered.empty()) sink.os.write(row.offered.data(), static_cast<std::streamsize>(row.offered.size()));
      return true;
    };
    std::string buffer(row.capacity, '\0');
    const size_t n = ProviderReadAdapter(buffer.data(), 1, row.capacity, &part);
    EXPECT_EQ(std::string(buffer.data(), n), row.copied);
    EXPECT_EQ(part.offset, 3 + row.copied.size());
    // One adapter call asks the provider once, with the offset from before the copy.
    EXPECT_EQ(offsets, std::vector<uint64_t>{3});
  }
}

TEST(ProviderReadAdapter, SeveralWritesInOneCallFillBehindEachOther) {
  FormPartProvider part;
  part.provider = [](uint64_t, DataSink& sink) {
    EXPECT_EQ(sink.write("abc", 3), 3u);
    // Three of the five bytes are taken, so only "de" fits; the next write finds no room and
    // reports 0.
    EXPECT_EQ(sink.write("defg", 4), 2u);
    EXPECT_EQ(sink.write("h", 1), 0u);
    return true;
  };
  char buffer[5];
  ASSERT_EQ(ProviderReadAdapter(buffer, 5, 1, &part), 5u);
  EXPECT_EQ(std::string(buffer, 5), "abcde");
  EXPECT_EQ(part.offset, 5u);
}

}  // namespace
}  // namespace async_http_client::internal
