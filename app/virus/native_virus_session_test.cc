/*
 * Drives NativeVirusSession against real child processes: the built worker, the same worker with
 * its scans held, and small shell scripts that misbehave in the handshake. Each test makes a
 * temporary tree with a database and files to scan, brings a session to Ready, and records the
 * updates its callbacks receive through a UI harness. Some tests also hand messages straight to
 * the session, signal the worker by pid, or change the tree between scan and removal. The removal
 * tests then check both the published record and what is left on disk.
 */
#include "app/virus/native_virus_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/sessions/testing/session_test_support.h"
#include "platform/testing/temp_tree.h"
#include "platform/testing/utf16.h"
#include "platform/text/utf.h"
#include "virus_worker/protocol/frame_codec.h"
#include "virus_worker/test/test_database.h"

namespace sarnovel::virus {
namespace {

using sessions::testing::Recorder;
using sessions::testing::UiHarness;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using platform::testing::U16;
using platform::testing::U8;

class DatabaseEnvironment : public ::testing::Environment {
 public:
  // Before any session (and any thread) starts: the worker loads the test database.
  void SetUp() override { ::setenv("SARNOVEL_VIRUS_DB_FILE", testing::kDatabaseFile, 1); }
};
// Registered during static initialisation, so SetUp runs before the first test. GoogleTest takes
// ownership of the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DatabaseEnvironment);

// The pid of this process's running worker child, or -1.
pid_t WorkerPid() {
  DIR* proc = ::opendir("/proc");
  pid_t found = -1;
  while (dirent* e = ::readdir(proc)) {
    // Names such as "self" give 0 and are skipped; what remains are process folders.
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The process name stands in parentheses and may itself contain one, so the fields are counted
    // from the last. The kernel keeps 15 characters of the name, which is why the text searched
    // for ends in "VirusW".
    const size_t close = line.rfind(')');
    if (close == std::string::npos || line.find("(Sarnovel.VirusW") == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    // After the name come the state and the parent's pid: "12 (Sarnovel.VirusW) S 7 ..." gives 'S'
    // and 7. A zombie has already ended and only awaits its parent, so it does not count as
    // running.
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid() && state != 'Z') {
      found = pid;
    }
  }
  ::closedir(proc);
  return found;
}

// The worker pid once a stopping worker had time to end: a failure is reported before the
// worker's end is waited for.
pid_t WorkerPidOnceSettled() {
  // Polls for up to 10 s and returns -1 as soon as no worker is found; otherwise the pid that is
  // still there.
  const auto end = Clock::now() + std::chrono::seconds(10);
  pid_t pid = WorkerPid();
  while (pid != -1 && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid = WorkerPid();
  }
  return pid;
}

// A process is gone when its stat file cannot be read, and counts as gone when it is a zombie:
// killed, but not yet collected by its parent.
bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  return line.find(") Z") == std::string::npos;
}

// Gives up silently after 10 s, so callers check Alive afterwards.
void WaitGone(pid_t pid) {
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (Alive(pid) && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Fixture with a fresh temporary tree per test: the test database, a bin folder for scripts and a
// scan folder. Sessions are locals of the tests, so they end before the harness whose poster and
// wake they were given.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteTestDatabase(dir_);
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "scan");
  }
  NativeVirusWorkerConfig Config(const std::string& worker = VIRUS_WORKER_PROGRAM) {
    NativeVirusWorkerConfig c;
    c.workerExecutable = U16(worker);
    c.databaseDir = U16((dir_ / "database").string());
    c.certsDir = U16((dir_ / "certs").string());
    // Long enough for a real worker to load its database on a busy machine; the row that tests the
    // timeout lowers it to 300.
    c.readyTimeoutMs = 60000;
    c.shutdownWaitMs = 2000;
    return c;
  }
  // A program that runs `body` as /bin/sh with the worker's arguments.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = (dir_ / "bin" / name).string();
    testing::WriteFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }
  // The real worker with every scan held at its start for up to 5 s.
  std::string HeldWorker() {
    // With exec the worker replaces the shell and keeps its pid, so a signal sent to the child
    // hits the worker itself, and WorkerPid finds it by name. The quoted "$@" passes the session's
    // arguments on unchanged.
    return Script("held", std::string("SARNOVEL_SCAN_HOLD_MS=5000 exec ") + VIRUS_WORKER_PROGRAM + " \"$@\"");
  }
  std::unique_ptr<NativeVirusSession> MakeSession(NativeVirusWorkerConfig config,
                                                  std::shared_ptr<INativeVirusFileRemover> remover = nullptr) {
    // Without a remover of its own, a test deletes through the real one.
    if (!remover) remover = MakeNativeVirusFileRemover();
    return std::make_unique<NativeVirusSession>(ui_.Poster(), std::move(config), ui_.Wake(), std::move(remover));
  }
  // The three states in which a scan can end; Scanning and Ready are not among them.
  static bool IsFinal(const NativeVirusUpdate& u) {
    return u.state == NativeVirusState::Completed || u.state == NativeVirusState::Cancelled ||
           u.state == NativeVirusState::Failed;
  }
  // Waits for the first state after Initializing rather than for Ready, so that a failed start
  // shows its message at once instead of running into the wait's limit. A failed ASSERT leaves
  // only this helper; the calling test goes on.
  void StartReady(NativeVirusSession& session) {
    Recorder<NativeVirusUpdate> engine;
    ASSERT_TRUE(session.StartEngine(engine.Callback()));
    ASSERT_TRUE(engine.WaitFor([](const NativeVirusUpdate& u) { return u.state != NativeVirusState::Initializing; }));
    ASSERT_EQ(engine.updates().back().state, NativeVirusState::Ready) << U8(engine.updates().back().errorMessage);
  }
  // Returns a value, so it uses EXPECT: ASSERT works only in functions returning void. The flush
  // comes before the last update is read.
  NativeVirusUpdate ScanToEnd(NativeVirusSession& session, const std::vector<std::string>& roots,
                              Recorder<NativeVirusUpdate>& recorder) {
    std::vector<std::u16string> wide;
    for (const auto& r : roots) wide.push_back(U16(r));
    EXPECT_TRUE(session.StartScan(wide, recorder.Callback()));
    EXPECT_TRUE(recorder.WaitFor(IsFinal));
    ui_.Flush();
    return recorder.updates().back();
  }
  // The relative path is part of the content, so files at different paths differ in content.
  // Missing parent folders are created.
  std::string Infected(const std::string& rel) {
    const fs::path p = dir_ / "scan" / rel;
    fs::create_directories(p.parent_path());
    testing::WriteFile(p, std::string("infected ") + testing::kThreatMarker + " " + rel);
    return p.string();
  }

  platform::testing::TempTree tree_;

  // Declared after tree_, because it is initialised from that tree's root.
  const std::filesystem::path dir_{tree_.root()};
  UiHarness ui_;
};

