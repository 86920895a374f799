/*
 * Tests the progress throttle, the hold parser and the controller inside the test process, with no
 * worker started. The controller tests send requests through Handle, let the scan thread work on a
 * fake engine and a listed set of files, and compare the recorded messages. Complete comes from
 * another thread, so a test waits for it before taking the frames; Shutdown and direct calls to
 * the sink methods need no wait. Scanner threads may report in any order, so frames are sorted or
 * filtered where that matters.
 */
#include "virus_worker/worker/worker_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "virus_worker/protocol/frame_codec.h"
#include "virus_worker/test/fakes.h"
#include "virus_worker/test/worker_client.h"

namespace sarnovel::virus {
namespace {

using testing::FakeEngine;
using testing::ListWalker;
using testing::RecordingOutput;

Message Err(const std::string& id, const std::string& code, const std::string& text) {
  return Message(MessageType::kError, {id, code, text});
}

TEST(ProgressThrottle, SendsTheFirstTwoThenEveryTwentyFifthOrAfterAPause) {
  ProgressThrottle throttle;
  std::vector<uint64_t> sent;
  int64_t now = 1'000'000'000;
  // The clock moves only 1 ms per count, so the count rule decides: 1 and 2 pass because the last
  // count is still below 2, then 27 = 2 + 25 and 52 = 27 + 25.
  for (uint64_t n = 1; n <= 60; ++n, now += 1'000'000) {
    if (throttle.Admit(n, now)) sent.push_back(n);
  }
  EXPECT_EQ(sent, (std::vector<uint64_t>{1, 2, 27, 52}));
  // 52 was sent 9 ms before this, and 61 is below 52 + 25, so it is held. The next call comes 109
  // ms after 52 and passes on time alone, which makes 62 the new base; 50 then waits, only 1 ns
  // later.
  EXPECT_FALSE(throttle.Admit(61, now));
  EXPECT_TRUE(throttle.Admit(62, now + ProgressThrottle::kIntervalNs)) << "100 ms after the last one";
  EXPECT_FALSE(throttle.Admit(50, now + ProgressThrottle::kIntervalNs + 1)) << "a late, smaller count waits";
  throttle.Reset();
  // This time is earlier than the last one recorded; the count that Reset set to 0 is what lets
  // the event pass.
  EXPECT_TRUE(throttle.Admit(1, now));
}

TEST(ScanHold, ReadLikeWcstoulAndCapped) {
  // "-1" wraps to 4294967295 and "4294967296" saturates there, so both end at the 5000 cap. The
  // last two differ by one zero: 15 characters are read, 16 mean no hold.
  const std::pair<const char*, uint32_t> cases[] = {
      {nullptr, 0},
      {"", 0},
      {"250", 250},
      {"99999", 5000},
      {"abc", 0},
      {"  42ms", 42},
      {"+7", 7},
      {"-0", 0},
      {"-1", 5000},
      {"4294967296", 5000},
      {"000000000000250", 250},
      {"0000000000000250", 0},
  };
  const std::string e_acute = "\xC3\xA9";
  std::string fifteen = "100";  // 15 characters in 27 bytes
  for (int i = 0; i < 12; ++i) fifteen += e_acute;
  const std::string sixteen = fifteen + e_acute;
  // A limit counted in bytes would give 0 for this 27-byte value. Reading stops at the first é,
  // which leaves 100.
  EXPECT_EQ(ParseScanHoldMs(fifteen.c_str()), 100u);
  EXPECT_EQ(ParseScanHoldMs(sixteen.c_str()), 0u);
  for (const auto& [text, ms] : cases) {
    SCOPED_TRACE(text ? text : "(unset)");
    EXPECT_EQ(ParseScanHoldMs(text), ms);
  }
}

// Owns the engine and the recorder that the controllers use, so both outlive any controller made
// in a test body. Each test declares its walker before its controller: the controller is destroyed
// first and joins its scan while the walker still exists.
class ControllerTest : public ::testing::Test {
 protected:
  std::unique_ptr<WorkerController> Make(IFileWalker& walker) {
    return std::make_unique<WorkerController>(engine_, walker, [this](const Message& m) { out_.Add(m); });
  }
  FakeEngine engine_;
  RecordingOutput out_;
};

TEST_F(ControllerTest, AnswersWhatItCannotAccept) {
  ListWalker walker({});
  auto controller = Make(walker);
  // An id without a root fails validation, so the answer carries an empty id. The Ready message
  // below is well formed but of a type the worker does not accept.
  EXPECT_TRUE(controller->Handle(Message(MessageType::kStartScan, {"r"})));
  EXPECT_TRUE(controller->Handle(Message(MessageType::kReady, {"1", "", "", "0"})));
  EXPECT_TRUE(controller->Handle(Message(MessageType::kCancel, {"r"})));
  EXPECT_EQ(out_.Take(), (std::vector<Message>{
                             Err("", "bad_request", "start scan requires a request id and at least one root"),
                             Err("", "unsupported_message", "worker accepts only StartScan, Cancel, and Shutdown"),
                             Err("r", "not_active", "request is not the active virus scan"),
                         }));
}

TEST_F(ControllerTest, BusyThenCancelCompletesCancelled) {
  ListWalker walker({u"/t/block", u"/t/b", u"/t/c"});
  auto controller = Make(walker);
  ASSERT_TRUE(controller->Handle(Message(MessageType::kStartScan, {"a", "/t"})));
  // The next three requests need a scan that is still running, so they go out before Release:
  // starting b gets busy, cancelling b gets not_active, and only cancelling a sets cancel_.
  engine_.WaitBlocked();
  controller->Handle(Message(MessageType::kStartScan, {"b", "/t"}));
  controller->Handle(Message(MessageType::kCancel, {"b"}));
  controller->Handle(Message(MessageType::kCancel, {"a"}));
  engine_.Release();
  out_.WaitFor(MessageType::kComplete);
  // RunScan clears running_ before it emits Complete, so cancelling the same id now gets
  // not_active, and that answer is the last frame.
  controller->Handle(Message(MessageType::kCancel, {"a"}));
  // Other scanner threads may have finished the unblocked files first; their progress is noise here.
  std::vector<Message> frames;
  for (auto& m : out_.Take())
    if (m.Type() != MessageType::kProgress) frames.push_back(m);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0], Err("b", "busy", "a virus scan is already running"));
  EXPECT_EQ(frames[1], Err("b", "not_active", "request is not the active virus scan"));
  const Message& complete = frames[frames.size() - 2];
  ASSERT_EQ(complete.Type(), MessageType::kComplete);
  EXPECT_EQ(complete.fields[0], "a");
  EXPECT_EQ(complete.fields[4], "1");
  EXPECT_EQ(frames.back(), Err("a", "not_active", "request is not the active virus scan"));
}

