/*
 * Runs the worker transport against real child processes, since its promises concern pipes,
 * signals and timing. A fixture test puts the bytes to be sent into the db folder and gives a
 * shell script to StartWorker, which writes it as the worker program and starts it. The script
 * copies those bytes to its standard output, where Receive decodes them, or saves what Send wrote
 * for the test to compare. The last test swaps the script for the real worker and goes from
 * handshake to shutdown. The argument quoting table needs no process.
 */
#include "app/virus/native_virus_transport.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/virus/testing/virus_db_test_support.h"
#include "platform/testing/temp_tree.h"
#include "virus_worker/protocol/frame_codec.h"
#include "virus_worker/test/test_database.h"

namespace sarnovel::virus {
namespace {

using namespace sarnovel::virus::testing;
using Clock = std::chrono::steady_clock;

// Backslashes are doubled only in front of a quote. "C:\a b\" has a blank and gets quotes, so its
// last backslash becomes two, or it would escape the closing quote; "C:\plain\path\" gets none and
// stays as it is. In a\"b the one backslash becomes three: two for itself and one for the quote. A
// tab asks for quotes, a line feed does not.
TEST(QuoteWindowsArgumentTest, Table) {
  struct Row {
    std::u16string in, out;
  } rows[] = {
      {u"", u"\"\""},
      {u"C:\\Program Files\\x.exe", u"\"C:\\Program Files\\x.exe\""},
      {u"C:\\a b\\", u"\"C:\\a b\\\\\""},
      {u"a\\\"b", u"\"a\\\\\\\"b\""},
      {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
      {u"C:\\plain\\path\\", u"C:\\plain\\path\\"},
      {u"line\nfeed", u"line\nfeed"},
      {u"tab\there", u"\"tab\there\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(N(row.in));
    EXPECT_EQ(QuoteWindowsArgument(row.in), row.out);
  }
}

// Gives the frame as a string, so that tests can cut it with substr and write it to a file. The
// iterator pair copies by length, so zero bytes inside the frame survive.
std::string FrameBytes(const Message& m) {
  const std::vector<uint8_t> f = EncodeFrame(m);
  return std::string(f.begin(), f.end());
}

// Two messages of different types, so a test that queues both can tell which one it was given.
const Message kReady(MessageType::kReady, {"1", "1.4.2", "/db", "7"});
const Message kProgress(MessageType::kProgress, {"1", "3", "/x"});

// A stand-in worker: a shell script given the database folder, where the test leaves what it
// should send.
class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.Folder("bin");
    tree_.Folder("db");
    tree_.Folder("certs");
    transport_ = MakeNativeVirusTransport();
  }
  // Writes the script as an executable file and points a config at it. The arguments are
  // --database, folder, --certs, folder, so "$2" is the database folder. Each call overwrites the
  // same file, so a test can start one script after another.
  NativeVirusWorkerConfig Config(const std::string& script) {
    const std::string worker = tree_.Path("bin/worker");
    WriteAll(worker, "#!/bin/sh\ndb=\"$2\"\n" + script + "\n");
    ::chmod(worker.c_str(), 0755);
    NativeVirusWorkerConfig config;
    config.workerExecutable = W(worker);
    config.databaseDir = W(tree_.Path("db"));
    config.certsDir = W(tree_.Path("certs"));
    return config;
  }
  // A failed ASSERT_TRUE returns from this helper only; the calling test goes on with its next
  // line.
  void StartWorker(const std::string& script) {
    std::string error;
    ASSERT_TRUE(transport_->Start(Config(script), error)) << error;
  }

  // Declared before the transport and so destroyed after it: the folders outlast the transport
  // that uses them.
  platform::testing::TempTree tree_;
  std::unique_ptr<INativeVirusTransport> transport_;
};

// Each row changes one field of a good config through a member pointer, so the refusal can only
// come from that field. The planted scripts would create the file "ran", which must not exist at
// the end.
TEST_F(TransportTest, StartRefusesBadPaths) {
  NativeVirusWorkerConfig good = Config("exit 0");
  // Workers someone else could have put in place count as missing; none of them may run.
  const std::string ran = tree_.Path("ran");
  const std::string planted = tree_.Write("bin/planted", "#!/bin/sh\ntouch '" + ran + "'\n");
  ASSERT_EQ(::chmod(planted.c_str(), 0755), 0);
  // Giving a file to another user needs root's rights; without them the test stops here.
  ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
  const std::string open_folder = tree_.Folder("open");
  // An explicit chmod, because the umask can take bits from the mode a folder is created with. The
  // worker inside is our own and 0755, which leaves the folder's mode as the reason to refuse it.
  ASSERT_EQ(::chmod(open_folder.c_str(), 0777), 0);
  const std::string in_open = tree_.Write("open/worker", "#!/bin/sh\ntouch '" + ran + "'\n");
  ASSERT_EQ(::chmod(in_open.c_str(), 0755), 0);
  struct Row {
    const char* name;
    std::u16string NativeVirusWorkerConfig::*field;
    std::u16string value;
    std::string error;
  } rows[] = {
      {"empty executable", &NativeVirusWorkerConfig::workerExecutable, u"",
       "worker executable, database, and certificates paths are required"},
      {"empty certs", &NativeVirusWorkerConfig::certsDir, u"",
       "worker executable, database, and certificates paths are required"},
      {"relative executable", &NativeVirusWorkerConfig::workerExecutable, u"bin/worker",
       "worker paths must be absolute"},
      {"relative database", &NativeVirusWorkerConfig::databaseDir, u"db", "worker paths must be absolute"},
      {"relative certs", &NativeVirusWorkerConfig::certsDir, u"C:\\certs", "worker paths must be absolute"},
      {"executable is a folder", &NativeVirusWorkerConfig::workerExecutable, W(tree_.Path("bin")),
       "native virus worker executable was not found"},
      {"executable missing", &NativeVirusWorkerConfig::workerExecutable, W(tree_.Path("bin/none")),
       "native virus worker executable was not found"},
      {"executable of another user", &NativeVirusWorkerConfig::workerExecutable, W(planted),
       "native virus worker executable was not found"},
      {"executable in a folder others can write", &NativeVirusWorkerConfig::workerExecutable, W(in_open),
       "native virus worker executable was not found"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    NativeVirusWorkerConfig config = good;
    config.*row.field = row.value;
    std::string error;
    EXPECT_FALSE(transport_->Start(config, error));
    EXPECT_EQ(error, row.error);
  }
  EXPECT_FALSE(platform::testing::Exists(ran)) << "a planted worker ran";
}

TEST_F(TransportTest, TheWorkerGetsItsArgumentsFolderAndNoStandardError) {
  // The script notes down what it sees of itself. Field 19 of /proc/<pid>/stat is the niceness;
  // cutting at blanks works because the process name before it holds none. It is read after a
  // short sleep, so it need not be in place when the script begins.
  StartWorker(
      "pwd >\"$db/pwd\"; echo \"$@\" >\"$db/args\"; readlink /proc/self/fd/2 >\"$db/stderr\";"
      " sleep 0.2; cut -d' ' -f19 /proc/$$/stat >\"$db/nice\"; echo done >\"$db/done\"");
  EXPECT_TRUE(transport_->WaitExit(10000));
  // The line feed inside Path is the one pwd prints after the folder.
  EXPECT_EQ(TempTree::Read(tree_.Path("db/pwd")), tree_.Path("bin\n"));
  EXPECT_EQ(TempTree::Read(tree_.Path("db/args")),
            "--database " + tree_.Path("db") + " --certs " + tree_.Path("certs") + "\n");
  EXPECT_EQ(TempTree::Read(tree_.Path("db/stderr")), "/dev/null\n");
  // Below ours by 10, also when the tests run under `nice`.
  EXPECT_EQ(std::stoi(TempTree::Read(tree_.Path("db/nice"))), std::min(::getpriority(PRIO_PROCESS, 0) + 10, 19));
}

// The first frame is cut after 5 bytes, inside its 8-byte head, and its rest arrives together with
// the whole second frame. The first Receive sees at most those 5 bytes and must keep them for the
// next call. The second frame must then be there without further waiting, hence the timeout of 0.
// The closing sleep holds the output open, so an empty pipe gives TimedOut and not Closed.
TEST_F(TransportTest, SplitFramesAndTwoFramesInOneRead) {
  const std::string ready = FrameBytes(kReady);
  WriteAll(tree_.Path("db/head"), ready.substr(0, 5));
  WriteAll(tree_.Path("db/rest"), ready.substr(5) + FrameBytes(kProgress));
  StartWorker("cat \"$db/head\"; sleep 0.3; cat \"$db/rest\"; exec sleep 30");
  Message m;
  std::string error;
  EXPECT_EQ(transport_->Receive(m, 0, error), NativeVirusReceiveResult::TimedOut);
  EXPECT_EQ(transport_->Receive(m, 10000, error), NativeVirusReceiveResult::Received) << error;
  EXPECT_EQ(m, kReady);
  EXPECT_EQ(transport_->Receive(m, 0, error), NativeVirusReceiveResult::Received) << error;
  EXPECT_EQ(m, kProgress);
  const auto start = Clock::now();
  EXPECT_EQ(transport_->Receive(m, 50, error), NativeVirusReceiveResult::TimedOut);
  // A Receive that gave up early would fail here; the other checks would not notice.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_EQ(error, "");
  transport_->Terminate();
  EXPECT_TRUE(transport_->WaitExit(0));
}

TEST_F(TransportTest, AnEndedWorkerDeliversItsFramesThenClosed) {
  WriteAll(tree_.Path("db/frames"), FrameBytes(kReady) + FrameBytes(kProgress));
  StartWorker("cat \"$db/frames\"");
  // Waits for the end before the first Receive: bytes left in the pipe outlive their writer, and a
  // reaped worker must not make Receive answer Closed while frames remain.
  ASSERT_TRUE(transport_->WaitExit(10000));
  Message m;
  std::string error;
  EXPECT_EQ(transport_->Receive(m, 1000, error), NativeVirusReceiveResult::Received);
  EXPECT_EQ(transport_->Receive(m, 1000, error), NativeVirusReceiveResult::Received);
  EXPECT_EQ(m, kProgress);
  EXPECT_EQ(transport_->Receive(m, 1000, error), NativeVirusReceiveResult::Closed);
  EXPECT_EQ(error, "");
}

TEST_F(TransportTest, BadOutputFails) {
  // The length 4 is needed: the literal begins with a zero byte, and without the length the string
  // would be empty.
  std::string valid_head_huge_payload = FrameBytes(kReady).substr(0, 4) + std::string("\x00\x00\x10\x00", 4);
  struct Row {
    const char* name;
    std::string script;
  } rows[] = {
      {"bad magic", "printf 'JUNKJUNKJUNK'; exec sleep 30"},
      {"over the limit without a frame", "cat \"$db/head\"; head -c 1100000 /dev/zero; exec sleep 30"},
  };
  WriteAll(tree_.Path("db/head"), valid_head_huge_payload);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartWorker(row.script);
    Message m;
    std::string error;
    EXPECT_EQ(transport_->Receive(m, 10000, error), NativeVirusReceiveResult::Failed);
    EXPECT_NE(error, "");
    // The damage stays until Close.
    std::string again;
    EXPECT_EQ(transport_->Receive(m, 0, again), NativeVirusReceiveResult::Failed);
    EXPECT_EQ(again, error);
    // Terminate comes before Close, because Close forgets the worker and a sleeping one does not
    // notice its input ending. The Close also readies the transport for the next row's Start.
    transport_->Terminate();
    transport_->Close();
    EXPECT_EQ(transport_->Receive(m, 0, error), NativeVirusReceiveResult::Closed);
  }
}

TEST_F(TransportTest, SendWritesWholeFramesAndFailsOnceClosed) {
  const Message start(MessageType::kStartScan, {"1", "/home"});
  const std::string expect = FrameBytes(start);
  // The worker reads exactly one frame's bytes and exits. If Send wrote fewer, head would wait for
  // the rest and WaitExit would run out of time.
  StartWorker("head -c " + std::to_string(expect.size()) + " >\"$db/got\"");
  std::string error;
  ASSERT_TRUE(transport_->Send(start, error)) << error;
  ASSERT_TRUE(transport_->WaitExit(10000));
  EXPECT_EQ(TempTree::Read(tree_.Path("db/got")), expect);
  // The worker has gone: its input is a broken pipe.
  EXPECT_FALSE(transport_->Send(Message(MessageType::kCancel, {"1"}), error));
  EXPECT_EQ(error, "writing worker input failed: 109");
  // The worker is already gone, yet the error is about the message: encoding is checked before
  // anything is written to the pipe.
  EXPECT_FALSE(transport_->Send(Message(MessageType::kCancel, {""}), error));
  EXPECT_NE(error.find("request"), std::string::npos) << error;  // the encoder's own text
  transport_->Close();
  transport_->Close();
  EXPECT_FALSE(transport_->Send(Message(MessageType::kShutdown, {}), error));
  EXPECT_EQ(error, "worker input is closed");
}

TEST_F(TransportTest, ProcessOperationsWithoutAndWithAWorker) {
  EXPECT_TRUE(transport_->WaitExit(0));
  transport_->Terminate();
  // With exec the sleep takes the shell's place, so SIGKILL hits the process that holds the output
  // pipe. A sleep left behind as a child would keep the pipe open, and the last Receive would time
  // out instead of seeing it closed.
  StartWorker("exec sleep 30");
  EXPECT_FALSE(transport_->WaitExit(20));
  const auto start = Clock::now();
  transport_->Terminate();
  EXPECT_TRUE(transport_->WaitExit(0));
  // Terminate may wait up to 1000 ms; it has to return as soon as the worker ends.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
  transport_->Terminate();  // already ended: nothing
  Message m;
  std::string error;
  EXPECT_EQ(transport_->Receive(m, 1000, error), NativeVirusReceiveResult::Closed);
}

TEST_F(TransportTest, CloseEndsAWaitingReceive) {
  StartWorker("exec sleep 30");
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    transport_->Close();
  });
  Message m;
  std::string error;
  const auto start = Clock::now();
  // Neither the 20 s timeout nor the 30 s sleep can end this wait within the 10 s allowed below,
  // so only the Close from the other thread explains an early return.
  EXPECT_EQ(transport_->Receive(m, 20000, error), NativeVirusReceiveResult::Closed);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  // A thread must be joined before it is destroyed. The checks above are EXPECT and not ASSERT, so
  // none of them can return past this line.
  closer.join();
  transport_->Terminate();
}

}  // namespace
}  // namespace sarnovel::virus