// Follows one session through start, a full scan and a second scan. 300 clean files and one
// infected file give the 301 scanned files expected below.
TEST_F(SessionTest, EngineScanThreatsAndTheNextScan) {
  for (int i = 0; i < 300; ++i) testing::WriteFile(dir_ / "scan" / ("clean" + std::to_string(i) + ".txt"), "clean");
  const std::string bad = Infected("sub/bad.bin");
  auto session = MakeSession(Config());
  Recorder<NativeVirusUpdate> engine;
  ASSERT_TRUE(session->StartEngine(engine.Callback()));
  // The first start is still in its handshake, so the session is neither ready nor free to start.
  // The call is refused before a notification state is made, and its callback must stay silent.
  EXPECT_FALSE(session->StartEngine([](const NativeVirusUpdate&) { ADD_FAILURE() << "refused callback ran"; }));
  ASSERT_TRUE(engine.WaitFor([](const NativeVirusUpdate& u) { return u.state == NativeVirusState::Ready; }));
  ui_.Flush();
  EXPECT_EQ(engine.updates().front().state, NativeVirusState::Initializing);
  EXPECT_TRUE(session->IsReady());
  Recorder<NativeVirusUpdate> again;
  // On a ready session StartEngine starts nothing: it returns true and publishes the current
  // record to the new callback.
  EXPECT_TRUE(session->StartEngine(again.Callback()));
  ASSERT_TRUE(again.WaitFor([](const NativeVirusUpdate& u) { return u.state == NativeVirusState::Ready; }));

  Recorder<NativeVirusUpdate> scan;
  const NativeVirusUpdate last = ScanToEnd(*session, {(dir_ / "scan").string()}, scan);
  EXPECT_EQ(last.state, NativeVirusState::Completed);
  EXPECT_EQ(last.scannedFiles, 301u);
  EXPECT_EQ(last.threatCount, 1u);
  EXPECT_EQ(last.notScannedCount, 0u);
  EXPECT_EQ(last.errorCode, u"");
  EXPECT_EQ(scan.updates().front().state, NativeVirusState::Scanning);
  // One update for each of the 301 files would break this bound.
  EXPECT_LT(scan.updates().size(), 100u) << "progress is coalesced";
  const std::vector<NativeVirusThreat> threats = session->GetThreats();
  ASSERT_EQ(threats.size(), 1u);
  EXPECT_EQ(U8(threats[0].path), bad);
  EXPECT_EQ(threats[0].fileName, u"bad.bin");
  EXPECT_EQ(U8(threats[0].threatName), testing::kThreatNameReported);
  EXPECT_EQ(threats[0].sizeBytes, fs::file_size(bad));
  struct stat st {};
  ASSERT_EQ(::lstat(bad.c_str(), &st), 0);
  // Compared with a fresh lstat, because a removal later relies on this identity to recognise the
  // file.
  EXPECT_EQ(threats[0].file, ThreatFileOf(st)) << "the file the worker read";
  EXPECT_EQ(threats[0].index, 0u);
  EXPECT_FALSE(threats[0].removed);

  // The second scan is request "2": late frames of "1" change nothing.
  Recorder<NativeVirusUpdate> second;
  // This root holds a single file, so the figures 999 and 9 in the late frame could not be
  // mistaken for its own result.
  ASSERT_TRUE(session->StartScan({U16((dir_ / "scan/sub").string())}, second.Callback()));
  session->HandleWorkerMessage(Message(MessageType::kThreat, {"1", "/late/file", "Late", "1", "2", "3", "4"}));
  session->HandleWorkerMessage(Message(MessageType::kComplete, {"1", "999", "9", "1", "0"}));
  ASSERT_TRUE(second.WaitFor(IsFinal));
  ui_.Flush();
  EXPECT_EQ(second.updates().back().state, NativeVirusState::Completed);
  EXPECT_EQ(second.updates().back().scannedFiles, 1u);
  // Still one threat: the late frame added none, and the first scan's entry was replaced instead
  // of kept beside the new one.
  ASSERT_EQ(session->GetThreats().size(), 1u);
  EXPECT_EQ(U8(session->GetThreats()[0].path), bad);
}

// A root that does not exist still ends Completed, but with an error code and a count of 1. The
// second half checks that errors add up during a scan and survive its cancellation.
TEST_F(SessionTest, NotScannedIsNeverClean) {
  auto session = MakeSession(Config(HeldWorker()));
  StartReady(*session);
  Recorder<NativeVirusUpdate> missing;
  const NativeVirusUpdate last = ScanToEnd(*session, {(dir_ / "no-such-folder").string()}, missing);
  EXPECT_EQ(last.state, NativeVirusState::Completed);
  EXPECT_EQ(last.errorCode, u"walk_error");
  EXPECT_EQ(last.notScannedCount, 1u);

  Recorder<NativeVirusUpdate> held;
  ASSERT_TRUE(session->StartScan({U16((dir_ / "scan").string())}, held.Callback()));
  // The request id is "2", since the missing root was scan "1". The worker holds the scan at its
  // start, which leaves it active while these errors are handed in.
  session->HandleWorkerMessage(Message(MessageType::kError, {"2", "scan_file_error", "cannot read /x"}));
  session->HandleWorkerMessage(Message(MessageType::kError, {"2", "scan_file_error", "cannot read /y"}));
  ASSERT_TRUE(held.WaitFor([](const NativeVirusUpdate& u) { return u.notScannedCount == 2; }));
  // An unreadable file is counted but does not end the scan.
  EXPECT_TRUE(session->IsScanning());
  session->CancelScan();
  ASSERT_TRUE(held.WaitFor(IsFinal));
  ui_.Flush();
  EXPECT_EQ(held.updates().back().state, NativeVirusState::Cancelled);
  EXPECT_EQ(held.updates().back().notScannedCount, 2u);
}

