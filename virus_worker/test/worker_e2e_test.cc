// The worker program end to end: a real child process, real pipes, libclamav with a database
// the test writes.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "platform/testing/temp_tree.h"
#include "virus_worker/protocol/frame_codec.h"
#include "virus_worker/scan/clamav_engine.h"
#include "virus_worker/test/test_database.h"
#include "virus_worker/test/worker_client.h"

namespace sarnovel::virus::testing {
namespace {

using namespace std::chrono_literals;

// Builds the whole error frame a test expects: request id, code, text. The id is empty when the
// error belongs to no request.
Message Err(const std::string& id, const std::string& code, const std::string& text) {
  return Message(MessageType::kError, {id, code, text});
}

// Gives each test its own temporary folder with a fresh database and certificates, and the launch
// options that point the worker at them. Tests add their own files below dir_ and usually start by
// consuming the Ready frame, so that the next Read returns the answer to what they sent.
class WorkerE2E : public ::testing::Test {
 protected:
  void SetUp() override { WriteTestDatabase(dir_); }

  // Tests rely on this layout: args[1] is the database path. The extra variables come after the
  // default one, so a test can override the database file name by passing the same variable again.
  WorkerLaunch Launch(std::vector<std::pair<std::string, std::string>> env = {}) const {
    WorkerLaunch launch;
    launch.args = {"--database", (dir_ / "database").string(), "--certs", (dir_ / "certs").string()};
    launch.env.emplace_back(kDatabaseFileVariable, kDatabaseFile);
    launch.env.insert(launch.env.end(), env.begin(), env.end());
    return launch;
  }

  // A failed ASSERT here leaves only this helper, not the test that called it.
  static void ExpectReady(WorkerClient& worker, const std::string& db_folder) {
    auto ready = worker.Read();
    ASSERT_TRUE(ready);
    ASSERT_EQ(ready->Type(), MessageType::kReady);
    EXPECT_EQ(ready->fields[0], "1");
    EXPECT_FALSE(ready->fields[1].empty());
    EXPECT_EQ(ready->fields[2], db_folder);
    EXPECT_EQ(ready->fields[3], "1");  // the one marker signature
  }

  void ExpectReady(WorkerClient& worker) const { ExpectReady(worker, (dir_ / "database").string()); }

  platform::testing::TempTree tree_;