namespace sarnovel::virus {
namespace {

using namespace sarnovel::virus::testing;

// The real worker through the transport: handshake, one scan, shutdown.
TEST(TransportWorkerTest, TalksToTheRealWorker) {
  platform::testing::TempTree tree;
  const std::filesystem::path dir{tree.root()};
  testing::WriteTestDatabase(dir);
  std::filesystem::create_directories(dir / "scan");
  testing::WriteFile(dir / "scan/clean.txt", "nothing here");
  // The marker stands between other characters, so the worker has to find it inside the text.
  testing::WriteFile(dir / "scan/bad.txt", std::string("x") + testing::kThreatMarker + "x");
  ::setenv("SARNOVEL_VIRUS_DB_FILE", testing::kDatabaseFile, 1);
  NativeVirusWorkerConfig config;
  config.workerExecutable = W(VIRUS_WORKER_PROGRAM);
  config.databaseDir = W((dir / "database").string());
  config.certsDir = W((dir / "certs").string());
  auto transport = MakeNativeVirusTransport();
  std::string error;
  ASSERT_TRUE(transport->Start(config, error)) << error;
  Message m;
  ASSERT_EQ(transport->Receive(m, 120000, error), NativeVirusReceiveResult::Received) << error;
  ASSERT_EQ(m.Type(), MessageType::kReady);
  EXPECT_EQ(m.fields.at(0), "1");
  ASSERT_TRUE(transport->Send(Message(MessageType::kStartScan, {"1", (dir / "scan").string()}), error)) << error;
  std::vector<Message> threats;
  // Other messages, such as progress, are passed over until Complete. A worker that ends or fails
  // early gives a result other than Received, which stops the loop through the ASSERT.
  for (;;) {
    ASSERT_EQ(transport->Receive(m, 120000, error), NativeVirusReceiveResult::Received) << error;
    if (m.Type() == MessageType::kThreat) threats.push_back(m);
    if (m.Type() == MessageType::kComplete) break;
  }
  // Field 0 repeats the "1" that StartScan carried.
  EXPECT_EQ(m.fields.at(0), "1");
  EXPECT_EQ(m.fields.at(2), "1");
  ASSERT_EQ(threats.size(), 1u);
  EXPECT_EQ(threats[0].fields.at(1), (dir / "scan/bad.txt").string());
  ASSERT_TRUE(transport->Send(Message(MessageType::kShutdown, {}), error)) << error;
  // No Terminate here: the worker must leave by itself after Shutdown, and its ended output then
  // reads as Closed.
  EXPECT_TRUE(transport->WaitExit(30000));
  EXPECT_EQ(transport->Receive(m, 1000, error), NativeVirusReceiveResult::Closed);
  transport->Close();
}

}  // namespace
}  // namespace sarnovel::virus