// The two ways a worker can be lost take different paths. SIGKILL closes its output, which the
// reader passes to FailTransport; SIGSTOP leaves the output open but silent, which
// CheckScanDeadlines notices after 500 ms. The first row's limit of 300 s keeps the silence check
// out of its result.
TEST_F(SessionTest, WorkerFailuresEndTheScanFailed) {
  struct Row {
    const char* name;
    uint64_t stall_ms;
    int signal;
    std::string message;
  } rows[] = {
      {"killed during a scan", 300000, SIGKILL, "native virus worker output closed"},
      {"stopped during a scan", 500, SIGSTOP, "native virus worker stopped responding"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    NativeVirusWorkerConfig config = Config(HeldWorker());
    config.stallTimeoutMs = row.stall_ms;
    auto session = MakeSession(config);
    StartReady(*session);
    // Taken before the scan: with a short stall limit, a loaded machine can let the session stop
    // the silent worker before a look through /proc after the start would find it.
    const pid_t worker = WorkerPid();
    ASSERT_GT(worker, 0);
    Recorder<NativeVirusUpdate> scan;
    ASSERT_TRUE(session->StartScan({U16((dir_ / "scan").string())}, scan.Callback()));
    ::kill(worker, row.signal);
    ASSERT_TRUE(scan.WaitFor(IsFinal));
    ui_.Flush();
    const NativeVirusUpdate last = scan.updates().back();
    EXPECT_EQ(last.state, NativeVirusState::Failed);
    EXPECT_EQ(last.errorCode, u"worker_transport_failed");
    EXPECT_EQ(U8(last.errorMessage), row.message);
    // The final update can arrive before the killed process has ended, so its end is waited for.
    WaitGone(worker);
    EXPECT_FALSE(Alive(worker)) << "a silent worker is stopped";
    EXPECT_FALSE(session->IsReady());
    // The next StartEngine brings a new worker.
    StartReady(*session);
  }
}

// A stopped worker cannot answer the cancel, so the test lasts the 10 s of kCancelAnswerMs before
// the worker is killed. It relies on a default stall limit above that: a shorter one would end the
// scan as Failed first.
TEST_F(SessionTest, AStoppedWorkerAfterCancelIsKilledAndTheScanCancelled) {
  auto session = MakeSession(Config(HeldWorker()));
  StartReady(*session);
  Recorder<NativeVirusUpdate> scan;
  ASSERT_TRUE(session->StartScan({U16((dir_ / "scan").string())}, scan.Callback()));
  const pid_t worker = WorkerPid();
  ASSERT_GT(worker, 0);
  ::kill(worker, SIGSTOP);
  session->CancelScan();
  ASSERT_TRUE(scan.WaitFor(IsFinal));
  ui_.Flush();
  EXPECT_EQ(scan.updates().back().state, NativeVirusState::Cancelled)
      << U8(scan.updates().back().errorCode) << ": " << U8(scan.updates().back().errorMessage);
  WaitGone(worker);
  EXPECT_FALSE(Alive(worker));
}

// An answered cancel ends the scan well before the 5 s hold and does not cost the worker, so the
// session stays ready.
TEST_F(SessionTest, CancelOfAHeldScan) {
  auto session = MakeSession(Config(HeldWorker()));
  StartReady(*session);
  Recorder<NativeVirusUpdate> scan;
  ASSERT_TRUE(session->StartScan({U16((dir_ / "scan").string())}, scan.Callback()));
  const auto start = Clock::now();
  session->CancelScan();
  ASSERT_TRUE(scan.WaitFor(IsFinal));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(4)) << "ended by the cancel, not by the hold";
  ui_.Flush();
  EXPECT_EQ(scan.updates().back().state, NativeVirusState::Cancelled);
  EXPECT_TRUE(session->IsReady());
}