  // Must stay below tree_: members are initialised in the order of declaration, and this one reads
  // tree_.
  const std::filesystem::path dir_{tree_.root()};
};

TEST_F(WorkerE2E, ReadyScanThreatsCompleteAndShutdown) {
  const auto tree = dir_ / "tree";
  std::filesystem::create_directories(tree / "sub");
  WriteFile(tree / "clean.txt", "nothing to see");
  WriteFile(tree / "infected.bin", std::string("head ") + kThreatMarker + " tail");
  WriteFile(tree / "sub" / "deep.bin", kThreatMarker);
  // A name that is not UTF-8 is scanned too; its frames carry U+FFFD for the odd byte.
  WriteFile(tree / "odd\xFF.bin", kThreatMarker);
  WorkerClient worker(Launch());
  ExpectReady(worker);

  worker.Send(Message(MessageType::kStartScan, {"r1", tree.string()}));
  std::vector<Message> seen;
  auto complete = worker.ReadUntil(MessageType::kComplete, &seen);
  ASSERT_TRUE(complete);
  EXPECT_EQ(complete->fields[0], "r1");
  EXPECT_EQ(complete->fields[1], "4");
  // Four files are scanned: clean.txt and the three that carry the marker. The last field checked
  // is the cancel flag, "0" for a scan that ran to its end.
  EXPECT_EQ(complete->fields[2], "3");
  EXPECT_EQ(complete->fields[4], "0");

  std::set<std::string> threats;
  int progress = 0;
  for (const auto& m : seen) {
    if (m.Type() == MessageType::kThreat) {
      EXPECT_EQ(m.fields[0], "r1");
      EXPECT_EQ(m.fields[2], kThreatNameReported);
      threats.insert(m.fields[1]);
    } else if (m.Type() == MessageType::kProgress) {
      ++progress;
    } else if (m.Type() != MessageType::kComplete) {
      ADD_FAILURE() << "unexpected frame type " << int(m.type) << " " << (m.fields.size() > 2 ? m.fields[2] : "");
    }
  }
  EXPECT_GE(progress, 2);
  // A set makes the comparison independent of the order in which the walk meets the files. The
  // byte 0xFF comes back as EF BF BD, which is U+FFFD in UTF-8.
  EXPECT_EQ(threats, (std::set<std::string>{(tree / "infected.bin").string(), (tree / "sub" / "deep.bin").string(),
                                            (tree / "odd\xEF\xBF\xBD.bin").string()}));

  worker.Send(Message(MessageType::kShutdown, {}));
  // ReadAll returns once the output has ended, so an empty list shows that Shutdown on an idle
  // worker is answered by no frame at all.
  EXPECT_TRUE(worker.ReadAll().empty());
  EXPECT_EQ(worker.Wait(), 0);
}

// A file deeper than PATH_MAX is reached by the walk and opened through its folder: its threat
// is found, not reported as unreadable.
TEST_F(WorkerE2E, AThreatPastPathMaxIsFound) {
  const std::string relative = tree_.DeepFile(std::string(100, 'f'), 49, "deep.bin", kThreatMarker);
  const std::string deep = (dir_ / relative).string();
  // 49 folder names of 100 characters, each with a slash, make 4949 characters, well past the 4096
  // of PATH_MAX on Linux.
  ASSERT_GT(deep.size(), 4900u);
  WorkerClient worker(Launch());
  ExpectReady(worker);
  // The first 100 characters are the topmost folder. Using it as the root keeps the database and
  // certificate files out of the scan, so exactly one file is counted.
  worker.Send(Message(MessageType::kStartScan, {"r", dir_.string() + "/" + relative.substr(0, 100)}));
  std::vector<Message> seen;
  const auto complete = worker.ReadUntil(MessageType::kComplete, &seen);
  ASSERT_TRUE(complete);
  std::vector<std::string> threats;
  for (const auto& m : seen) {
    if (m.Type() == MessageType::kThreat) threats.push_back(m.fields[1] + " " + m.fields[2]);
    if (m.Type() == MessageType::kError) ADD_FAILURE() << m.fields[1] << " " << m.fields[2];
  }
  EXPECT_EQ(threats, std::vector<std::string>{deep + " " + kThreatNameReported});
  EXPECT_EQ(complete->fields[1], "1");
  EXPECT_EQ(complete->fields[2], "1");
  worker.Send(Message(MessageType::kShutdown, {}));
  EXPECT_EQ(worker.Wait(), 0);
}

// The hold of 5000 ms keeps request "a" active while the other messages are sent. Each answer is
// read before the next message goes out, so every Read must return exactly the reply to the
// message just sent.
TEST_F(WorkerE2E, BusyNotActiveUnsupportedAndCancel) {
  WorkerClient worker(Launch({{"SARNOVEL_SCAN_HOLD_MS", "5000"}}));
  ExpectReady(worker);
  const auto start = std::chrono::steady_clock::now();
  worker.Send(Message(MessageType::kStartScan, {"a", dir_.string()}));
  worker.Send(Message(MessageType::kStartScan, {"b", dir_.string()}));
  EXPECT_EQ(worker.Read(), Err("b", "busy", "a virus scan is already running"));
  worker.Send(Message(MessageType::kCancel, {"x"}));
  EXPECT_EQ(worker.Read(), Err("x", "not_active", "request is not the active virus scan"));
  // A well-formed frame of a type that the worker does not accept is an ordinary error, not a
  // protocol error: the worker keeps running and still obeys the cancel that follows.
  worker.Send(Message(MessageType::kComplete, {"a", "1", "0", "1", "0"}));
  EXPECT_EQ(worker.Read(), Err("", "unsupported_message", "worker accepts only StartScan, Cancel, and Shutdown"));

  worker.Send(Message(MessageType::kCancel, {"a"}));
  auto complete = worker.Read();
  ASSERT_TRUE(complete);
  ASSERT_EQ(complete->Type(), MessageType::kComplete);
  EXPECT_EQ(complete->fields[0], "a");
  // Nothing was scanned, because the cancel arrived during the hold, and the cancel flag is "1".
  EXPECT_EQ(complete->fields[1], "0");
  EXPECT_EQ(complete->fields[4], "1");
  // The hold ends within 25 ms of the cancel; 4 s only guards against a missed cancel.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);

  // Once its Complete frame is out, the request is no longer active, so a second cancel with the
  // same id is refused.
  worker.Send(Message(MessageType::kCancel, {"a"}));
  EXPECT_EQ(worker.Read(), Err("a", "not_active", "request is not the active virus scan"));
  worker.Send(Message(MessageType::kShutdown, {}));
  EXPECT_EQ(worker.Wait(), 0);
}

// Shutdown during a scan cancels it and does not wait for the hold to run out. The worker still
// owes the Complete frame for "s", and that must be the only frame before it exits with 0.
TEST_F(WorkerE2E, ShutdownDuringScanCompletesFirst) {
  WorkerClient worker(Launch({{"SARNOVEL_SCAN_HOLD_MS", "5000"}}));
  ExpectReady(worker);
  worker.Send(Message(MessageType::kStartScan, {"s", dir_.string()}));
  worker.Send(Message(MessageType::kShutdown, {}));
  const auto frames = worker.ReadAll();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].Type(), MessageType::kComplete);
  EXPECT_EQ(frames[0].fields[4], "1");
  EXPECT_EQ(worker.Wait(), 0);
}