TEST_F(ControllerTest, ScanEventsBecomeFramesAndWalkErrorsPrecedeComplete) {
  {
    ListWalker walker({u"/t/threat", u"/t/error", u"/t/throw", u"/t/clean"});
    auto controller = Make(walker);
    controller->Handle(Message(MessageType::kStartScan, {"r", "/t"}));
    out_.WaitFor(MessageType::kComplete);
    std::vector<Message> others;
    int progress = 0;
    for (auto& m : out_.Take()) {
      if (m.Type() == MessageType::kProgress) {
        ++progress;
      } else {
        others.push_back(m);
      }
    }
    // Scanner threads may report together under load; the throttle's exact sequence has its own test.
    EXPECT_GE(progress, 1);
    ASSERT_EQ(others.size(), 4u);
    std::vector<Message> events(others.begin(), others.end() - 1);
    // All three share the id "r", so the second field decides: "/t/threat" sorts before
    // "scan_file_error", and the two errors then sort by their text.
    std::sort(events.begin(), events.end(), [](auto& a, auto& b) { return a.fields < b.fields; });
    EXPECT_EQ(events, (std::vector<Message>{Message(MessageType::kThreat, {"r", "/t/threat", "T", "1", "1", "7", "9"}),
                                            Err("r", "scan_file_error", "/t/error: E"),
                                            Err("r", "scan_file_error", "/t/throw: scan worker exception")}));
    // All four files count as scanned, including the two that ended in an error.
    EXPECT_EQ(others.back().fields[1], "4");
    EXPECT_EQ(others.back().fields[2], "1");
    EXPECT_EQ(others.back().fields[4], "0");
  }
  {
    ListWalker walker({}, "none of the scan roots exist or are accessible");
    auto controller = Make(walker);
    controller->Handle(Message(MessageType::kStartScan, {"w", "/nowhere"}));
    out_.WaitFor(MessageType::kComplete);
    const auto frames = out_.Take();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], Err("w", "walk_error", "none of the scan roots exist or are accessible"));
    EXPECT_EQ(frames[1].Type(), MessageType::kComplete);
    EXPECT_EQ(frames[1].fields[1], "0");
  }
}