// Each row breaks the start at another point: the worker's own Error message, the ready timeout,
// output closed before Ready, a Ready with the wrong first field, and a refusal by the transport.
// All must end Failed with a code.
TEST_F(SessionTest, HandshakeFailures) {
  // The first field is "2" where StartWorker accepts only "1"; the rest of the frame is well
  // formed, so this field alone causes the refusal.
  const std::vector<uint8_t> ready2 = EncodeFrame(Message(MessageType::kReady, {"2", "1.4", "/db", "1"}));
  testing::WriteFile(dir_ / "bin/ready2.bin", std::string(ready2.begin(), ready2.end()));
  // An empty database keeps the fixture's own, and an empty message leaves the text unchecked. The
  // code "engine_init" comes from the worker's Error message, the others from the session.
  struct Row {
    const char* name;
    std::string worker;
    std::string database;
    uint64_t ready_timeout_ms;
    std::string code;
    std::string message;
  } rows[] = {
      {"missing database", VIRUS_WORKER_PROGRAM, (dir_ / "no-database").string(), 60000, "engine_init", ""},
      {"never writes", Script("silent", "exec sleep 30"), "", 300, "worker_initialize_failed",
       "native virus worker ready timeout"},
      {"exits at once", Script("quits", "exit 0"), "", 60000, "worker_initialize_failed",
       "native virus worker closed before Ready"},
      {"protocol 2", Script("ready2", "cat '" + (dir_ / "bin/ready2.bin").string() + "'; exec sleep 30"), "", 60000,
       "worker_initialize_failed", "native virus worker sent an incompatible Ready message"},
      {"not absolute", "bin/worker", "", 60000, "worker_initialize_failed", "worker paths must be absolute"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    NativeVirusWorkerConfig config = Config(row.worker);
    if (!row.database.empty()) config.databaseDir = U16(row.database);
    config.readyTimeoutMs = row.ready_timeout_ms;
    // The sleeping scripts do not react to a shutdown request, so each stop waits this long before
    // it kills.
    config.shutdownWaitMs = 200;
    auto session = MakeSession(config);
    Recorder<NativeVirusUpdate> engine;
    ASSERT_TRUE(session->StartEngine(engine.Callback()));
    ASSERT_TRUE(engine.WaitFor([](const NativeVirusUpdate& u) { return u.state == NativeVirusState::Failed; }));
    ui_.Flush();
    const NativeVirusUpdate last = engine.updates().back();
    EXPECT_EQ(U8(last.errorCode), row.code);
    if (!row.message.empty()) {
      EXPECT_EQ(U8(last.errorMessage), row.message);
    }
    EXPECT_FALSE(session->IsReady());
    // A failed start leaves ready unset, so a scan must be refused.
    EXPECT_FALSE(session->StartScan({U16((dir_ / "scan").string())}, [](const NativeVirusUpdate&) {}));
    EXPECT_EQ(WorkerPidOnceSettled(), -1) << "the failed worker is stopped";
  }
}

TEST_F(SessionTest, AWorkerThatSentAnInvalidMessageIsReplacedByTheNextStart) {
  // A valid Ready frame, replayed by a script that then sleeps: the handshake succeeds, and the
  // output stays open with nothing more to read.
  const std::vector<uint8_t> ready = EncodeFrame(Message(MessageType::kReady, {"1", "1.4", "/db", "1"}));
  testing::WriteFile(dir_ / "bin/ready.bin", std::string(ready.begin(), ready.end()));
  // The worker is started from its judged descriptor: a script's $0 names that, not its folder.
  NativeVirusWorkerConfig config =
      Config(Script("invalid", "cat '" + (dir_ / "bin/ready.bin").string() + "'; exec sleep 600"));
  // The sleeping script ignores the shutdown request, so the next start waits 200 ms for it and
  // then kills it.
  config.shutdownWaitMs = 200;
  auto session = MakeSession(config);
  StartReady(*session);
  // The codec refuses such a message before the reader sees it, so it is handed in directly,
  // as the reader would.
  session->HandleWorkerMessage(Message(MessageType::kProgress, {"1", "abc", "/x"}));
  ASSERT_FALSE(session->IsReady()) << "an invalid message costs the worker";
  const pid_t first = WorkerPid();
  // The old reader still reads the sleeping worker; the new start stops that worker first.
  const auto start = Clock::now();
  StartReady(*session);
  // The script sleeps for 600 s. A start that joined the old reader before stopping its worker
  // would wait for that and miss this bound by far.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
  WaitGone(first);
  EXPECT_FALSE(Alive(first));
}

// The stopped worker cannot follow the shutdown request, so Shutdown must reach its kill after 400
// ms. The configured 2000 ms does not apply here, because Shutdown passes its own wait.
TEST_F(SessionTest, ShutdownDuringAScanPublishesNothingAndKillsAStoppedWorker) {
  auto session = MakeSession(Config(HeldWorker()));
  StartReady(*session);
  Recorder<NativeVirusUpdate> scan;
  ASSERT_TRUE(session->StartScan({U16((dir_ / "scan").string())}, scan.Callback()));
  const pid_t worker = WorkerPid();
  ASSERT_GT(worker, 0);
  ::kill(worker, SIGSTOP);
  ui_.Flush();
  // Counted after a flush, so that updates already queued are not taken for later ones.
  const size_t before = scan.updates().size();
  const auto start = Clock::now();
  session->Shutdown();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  WaitGone(worker);  // killed: its end is the kernel's, a moment after
  EXPECT_FALSE(Alive(worker));
  // Shutdown joined every thread that posts: what it let through is queued by now.
  const uint64_t posts = ui_.posts();
  ui_.Flush();
  EXPECT_EQ(scan.updates().size(), before);
  EXPECT_EQ(ui_.posts(), posts) << "a post after Shutdown returned";
  // The repeated call finds stopping set and returns. That flag also refuses the start below, and
  // SuspendForUpdate answers false because this was a plain shutdown.
  session->Shutdown();
  EXPECT_FALSE(session->SuspendForUpdate());
  EXPECT_FALSE(session->StartEngine([](const NativeVirusUpdate&) {}));
}

// Walks the one path by which a session works again after stopping: suspend, reconfigure, start.
// It also checks that each step is refused out of turn.
TEST_F(SessionTest, SuspendReconfigureAndAnotherDatabase) {
  auto session = MakeSession(Config(HeldWorker()));
  // A session that was never suspended must keep its configuration.
  EXPECT_FALSE(session->Reconfigure(Config()));
  StartReady(*session);
  Recorder<NativeVirusUpdate> scan;
  ASSERT_TRUE(session->StartScan({U16((dir_ / "scan").string())}, scan.Callback()));
  EXPECT_FALSE(session->SuspendForUpdate()) << "not during a scan";
  session->CancelScan();
  ASSERT_TRUE(scan.WaitFor(IsFinal));
  EXPECT_TRUE(session->SuspendForUpdate());
  // The second call stops nothing; it reports that the session is already suspended.
  EXPECT_TRUE(session->SuspendForUpdate());
  EXPECT_FALSE(session->IsReady());
  // A second database, in another folder, that also knows a second signature.
  platform::testing::TempTree other_tree;
  const std::filesystem::path other{other_tree.root()};
  testing::WriteTestDatabase(other, {testing::NdbLine("Sarnovel.Second", "SECOND-SIGNATURE-2b9c")});
  NativeVirusWorkerConfig config = Config();
  config.databaseDir = U16((other / "database").string());
  ASSERT_TRUE(session->Reconfigure(config));
  // Reconfigure replaces the record with a fresh one and starts no worker, so the state is Idle
  // until StartEngine.
  EXPECT_EQ(session->GetStatus().state, NativeVirusState::Idle);
  StartReady(*session);
  testing::WriteFile(dir_ / "scan/second.txt", "x SECOND-SIGNATURE-2b9c x");
  Recorder<NativeVirusUpdate> rescan;
  const NativeVirusUpdate last = ScanToEnd(*session, {(dir_ / "scan").string()}, rescan);
  EXPECT_EQ(last.state, NativeVirusState::Completed);
  // The file carries just the second signature, so finding it shows that the new worker loaded the
  // new database.
  ASSERT_EQ(session->GetThreats().size(), 1u);
  EXPECT_EQ(session->GetThreats()[0].fileName, u"second.txt");
}

// Removal -----------------------------------------------------------------------------------

class RemovalTest : public SessionTest {
 protected:
  // Waits until the record is neither Idle nor Running, then joins the removal thread. The caller
  // can therefore look at the disk or start another removal with no earlier one still at work.
  NativeVirusCleanUpdate RemoveToEnd(NativeVirusSession& session, std::vector<uint64_t> indexes) {
    Recorder<NativeVirusCleanUpdate> clean;
    EXPECT_TRUE(session.RemoveThreats(std::move(indexes), clean.Callback()));
    EXPECT_TRUE(clean.WaitFor([](const NativeVirusCleanUpdate& u) {
      return u.state != NativeVirusCleanState::Running && u.state != NativeVirusCleanState::Idle;
    }));
    session.JoinClean();
    ui_.Flush();
    return clean.updates().back();
  }
};

TEST_F(RemovalTest, RemovesWhatTheScanFoundOnce) {
  const std::string a = Infected("a.bin"), b = Infected("b.bin"), c = Infected("c.bin");
  auto session = MakeSession(Config());
  StartReady(*session);
  Recorder<NativeVirusUpdate> scan;
  ASSERT_EQ(ScanToEnd(*session, {(dir_ / "scan").string()}, scan).threatCount, 3u);
  const std::vector<NativeVirusThreat> threats = session->GetThreats();
  Recorder<NativeVirusCleanUpdate> refused;
  // There are three threats, so index 7 does not exist. The valid index 0 beside it must not be
  // acted on either, which the next check confirms.
  EXPECT_FALSE(session->RemoveThreats({0, 7}, refused.Callback())) << "an unknown index refuses all";
  EXPECT_TRUE(fs::exists(a));

  // Index 2 is given twice but counts once: the total is 2 and its size is added once.
  const NativeVirusCleanUpdate done = RemoveToEnd(*session, {2, 2, 0});
  EXPECT_EQ(done.state, NativeVirusCleanState::Completed);
  EXPECT_EQ(done.total, 2u);
  EXPECT_EQ(done.removed, 2u);
  EXPECT_EQ(done.removedBytes, threats[2].sizeBytes + threats[0].sizeBytes);
  EXPECT_FALSE(fs::exists(U8(threats[2].path)));
  EXPECT_FALSE(fs::exists(U8(threats[0].path)));
  EXPECT_TRUE(fs::exists(U8(threats[1].path)));
  EXPECT_FALSE(session->RemoveThreats({0, 2}, refused.Callback())) << "already removed";

  // The user deleted it already: counted as removed.
  fs::remove(U8(threats[1].path));
  // The file is gone, which is what the removal was for, so it counts as removed and its size from
  // the scan is added.
  const NativeVirusCleanUpdate vanished = RemoveToEnd(*session, {1});
  EXPECT_EQ(vanished.state, NativeVirusCleanState::Completed);
  EXPECT_EQ(vanished.removed, 1u);
  EXPECT_EQ(vanished.removedBytes, threats[1].sizeBytes);
  // Both refused calls were given this recorder, and neither may have run its callback.
  EXPECT_TRUE(refused.updates().empty());
  (void)b;
  (void)c;
}

// Removals that must fail without touching a file they were not meant for, with one ordinary
// removal among them to show that the linked root itself is no obstacle.
TEST_F(RemovalTest, RefusedAndFailedRemovals) {
  Infected("root/keep/x.bin");
  Infected("root/swap/y.bin");
  Infected("root/locked/z.bin");
  Infected("root/race/v.bin");
  testing::WriteFile(dir_ / "scan/root/race/v.clean", "clean");
  const std::string outside = Infected("outside/o.bin");
  fs::create_directory_symlink(dir_ / "scan", dir_ / "linked-scan");
  // Stands in for the remover's stat call. It reports EACCES for z.bin, and for v.bin it returns
  // the infected file's data although the names have been exchanged by then.
  auto remover = MakeNativeVirusFileRemover([](int dirfd, const char* name, struct stat* st) {
    if (std::string(name) == "z.bin") {
      errno = EACCES;
      return -1;
    }
    const int rc = ::fstatat(dirfd, name, st, AT_SYMLINK_NOFOLLOW);
    // Another account exchanges the names once the threat was checked, before its unlink.
    if (std::string(name) == "v.bin") {
      // RENAME_EXCHANGE swaps both names in one step, so there is no moment at which either is
      // missing. The result in rc was taken before the swap.
      EXPECT_EQ(::renameat2(dirfd, "v.bin", dirfd, "v.clean", RENAME_EXCHANGE), 0);
    }
    return rc;
  });
  auto session = MakeSession(Config(), remover);
  StartReady(*session);
  Recorder<NativeVirusUpdate> scan;
  // The root is given through a linked folder: the worker resolves it, and so does the check
  // before a removal.
  ASSERT_EQ(ScanToEnd(*session, {(dir_ / "linked-scan/root").string()}, scan).threatCount, 4u);
  std::vector<NativeVirusThreat> threats = session->GetThreats();
  // Looks a threat up by file name, so the test does not depend on the order of the scan. The
  // index 999 belongs to no threat, so a missing name makes the removal be refused.
  auto index_of = [&](const std::string& name) {
    for (const auto& t : threats) {
      if (U8(t.fileName) == name) return t.index;
    }
    return uint64_t{999};
  };
  // The threat is swapped for a link to a file outside the scan.
  const std::string swapped = (dir_ / "scan/root/swap/y.bin").string();
  // The link points to an infected file outside the scanned root, so following it would delete a
  // file the scan never covered.
  fs::remove(swapped);
  fs::create_symlink(outside, swapped);

  struct Row {
    const char* name;
    std::string file;
    bool removed;
    std::string kept;  // a file that must still exist
  } rows[] = {
      {"inside a root given through a link", "x.bin", true, ""},
      {"swapped for a link", "y.bin", false, outside},
      {"folder cannot be examined", "z.bin", false, (dir_ / "scan/root/locked/z.bin").string()},
      {"its name given to a clean file between the check and the unlink", "v.bin", false,
       (dir_ / "scan/root/race/v.clean").string()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const NativeVirusCleanUpdate done = RemoveToEnd(*session, {index_of(row.file)});
    EXPECT_EQ(done.removed, row.removed ? 1u : 0u);
    if (!row.removed) {
      EXPECT_EQ(done.state, NativeVirusCleanState::CompletedWithFailures);
      EXPECT_EQ(done.lastError, u"Failed to delete the threat.");
      // symlink_status looks at the entry itself and does not follow a link.
      EXPECT_TRUE(fs::exists(fs::symlink_status(row.kept)));
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "scan/root/keep/x.bin"));
  // The removal must leave the link in place as well as the file it points to.
  EXPECT_TRUE(fs::is_symlink(swapped));
  EXPECT_NE(platform::testing::TempTree::Read((dir_ / "scan/root/race/v.clean").string()).find("infected"),
            std::string::npos)
      << "the threat is still there, under the clean file's name";
}

// Between the scan and the removal the tree changes under the threats: a threat is removed only
// while the file at its path is still the one the worker read. A clean file put in its place
// (with the threat's size and time, which anyone who can write there can match) stays, and so does
// anything reached through a folder that became a link; each is a failure, never "removed".
TEST_F(RemovalTest, OnlyTheFileTheWorkerReadIsRemoved) {
  // One change made between scan and removal, with its expected result. A null change leaves the
  // tree as the worker saw it.
  struct Row {
    const char* name;
    std::function<void(const fs::path& folder, const fs::path& threat)> change;
    bool removed;
    bool clean_stays;  // a clean file now at the threat's path must still be there
  };
  // A clean file of the threat's size and last-write time, written beside and renamed over `at`.
  auto clean_like = [](const fs::path& threat, const fs::path& at) {
    struct stat st {};
    ASSERT_EQ(::lstat(threat.c_str(), &st), 0);
    // Written under a second name while the threat still exists, so the two files cannot share an
    // inode number. With size and last-write time made equal, that number is what tells them
    // apart.
    const fs::path next = at.string() + ".new";
    testing::WriteFile(next, std::string(static_cast<size_t>(st.st_size), 'c'));
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, next.c_str(), times, 0), 0);
    fs::rename(next, at);
  };
  const Row rows[] = {
      {"a middle folder swapped for a link to a folder that lacks the name",
       [](const fs::path& folder, const fs::path&) {
         // The folder behind the link has no t.bin, so the threat's path leads to nothing. That
         // must not pass for a threat that is already gone: the infected file still exists in the
         // moved folder.
         fs::create_directories(folder.string() + "-empty/inner");
         fs::rename(folder / "inner", folder.string() + "-moved");
         fs::create_directory_symlink(folder.string() + "-empty/inner", folder / "inner");
       },
       false, false},
      {"the folder renamed and replaced",
       [&](const fs::path& folder, const fs::path& threat) {
         // The infected file lives on in the moved folder, while its old path now leads to a clean
         // file of the same size and time.
         fs::rename(folder / "inner", folder.string() + "-moved");
         fs::create_directories(folder / "inner");
         clean_like(folder.string() + "-moved/" + threat.filename().string(), threat);
       },
       false, true},
      {"the file replaced", [&](const fs::path&, const fs::path& threat) { clean_like(threat, threat); }, false, true},
      {"untouched since the scan", nullptr, true, false},
      {"already gone", [](const fs::path&, const fs::path& threat) { fs::remove(threat); }, true, false},
  };
  std::vector<fs::path> paths;
  for (size_t i = 0; i < std::size(rows); ++i) {
    // Each row has its own folder, so its change cannot disturb another row's threat.
    paths.emplace_back(Infected("r" + std::to_string(i) + "/inner/t.bin"));
  }
  auto session = MakeSession(Config());
  StartReady(*session);
  Recorder<NativeVirusUpdate> scan;
  ASSERT_EQ(ScanToEnd(*session, {(dir_ / "scan").string()}, scan).threatCount, std::size(rows));
  const std::vector<NativeVirusThreat> threats = session->GetThreats();
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    // Matched by path, so the rows do not depend on the order in which the scan reported them.
    const auto found = std::find_if(threats.begin(), threats.end(),
                                    [&](const NativeVirusThreat& t) { return U8(t.path) == paths[i].string(); });
    ASSERT_NE(found, threats.end());
    // Two levels up from the threat: for scan/r1/inner/t.bin the change receives scan/r1.
    if (rows[i].change) rows[i].change(paths[i].parent_path().parent_path(), paths[i]);
    const NativeVirusCleanUpdate done = RemoveToEnd(*session, {found->index});
    EXPECT_EQ(done.removed, rows[i].removed ? 1u : 0u);
    EXPECT_EQ(done.failed, rows[i].removed ? 0u : 1u);
    EXPECT_EQ(done.state,
              rows[i].removed ? NativeVirusCleanState::Completed : NativeVirusCleanState::CompletedWithFailures);
    EXPECT_EQ(done.lastError, rows[i].removed ? u"" : u"Failed to delete the threat.");
    if (rows[i].clean_stays) {
      // The replacement consists of the letter c repeated to the threat's size, so equal text
      // shows that it was neither deleted nor altered.
      EXPECT_EQ(platform::testing::TempTree::Read(paths[i].string()), std::string(found->sizeBytes, 'c'));
    }
    if (rows[i].removed) {
      // Asks about the entry itself; a dangling link at the path would still count as present.
      EXPECT_FALSE(fs::exists(fs::symlink_status(paths[i])));
    }
    EXPECT_EQ(session->GetThreats()[found->index].removed, rows[i].removed);
  }
}