// Each case must give a single error frame in place of Ready, nothing on stderr, and an exit code
// that tells option errors (2) from engine start errors (3).
TEST_F(WorkerE2E, StartupFailuresAndTheirExitCodes) {
  struct Case {
    const char* name;
    WorkerLaunch launch;
    std::vector<Message> frames;
    int exit_code;
  };
  WorkerLaunch bogus = Launch();
  // Differs from the real option only in its capital letter, so option names are matched with
  // regard to case.
  bogus.args.push_back("--Database");
  WorkerLaunch certs_last = Launch();
  // The valid --certs pair is still there; the second --certs at the end has no value and must be
  // refused all the same.
  certs_last.args.push_back("--certs");
  WorkerLaunch empty_db = Launch();
  empty_db.args = {"--database", "", "--certs", (dir_ / "certs").string()};
  WorkerLaunch no_db = Launch();
  no_db.args[1] = (dir_ / "missing").string();
  WorkerLaunch wrong_file = Launch({{kDatabaseFileVariable, "absent.ndb"}});
  const Case cases[] = {
      {"stray option", bogus, {Err("", "bad_options", "unknown worker option")}, 2},
      {"--certs without a value", certs_last, {Err("", "bad_options", "--certs requires a path")}, 2},
      {"empty --database", empty_db, {Err("", "bad_options", "--database requires a path")}, 2},
      {"missing database folder", no_db, {Err("", "engine_init", "ClamAV database directory does not exist")}, 3},
      {"missing database file",
       wrong_file,
       {Err("", "engine_init", "ClamAV database directory does not contain absent.ndb")},
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerClient worker(c.launch);
    EXPECT_EQ(worker.ReadAll(), c.frames);
    EXPECT_EQ(worker.Wait(), c.exit_code);
    // Read after Wait, since Stderr blocks until the worker has closed its end.
    EXPECT_EQ(worker.Stderr(), "");
  }
}

// Each pass closes exactly one of the two descriptors. The frame output stays empty even when only
// stdin is missing, and both cases exit with 2.
TEST_F(WorkerE2E, MissingStdinOrStdoutIsReportedOnStderr) {
  for (const bool stdin_missing : {true, false}) {
    SCOPED_TRACE(stdin_missing ? "stdin closed" : "stdout closed");
    WorkerLaunch launch = Launch();
    launch.close_stdin = stdin_missing;
    launch.close_stdout = !stdin_missing;
    WorkerClient worker(launch);
    EXPECT_TRUE(worker.ReadAll().empty());
    EXPECT_EQ(worker.Wait(), 2);
    EXPECT_EQ(worker.Stderr(), "Sarnovel native virus worker requires redirected stdin/stdout pipes.\n");
  }
}

// Builds a frame by hand, not with EncodeFrame, so that length, count and body can contradict each
// other. An honest length counts major, type and the two count bytes plus the body: a body of 6
// bytes needs 10.
std::vector<uint8_t> Frame(uint32_t length, uint8_t major, uint8_t type, uint16_t count, std::vector<uint8_t> body,
                           const char* magic = "SNV1") {
  std::vector<uint8_t> b(magic, magic + 4);
  // Little-endian, lowest byte first: 1048577 is 0x100001 and becomes 01 00 10 00.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(length >> (8 * i)));
  b.insert(b.end(), {major, type, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)});
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// Every malformed input gets exactly one protocol_error and exit 5, with the input left open
// where the worker can tell without more bytes, and closed where it has to wait for them.
TEST_F(WorkerE2E, MalformedInputEndsWithOneProtocolError) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool close_input;
    const char* error;
  };
  // Read as a little-endian field length this is 0x00040001, or 262145, one byte more than 256
  // KiB. The frame length of 8 is honest, so only the field length is at fault.
  const std::vector<uint8_t> oversized_field = {0x01, 0x00, 0x04, 0x00};
  // Each entry breaks one rule and keeps the rest valid, so the expected text names one check.
  // "field length lies" claims 9 bytes where 2 follow; "trailing bytes" has a payload of 10, of
  // which the count takes 2, major and type 2, and the field 5, leaving one over. C0 80 is an
  // overlong form of NUL, which UTF-8 forbids. The last entry sends nothing: closing the input
  // without a Shutdown counts as an error too.
  const Case cases[] = {
      {"bad magic", Frame(4, 1, 4, 0, {}, "SNV0"), false, "bad frame magic"},
      {"length above the limit", Frame(1048577, 1, 4, 0, {}), false, "payload exceeds limit"},
      {"length too short", Frame(2, 1, 4, 0, {}), false, "payload is too short"},
      {"length longer than the data", Frame(40, 1, 4, 0, {}), true, "input closed"},
      {"field length lies", Frame(10, 1, 3, 1, {9, 0, 0, 0, 'a', 'b'}), false, "truncated field body"},
      {"too many fields", Frame(4, 1, 2, 300, {}), false, "too many fields"},
      {"oversized field", Frame(8, 1, 3, 1, oversized_field), false, "field exceeds limit"},
      {"invalid UTF-8", Frame(10, 1, 3, 1, {2, 0, 0, 0, 0xC0, 0x80}), false, "field is not valid NUL-free UTF-8"},
      {"unknown type", Frame(4, 1, 9, 0, {}), false, "unknown message type"},
      {"protocol major 2", Frame(4, 2, 4, 0, {}), false, "unsupported protocol major"},
      {"trailing bytes", Frame(10, 1, 3, 1, {1, 0, 0, 0, 'a', 0}), false, "payload has trailing bytes"},
      {"StartScan without root", Frame(9, 1, 2, 1, {1, 0, 0, 0, 'a'}), false,
       "start scan requires a request id and at least one root"},
      {"input closed after Ready", {}, true, "input closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerClient worker(Launch());
    ExpectReady(worker);
    worker.SendBytes(c.bytes);
    if (c.close_input) worker.CloseInput();
    // Where the input is still open, the end of the output shows that the worker gave up by itself
    // and did not wait for more bytes.
    EXPECT_EQ(worker.ReadAll(), (std::vector<Message>{Err("", "protocol_error", c.error)}));
    EXPECT_EQ(worker.Wait(), 5);
  }
}

