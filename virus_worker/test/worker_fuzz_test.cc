// A bounded run of mutated frame streams against the live worker (under AddressSanitizer in
// the asan-ubsan preset). The client decodes each stream first to know what the worker must
// answer: one frame per request, then either a clean exit on Shutdown or exactly one
// protocol_error and exit 5.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/testing/temp_tree.h"
#include "virus_worker/protocol/frame_codec.h"
#include "virus_worker/scan/clamav_engine.h"
#include "virus_worker/test/test_database.h"
#include "virus_worker/test/worker_client.h"

namespace sarnovel::virus::testing {
namespace {

using Bytes = std::vector<uint8_t>;

struct Expectation {
  bool skip = false;  // holds a StartScan: a mutated root could name any folder
  std::vector<Message> answers;
  int exit_code = 5;
};

Expectation Predict(const Bytes& input) {
  Expectation e;
  std::size_t at = 0;
  for (;;) {
    const auto r = DecodeFrame(input.data() + at, input.size() - at);
    if (r.status == kFrameNeedMore) {
      e.answers.push_back(Message(MessageType::kError, {"", "protocol_error", "input closed"}));
      return e;
    }
    if (r.status == kFrameInvalid) {
      e.answers.push_back(Message(MessageType::kError, {"", "protocol_error", r.error}));
      return e;
    }
    at += r.consumed;
    switch (r.message.Type()) {
      case MessageType::kStartScan:
        e.skip = true;
        return e;
      case MessageType::kShutdown:
        e.exit_code = 0;
        return e;
      case MessageType::kCancel:
        e.answers.push_back(
            Message(MessageType::kError, {r.message.fields[0], "not_active", "request is not the active virus scan"}));
        break;
      default:
        e.answers.push_back(Message(
            MessageType::kError, {"", "unsupported_message", "worker accepts only StartScan, Cancel, and Shutdown"}));
    }
  }
}

std::vector<Bytes> Seeds() {
  std::vector<Bytes> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(FRAME_FUZZ_CORPUS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::sort(seeds.begin(), seeds.end());
  return seeds;
}

Bytes Mutate(const std::vector<Bytes>& seeds, std::mt19937& rng) {
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  Bytes b = seeds[pick(seeds.size())];
  const int steps = 1 + static_cast<int>(pick(3));
  for (int s = 0; s < steps; ++s) {
    switch (pick(6)) {
      case 0:  // flip one bit
        if (!b.empty()) b[pick(b.size())] ^= static_cast<uint8_t>(1u << pick(8));
        break;
      case 1:  // lie in the payload length
        if (b.size() >= 8) b[4 + pick(4)] = static_cast<uint8_t>(pick(256));
        break;
      case 2:  // lie in a field count or field length
        if (b.size() >= 16) b[10 + pick(b.size() - 10)] = static_cast<uint8_t>(pick(256));
        break;
      case 3:  // truncate
        if (!b.empty()) b.resize(pick(b.size()));
        break;
      case 4: {  // append another seed
        const Bytes& other = seeds[pick(seeds.size())];
        b.insert(b.end(), other.begin(), other.end());
        break;
      }
      default:  // insert random bytes
        for (std::size_t i = 0, n = 1 + pick(8); i < n; ++i)
          b.insert(b.begin() + static_cast<std::ptrdiff_t>(pick(b.size() + 1)), static_cast<uint8_t>(pick(256)));
    }
  }
  return b;
}

TEST(WorkerFuzz, MutatedFramesNeverHangOrCrashTheWorker) {
  platform::testing::TempTree tree;
  const std::filesystem::path dir{tree.root()};
  WriteTestDatabase(dir);
  WorkerLaunch launch;
  launch.args = {"--database", (dir / "database").string(), "--certs", (dir / "certs").string()};
  launch.env = {{kDatabaseFileVariable, kDatabaseFile}};

  const auto seeds = Seeds();
  ASSERT_FALSE(seeds.empty());
  std::mt19937 rng(20261213);
  int runs = 0;
  for (int attempt = 0; attempt < 400 && runs < 40; ++attempt) {
    const Bytes input = Mutate(seeds, rng);
    const Expectation expected = Predict(input);
    if (expected.skip) continue;
    ++runs;
    SCOPED_TRACE("attempt " + std::to_string(attempt) + ", " + std::to_string(input.size()) + " bytes");
    WorkerClient worker(launch);
    auto ready = worker.Read();
    ASSERT_TRUE(ready);
    ASSERT_EQ(ready->Type(), MessageType::kReady);
    worker.SendBytes(input);
    worker.CloseInput();
    EXPECT_EQ(worker.ReadAll(), expected.answers);
    EXPECT_EQ(worker.Wait(), expected.exit_code);
  }
  EXPECT_GE(runs, 20);
}

}  // namespace
}  // namespace sarnovel::virus::testing