// The worker sends a name that is not UTF-8 in its display form (U+FFFD for each foreign byte),
// which names no file: the removal finds the file among the look-alike names by what the worker
// read, in the file's name or a folder's, and deletes that one alone. A clean file whose name is
// the display form itself, or another foreign byte, stays; a threat gone or replaced since the scan
// is a failure, never "gone", and no look-alike is taken for it.
TEST_F(RemovalTest, AThreatWhoseNameIsNotUtf8IsFoundAmongItsLookAlikes) {
  // The UTF-8 bytes of U+FFFD, for files whose real name is the display form.
  constexpr char kFffd[] = "\xEF\xBF\xBD";
  // `count` look-alikes of `before` + one foreign byte + `after`, listed before the threat's 0xFF.
  auto look_alikes = [](const std::string& before, int count, const std::string& after) {
    std::vector<std::string> names;
    // Bytes from 0x80 up are continuation bytes, which are not valid UTF-8 alone: the names differ
    // on disk but share one display form. With a count of 4 they run from 0x80 to 0x83.
    for (int i = 0; i < count; ++i) names.push_back(before + static_cast<char>(0x80 + i) + after);
    return names;
  };
  // Four foreign bytes and the display form itself make the five look-alikes.
  std::vector<std::string> five = look_alikes("v5/v_", 4, ".bin");
  five.push_back(std::string("v5/v_") + kFffd + ".bin");
  const struct {
    const char* name;
    std::string threat;              // below scan/
    std::vector<std::string> clean;  // look-alikes beside it, below scan/
    const char* change;              // "gone" or "replaced" since the scan, or null
    bool removed;
  } rows[] = {
      {"in the file's name", "f/bad\xFF.exe", {std::string("f/bad") + kFffd + ".exe", "f/bad\xFE.exe"}, nullptr, true},
      {"in a folder's name",
       "d\xFE/t.bin",
       {"d\xFD/t.bin", std::string("d") + kFffd + "/t.bin", "d\xFF/t.bin"},
       nullptr,
       true},
      {"in both", "b\xFF/x\xFE.bin", {"b\xFF/x\xFD.bin", std::string("b") + kFffd + "/x\xFE.bin"}, nullptr, true},
      {"gone since the scan", "g/bad\xFF.exe", {std::string("g/bad") + kFffd + ".exe"}, "gone", false},
      {"replaced since the scan", "r/bad\xFF.exe", {std::string("r/bad") + kFffd + ".exe"}, "replaced", false},
      {"among five look-alike files", "v5/v_\xFF.bin", five, nullptr, true},
      {"among twenty look-alike files", "v20/v_\xFF.bin", look_alikes("v20/v_", 20, ".bin"), nullptr, true},
      {"in a folder among four look-alike folders", "d4/d_\xFF/t.bin", look_alikes("d4/d_", 4, "/t.bin"), nullptr,
       true},
      {"in a folder among twenty look-alike folders", "d20/d_\xFF/t.bin", look_alikes("d20/d_", 20, "/t.bin"), nullptr,
       true},
  };
  for (const auto& row : rows) {
    Infected(row.threat);
    for (const std::string& clean : row.clean) tree_.Write("scan/" + clean, "clean");
  }
  auto session = MakeSession(Config());
  StartReady(*session);
  Recorder<NativeVirusUpdate> scan;
  ASSERT_EQ(ScanToEnd(*session, {(dir_ / "scan").string()}, scan).threatCount, std::size(rows));
  const std::vector<NativeVirusThreat> threats = session->GetThreats();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string threat = (dir_ / "scan" / row.threat).string();
    // The session knows the threat by its display form, so the test looks for that, while the
    // checks on disk use the real bytes.
    const std::string shown = platform::Utf8DisplayForm(threat);
    const auto found =
        std::find_if(threats.begin(), threats.end(), [&](const NativeVirusThreat& t) { return U8(t.path) == shown; });
    ASSERT_NE(found, threats.end());
    // Checked before the row's change, while the infected file is still in its place.
    EXPECT_EQ(FindThreatFile(found->path, found->file), U16(threat)) << "named by its own bytes";
    if (row.change != nullptr) {
      // The new file may be given the old inode number again, but its five bytes of text still
      // differ from the threat in size.
      fs::remove(threat);
      if (std::string(row.change) == "replaced") testing::WriteFile(threat, "clean");
    }
    const NativeVirusCleanUpdate done = RemoveToEnd(*session, {found->index});
    EXPECT_EQ(done.removed, row.removed ? 1u : 0u);
    EXPECT_EQ(done.failed, row.removed ? 0u : 1u);
    // Even twenty look-alikes on one level stay within the search bound, so the two failing rows
    // fail for another reason.
    EXPECT_EQ(session->SearchCutOffThreats(), std::vector<uint64_t>{}) << "searched through";
    EXPECT_EQ(session->GetThreats()[found->index].removed, row.removed);
    // Afterwards the threat's own name exists only in the replaced row, where the clean file has
    // to survive.
    EXPECT_EQ(fs::exists(threat), std::string(row.change ? row.change : "") == "replaced");
    for (const std::string& clean : row.clean) {
      EXPECT_EQ(platform::testing::TempTree::Read((dir_ / "scan" / clean).string()), "clean") << clean;
    }
  }
}

