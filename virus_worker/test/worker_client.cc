/*
 * Runs the worker program as a child process on three pipes and exchanges frames with it. The
 * constructor builds the pipes, environment and argument list and spawns the child. Send writes
 * encoded frames to its input; ReadUntil and ReadAll are built on Read, which gathers output bytes
 * in buffer_ until a whole frame can be decoded. Wait reaps the child and keeps its exit code,
 * which the destructor checks before it kills anything. Stderr reads to end of file, so call it
 * once Wait has returned a code.
 */
#include "virus_worker/test/worker_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "platform/testing/reachable_copy.h"
#include "virus_worker/io/frame_io.h"
#include "virus_worker/protocol/frame_codec.h"
#include "virus_worker/test/test_database.h"

extern char** environ;

namespace sarnovel::virus::testing {
namespace {

using Clock = std::chrono::steady_clock;

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The worker nobody runs: a copy that user can reach, once per test program (the build may sit in
// a private folder).
const std::string& WorkerForNobody() {
  static const platform::testing::ReachableCopy reachable;
  static const std::string worker = reachable.Add(VIRUS_WORKER_PROGRAM);
  return worker;
}

}  // namespace

WorkerClient::WorkerClient(const WorkerLaunch& launch) {
  // A write to a worker that has gone must fail with an error, not kill the test program. The
  // child inherits the ignored signal.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  // Close-on-exec keeps the child from inheriting our pipe ends. If it held a copy of in[1],
  // CloseInput would never give it end of input. The copies made by dup2 below do not carry the
  // flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (launch.close_stdin) {
    posix_spawn_file_actions_addclose(&actions, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  }
  if (launch.close_stdout) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  }
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq != nullptr) env[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
  }
  // The map holds one value per name, so a launch entry replaces an inherited one, and of two
  // launch entries with the same name the later wins.
  for (const auto& [k, v] : launch.env) env[k] = v;
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  // The pointers refer into env_text, which must not grow from here on. The same holds for args
  // and argv below.
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> args;
  // setpriv replaces itself with the worker, so pid_ and the exit code are still the worker's own.
  if (launch.as_nobody) args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  args.push_back(launch.as_nobody ? WorkerForNobody() : VIRUS_WORKER_PROGRAM);
  args.insert(args.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  // The child's ends must be closed on our side as well: out_ and err_ reach end of file only when
  // no write end is left open.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  if (rc != 0) {
    pid_ = -1;
    ADD_FAILURE() << "posix_spawn failed: " << rc;
  }
}

WorkerClient::~WorkerClient() {
  CloseFd(in_);
  if (pid_ > 0 && !exit_code_) {
    if (!Wait(std::chrono::milliseconds(0))) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  CloseFd(out_);
  CloseFd(err_);
}

void WorkerClient::Send(const Message& message) { SendBytes(EncodeFrame(message)); }

void WorkerClient::SendBytes(const std::vector<uint8_t>& bytes) {
  std::string error;
  // A worker that already gave up its input may have closed it; that is for the test to judge.
  WriteAllBytes(in_, bytes.data(), bytes.size(), error);
}

void WorkerClient::CloseInput() { CloseFd(in_); }
void WorkerClient::CloseOutputReader() { CloseFd(out_); }

std::optional<Message> WorkerClient::Read(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Decoding comes before the time check and the poll, because one read may have brought several
    // frames. Those left in buffer_ are returned even when the time is up or the output is closed.
    FrameDecodeResult r = DecodeFrame(buffer_.data(), buffer_.size());
    if (r.status == kFrameDecoded) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(r.consumed));
      return std::move(r.message);
    }
    if (r.status == kFrameInvalid) {
      ADD_FAILURE() << "worker wrote a bad frame: " << r.error;
      return std::nullopt;
    }
    if (out_ < 0) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    // A timeout and an interrupted poll both go round again, where the remaining time decides.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    uint8_t chunk[65536];
    const ssize_t got = ::read(out_, chunk, sizeof(chunk));
    if (got <= 0) {
      if (!buffer_.empty()) ADD_FAILURE() << "output ended inside a frame";
      return std::nullopt;
    }
    buffer_.insert(buffer_.end(), chunk, chunk + got);
  }
}

std::optional<Message> WorkerClient::ReadUntil(MessageType type, std::vector<Message>* seen,
                                               std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    auto m = Read(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    if (!m) return std::nullopt;
    // The frame that ends the search is recorded in `seen` as well.
    if (seen != nullptr) seen->push_back(*m);
    if (m->Type() == type) return m;
  }
  return std::nullopt;
}

std::vector<Message> WorkerClient::ReadAll(std::chrono::milliseconds timeout) {
  std::vector<Message> all;
  const auto deadline = Clock::now() + timeout;
  while (auto m = Read(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())))
    all.push_back(std::move(*m));
  return all;
}

std::optional<int> WorkerClient::Wait(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so later calls answer from the stored code. A timeout of 0
  // still checks once.
  if (exit_code_) return exit_code_;
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return exit_code_;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string WorkerClient::Stderr() { return err_ >= 0 ? ReadToEnd(err_) : std::string(); }

}  // namespace sarnovel::virus::testing