// A frame the encoder would refuse must not silence the output or lose the threat.
TEST_F(ControllerTest, RefusedFramesBecomeScanFileErrors) {
  ListWalker walker({});
  auto controller = Make(walker);
  const std::u16string long_path = u"/" + std::u16string(300000, u'a');
  // The sink methods run directly on the test thread, so the frames come back in call order. The
  // path of 300001 bytes is over the field limit: OnThreat has its frame replaced by an error,
  // while OnFileError and OnProgress cut the path before they build theirs.
  controller->OnThreat("r", u"/x/bad-name", "Bad\xFFName", {});
  controller->OnThreat("r", long_path, "T", {});
  controller->OnFileError("r", long_path, "E");
  controller->OnProgress("r", 1, long_path);
  const auto frames = out_.Take();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0], Err("r", "scan_file_error", "/x/bad-name: field is not valid NUL-free UTF-8"));
  for (std::size_t i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(frames[i].Type(), MessageType::kError);
    EXPECT_EQ(frames[i].fields[1], "scan_file_error");
    const std::string& text = frames[i].fields[2];
    EXPECT_LE(text.size(), kMaxFieldBytes);
    EXPECT_EQ(text.substr(0, 4), "/aaa");
    EXPECT_TRUE(text.ends_with(i == 1 ? "...: field is too large" : "...: E")) << text.substr(text.size() - 30);
    EXPECT_NO_THROW(EncodeFrame(frames[i]));
  }
  EXPECT_EQ(frames[3].Type(), MessageType::kProgress);
  EXPECT_NO_THROW(EncodeFrame(frames[3]));
}

// A name that is not UTF-8 reaches the frames in display form and does not stop the scan.
TEST_F(ControllerTest, NonUtf8NamesAreReportedInDisplayForm) {
  const std::u16string odd = platform::Utf8ToUtf16Lossless("/t/threat-\xFF\xFE.bin");
  ListWalker walker({odd, u"/t/threat-2"});
  auto controller = Make(walker);
  controller->Handle(Message(MessageType::kStartScan, {"r", "/t"}));
  out_.WaitFor(MessageType::kComplete);
  std::vector<std::string> threats;
  Message complete;
  for (auto& m : out_.Take()) {
    if (m.Type() == MessageType::kThreat) threats.push_back(m.fields[1]);
    if (m.Type() == MessageType::kComplete) complete = m;
  }
  std::sort(threats.begin(), threats.end());
  // The bytes FF and FE each become one U+FFFD, which is EF BF BD in UTF-8. '2' (0x32) sorts below
  // 0xEF, so the plain name comes first.
  EXPECT_EQ(threats, (std::vector<std::string>{"/t/threat-2", "/t/threat-\xEF\xBF\xBD\xEF\xBF\xBD.bin"}));
  EXPECT_EQ(complete.fields[2], "2");
  EXPECT_EQ(complete.fields[4], "0");
}

TEST_F(ControllerTest, FailingOutputCancelsTheScan) {
  std::vector<std::u16string> files;
  for (int i = 0; i < 200; ++i) files.push_back(u"/t/f" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)));
  ListWalker walker(files);
  // Only Progress frames throw. Emit catches the exception and sets cancel_, so the scan ends as
  // cancelled, and its Complete is still recorded as the one expected frame.
  WorkerController controller(engine_, walker, [this](const Message& m) {
    if (m.Type() == MessageType::kProgress) throw std::runtime_error("pipe gone");
    out_.Add(m);
  });
  controller.Handle(Message(MessageType::kStartScan, {"r", "/t"}));
  out_.WaitFor(MessageType::kComplete);
  const auto frames = out_.Take();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].fields[4], "1");
}

// The hold variable is read by the scan thread; it is set before and cleared after each scan.
TEST_F(ControllerTest, HoldDelaysTheScanAndEndsOnCancelOrShutdown) {
  ListWalker walker({});
  {
    setenv(kScanHoldVariable, "250", 1);
    auto controller = Make(walker);
    controller->Handle(Message(MessageType::kStartScan, {"h", "/t"}));
    out_.WaitFor(MessageType::kComplete);
    // Destroying the controller joins the scan thread, so that thread is gone before the
    // environment changes.
    controller.reset();
    unsetenv(kScanHoldVariable);
    const auto frames = out_.Take();
    ASSERT_EQ(frames.size(), 1u);
    // RunScan starts its clock before the hold, so even a scan with no files reports at least the
    // 250 ms.
    EXPECT_GE(std::stoll(frames[0].fields[3]), 250);
  }
  {
    setenv(kScanHoldVariable, "5000", 1);
    auto controller = Make(walker);
    const auto start = std::chrono::steady_clock::now();
    controller->Handle(Message(MessageType::kStartScan, {"s", "/t"}));
    EXPECT_FALSE(controller->Handle(Message(MessageType::kShutdown, {})));
    // Shutdown returns only after the Complete frame went out.
    const auto frames = out_.Take();
    controller.reset();
    unsetenv(kScanHoldVariable);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Type(), MessageType::kComplete);
    EXPECT_EQ(frames[0].fields[4], "1");
    // RunScan checks cancel_ between 25 ms slices, so Shutdown cuts the hold short; a full hold
    // would take 5 s and miss this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  }
}

}  // namespace
}  // namespace sarnovel::virus