// Two levels of look-alike folders multiply: past the bound the search stops. The record tells
// the plain failure; the session names the threat whose search was cut off, until the next
// removal.
TEST_F(RemovalTest, ASearchCutOffAmongLookAlikeFoldersSaysSo) {
  // Foreign bytes in two nested folders: each look-alike of the first has to be searched for
  // look-alikes of the second.
  const std::string threat = Infected("c/a_\xFF/b_\xFF/t.bin");
  // Ten look-alike folders listed before the threat's, each holding ten look-alikes of the next.
  for (int i = 0; i <= 10; ++i) {
    // The last round, with i at 10, fills the threat's own folder a_ 0xFF. Eleven folders with ten
    // look-alikes each make 110 clean files of the same displayed path.
    const std::string a = std::string("a_") + static_cast<char>(i == 10 ? 0xFF : 0x80 + i);
    for (int k = 0; k < 10; ++k) tree_.Write("scan/c/" + a + "/b_" + static_cast<char>(0x80 + k) + "/t.bin", "clean");
  }
  auto session = MakeSession(Config());
  StartReady(*session);
  Recorder<NativeVirusUpdate> scan;
  ASSERT_EQ(ScanToEnd(*session, {(dir_ / "scan/c").string()}, scan).threatCount, 1u);
  const NativeVirusCleanUpdate done = RemoveToEnd(*session, {0});
  EXPECT_EQ(done.removed, 0u);
  EXPECT_EQ(done.lastError, u"Failed to delete the threat.");
  EXPECT_EQ(session->SearchCutOffThreats(), std::vector<uint64_t>{0});
  EXPECT_TRUE(fs::exists(threat));
  // With the look-alikes gone the next removal finds it.
  for (int i = 0; i < 10; ++i) fs::remove_all(dir_ / "scan/c" / (std::string("a_") + static_cast<char>(0x80 + i)));
  EXPECT_EQ(RemoveToEnd(*session, {0}).removed, 1u);
  // The new removal starts its own list, so the earlier entry for threat 0 is gone.
  EXPECT_EQ(session->SearchCutOffThreats(), std::vector<uint64_t>{});
  EXPECT_FALSE(fs::exists(threat));
}