// The worker may receive both frames in a single read. If it dropped the bytes after the first,
// the Shutdown would be lost and it would go on waiting for input.
TEST_F(WorkerE2E, TwoFramesInOneWriteAreBothHandled) {
  WorkerClient worker(Launch());
  ExpectReady(worker);
  auto bytes = EncodeFrame(Message(MessageType::kCancel, {"q"}));
  const auto shutdown = EncodeFrame(Message(MessageType::kShutdown, {}));
  bytes.insert(bytes.end(), shutdown.begin(), shutdown.end());
  worker.SendBytes(bytes);
  EXPECT_EQ(worker.ReadAll(), (std::vector<Message>{Err("q", "not_active", "request is not the active virus scan")}));
  EXPECT_EQ(worker.Wait(), 0);
}

TEST_F(WorkerE2E, OutputReaderGoneEndsWithZero) {
  WorkerClient worker(Launch());
  ExpectReady(worker);
  // With the only read end closed, the worker's next write fails. The expected 0 also shows that
  // it ended normally: death by a signal would make Wait return -1.
  worker.CloseOutputReader();
  // The answer to this cannot be written; the worker notices before its next read.
  worker.Send(Message(MessageType::kReady, {"1", "", "", "0"}));
  EXPECT_EQ(worker.Wait(), 0);
}

