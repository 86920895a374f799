// Start-up of the windowed program beside zenity: the time from starting the process to its
// window mapped on the display, and the process's peak resident memory at that moment. Each run
// starts a fresh process with its own runtime folder; the two alternate so both meet the same
// machine. Prints one line per program: the median and best time in ms, and the median peak RSS.
// Usage: bench_shell_startup PROGRAM [RUNS] [LIMIT_S]   (under an X server without a window
// manager; a window not mapped within LIMIT_S seconds, 60 by default, fails the run)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace {

struct Sample {
  double ms = 0;
  long peak_kib = 0;
};

long PeakKib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Starts `argv` and waits until a top-level window named `title` maps; -1 ms when none did in
// `limit_s` seconds.
Sample Measure(Display* dpy, const std::vector<std::string>& argv, const std::string& title, const std::string& run,
               int limit_s) {
  XSync(dpy, True);  // drop older events
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  Sample sample{-1, -1};
  const auto limit = start + std::chrono::seconds(limit_s);
  while (std::chrono::steady_clock::now() < limit) {
    if (XPending(dpy) == 0) {
      usleep(200);
      continue;
    }
    XEvent e;
    XNextEvent(dpy, &e);
    if (e.type != MapNotify || e.xmap.override_redirect) continue;
    char* name = nullptr;
    const bool match = XFetchName(dpy, e.xmap.window, &name) && name != nullptr && title == name;
    if (name) XFree(name);
    if (!match) continue;
    sample.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    sample.peak_kib = PeakKib(pid);
    break;
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return sample;
}

void Report(const char* name, std::vector<Sample> samples) {
  std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.ms < b.ms; });
  const Sample& median = samples[samples.size() / 2];
  std::printf("%s %.1f %.1f %ld\n", name, median.ms, samples.front().ms, median.peak_kib);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_shell_startup PROGRAM [RUNS] [LIMIT_S]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  const int limit_s = argc > 3 ? std::max(1, std::atoi(argv[3])) : 60;
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fprintf(stderr, "no X display\n");
    return 2;
  }
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
  char folder[] = "/tmp/brevalo-startup-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const std::vector<std::string> program = {argv[1]};
  const std::vector<std::string> zenity = {"zenity", "--info", "--title=Startup", "--text=Brevalo start-up"};
  std::vector<Sample> ours, theirs;
  for (int i = -1; i < runs; ++i) {  // the first round warms the caches and is not counted
    const std::string run = std::string(folder) + "/run" + std::to_string(i + 1);
    mkdir(run.c_str(), 0700);
    const Sample a = Measure(dpy, program, "Brevalo", run, limit_s);
    const Sample b = Measure(dpy, zenity, "Startup", run, limit_s);
    if (a.ms < 0 || b.ms < 0) {
      std::fprintf(stderr, "a window did not map within %d s\n", limit_s);
      return 1;
    }
    if (i >= 0) {
      ours.push_back(a);
      theirs.push_back(b);
    }
  }
  Report("brevalo", ours);
  Report("zenity", theirs);
  XCloseDisplay(dpy);
  return 0;
}