// The worker's reports are not taken as permission to delete: a path outside the scanned root is
// listed as a threat but its removal fails.
TEST_F(RemovalTest, OnlyBelowTheScanRoots) {
  const std::string outside = Infected("outside/o.bin");
  Infected("root/r.bin");
  auto session = MakeSession(Config(HeldWorker()));
  StartReady(*session);
  Recorder<NativeVirusUpdate> scan;
  // The hold keeps the scan active at its start, so the two made-up reports arrive first and take
  // indexes 0 and 1; the real r.bin becomes 2.
  ASSERT_TRUE(session->StartScan({U16((dir_ / "scan/root").string())}, scan.Callback()));
  // Reports no worker should make: a file outside the root, and one reached through "..".
  struct stat st {};
  ASSERT_EQ(::lstat(outside.c_str(), &st), 0);
  const NativeVirusThreatFile file = ThreatFileOf(st);
  // The real identity of the outside file is sent, so the identity check would let it through and
  // the refusal must come from the root check.
  const std::vector<std::string> identity = {std::to_string(file.device), std::to_string(file.inode),
                                             std::to_string(file.sizeBytes), std::to_string(file.lastWriteTime)};
  auto threat = [&](const std::string& path) {
    std::vector<std::string> fields = {"1", path, "X"};
    fields.insert(fields.end(), identity.begin(), identity.end());
    return Message(MessageType::kThreat, fields);
  };
  session->HandleWorkerMessage(threat(outside));
  // This path begins with the root's own text and leaves it through "..", so comparing prefixes of
  // the unresolved text would accept it.
  session->HandleWorkerMessage(threat((dir_ / "scan/root/../outside/o.bin").string()));
  ASSERT_TRUE(scan.WaitFor(IsFinal));
  ASSERT_EQ(session->GetThreats().size(), 3u);
  // One removal covers all three, showing that the two refusals do not stop the permitted one.
  const NativeVirusCleanUpdate done = RemoveToEnd(*session, {0, 1, 2});
  EXPECT_EQ(done.removed, 1u);
  EXPECT_EQ(done.failed, 2u);
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(dir_ / "scan/root/r.bin"));
}