// The scan's frames are written by the scan thread while the main thread waits for input that
// never comes: the first failed write still ends the worker.
TEST_F(WorkerE2E, OutputReaderGoneDuringAScanEndsWithZeroWhileInputStaysOpen) {
  const auto tree = dir_ / "tree";
  std::filesystem::create_directories(tree);
  for (int i = 0; i < 5; ++i) WriteFile(tree / ("f" + std::to_string(i)), "x");
  WorkerClient worker(Launch());
  ExpectReady(worker);
  worker.CloseOutputReader();
  // Our end of the input stays open until the client is destroyed, so end of input cannot be what
  // stops the worker here.
  worker.Send(Message(MessageType::kStartScan, {"r", tree.string()}));
  EXPECT_EQ(worker.Wait(), 0);
}

// Nothing the scan did not read is counted clean in silence: a file over the size limit, a root
// that is a FIFO, and a folder the worker cannot open each give one scan_file_error naming it.
TEST_F(WorkerE2E, WhatTheScanCannotReadIsReported) {
  // The worker running as nobody has to pass through this folder to reach its database and the
  // tree.
  std::filesystem::permissions(dir_, std::filesystem::perms(0755));
  const auto tree = dir_ / "tree";
  std::filesystem::create_directories(tree / "closed");
  WriteFile(tree / "small.txt", "fine");
  WriteFile(tree / "closed" / "hidden.bin", "hidden");
  const std::string big = (tree / "big.bin").string();
  WriteFile(big, std::string("head ") + kThreatMarker);
  // Extends the file to 40 MiB (41943040 bytes) without writing the rest. The marker stays at the
  // start, so a worker that scanned the file after all would report a threat, which the loop below
  // rules out.
  ASSERT_EQ(::truncate(big.c_str(), 40 << 20), 0);
  // Placed beside the tree, not in it, so only the case that names it as a root meets it.
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ::chmod((tree / "closed").c_str(), 0);
  for (const auto& p : {dir_ / "database", dir_ / "certs", tree})
    std::filesystem::permissions(p, std::filesystem::perms(0755));

  const std::string limit_text = std::string(": ") + ClamAvEngine::kOverSizeLimitText;
  // The scanned count includes the oversized file although it is reported as an error. As root it
  // covers small.txt, big.bin and hidden.bin, since mode 0 does not stop root, and leaves out the
  // FIFO: 3. As nobody the closed folder hides hidden.bin: 2. Both cases need the test program
  // itself to run as root.
  const struct {
    const char* name;
    bool as_nobody;
    std::vector<std::string> roots;
    std::multiset<std::string> errors;  // "code text", each from request "r"
    std::string scanned;
  } cases[] = {
      {"as root",
       false,
       {tree.string(), fifo},
       {"scan_file_error " + big + limit_text, "scan_file_error " + fifo + ": not a regular file or folder"},
       "3"},
      {"as nobody",
       true,
       {tree.string()},
       {"scan_file_error " + big + limit_text,
        "scan_file_error " + (tree / "closed").string() + ": FindFirstFileW failed: 5"},
       "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerLaunch launch = Launch();
    launch.as_nobody = c.as_nobody;
    WorkerClient worker(launch);
    ExpectReady(worker);
    std::vector<std::string> fields = {"r"};
    fields.insert(fields.end(), c.roots.begin(), c.roots.end());
    worker.Send(Message(MessageType::kStartScan, fields));
    std::vector<Message> seen;
    const auto complete = worker.ReadUntil(MessageType::kComplete, &seen);
    ASSERT_TRUE(complete);
    // A multiset keeps duplicates, so a problem reported twice fails the comparison.
    std::multiset<std::string> errors;
    for (const auto& m : seen) {
      if (m.Type() == MessageType::kError) {
        EXPECT_EQ(m.fields[0], "r");
        errors.insert(m.fields[1] + " " + m.fields[2]);
      }
      EXPECT_NE(m.Type(), MessageType::kThreat);
    }
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(complete->fields[1], c.scanned);
    EXPECT_EQ(complete->fields[2], "0");
    worker.Send(Message(MessageType::kShutdown, {}));
    EXPECT_EQ(worker.Wait(), 0);
  }
}

}  // namespace
}  // namespace sarnovel::virus::testing