// Stops a long removal in two ways: CancelClean, which ends it with a Cancelled record, and
// Shutdown, after which nothing more may reach the callback.
TEST_F(RemovalTest, CancelAndShutdownDuringARemoval) {
  std::vector<NativeVirusThreat> seeded;
  for (int i = 0; i < 200; ++i) {
    NativeVirusThreat t;
    t.path = U16(Infected("many/t" + std::to_string(i)));
    struct stat st {};
    EXPECT_EQ(::lstat(U8(t.path).c_str(), &st), 0);
    // Seeded threats come from no scan, so the test supplies the identity a worker would have
    // read.
    t.file = ThreatFileOf(st);
    seeded.push_back(t);
  }
  // Each file takes a while, so the removal is still running when it is stopped.
  auto slow = MakeNativeVirusFileRemover([](int dirfd, const char* name, struct stat* st) {
    // At 5 ms a call, 200 files need about a second or more, which leaves time to stop the removal
    // after its first progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ::fstatat(dirfd, name, st, AT_SYMLINK_NOFOLLOW);
  });
  auto session = MakeSession(Config(), slow);
  StartReady(*session);
  ASSERT_TRUE(session->SeedThreats(seeded));
  EXPECT_FALSE(session->SeedThreats(seeded)) << "the list already holds threats";
  std::vector<uint64_t> all;
  for (uint64_t i = 0; i < 200; ++i) all.push_back(i);

  Recorder<NativeVirusCleanUpdate> cancelled;
  ASSERT_TRUE(session->RemoveThreats(all, cancelled.Callback()));
  ASSERT_TRUE(cancelled.WaitFor([](const NativeVirusCleanUpdate& u) { return u.processed > 0; }));
  EXPECT_TRUE(session->IsCleaning());
  // A scan and a removal exclude each other.
  EXPECT_FALSE(session->StartScan({U16((dir_ / "scan").string())}, [](const NativeVirusUpdate&) {}));
  session->CancelClean();
  session->JoinClean();
  ui_.Flush();
  const NativeVirusCleanUpdate last = cancelled.updates().back();
  EXPECT_EQ(last.state, NativeVirusCleanState::Cancelled);
  EXPECT_LT(last.processed, 200u);
  // What was handled before the cancel was handled completely; the files not reached are not
  // counted as failures.
  EXPECT_EQ(last.removed, last.processed);

  Recorder<NativeVirusCleanUpdate> stopped;
  // The list still names threats that the cancelled removal deleted. Unlike a list of removed
  // threats alone, it is accepted, because files are left to remove.
  ASSERT_TRUE(session->RemoveThreats(all, stopped.Callback()));
  ASSERT_TRUE(stopped.WaitFor([](const NativeVirusCleanUpdate& u) { return u.processed > 0; }));
  ui_.Flush();
  const size_t before = stopped.updates().size();
  session->Shutdown();
  // Shutdown joins the removal thread before it returns, so no removal can still be at work here.
  EXPECT_FALSE(session->IsCleaning());
  // Shutdown joined the removal: what it let through is queued by now.
  const uint64_t posts = ui_.posts();
  ui_.Flush();
  EXPECT_EQ(stopped.updates().size(), before) << "nothing after Shutdown began";
  EXPECT_EQ(ui_.posts(), posts) << "a post after Shutdown returned";
}

}  // namespace
}  // namespace sarnovel::virus
