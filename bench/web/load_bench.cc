// One measurement per process, so that the peak memory is this load's own:
//   bench_web_load engine PAGE   the web engine loads the page file to "document ready" (read,
//                                parsed, laid out at 800 px, first painted)
//   bench_web_load libxml2 PAGE  libxml2's HTML parser reads the same bytes alone (the bytes
//                                read from the file beforehand, not timed)
// Prints "ms N" and "peak_kb N": the time, and the peak resident memory above what the process
// held just before the measured step.
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "bench/web/loop_host.h"
#include "kit/web/web_view.h"

namespace {

long PeakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  return std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/" + path;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_web_load engine|libxml2 PAGE\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string path = Absolute(argv[2]);
  using Clock = std::chrono::steady_clock;
  double ms = 0;
  long base = 0;
  if (mode == "libxml2") {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string html = bytes.str();
    base = ResidentKb();
    const auto start = Clock::now();
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (doc == nullptr) return 1;
    xmlFreeDoc(doc);
  } else if (mode == "engine") {
    bench_web::LoopHost host;
    kit_web::Engine& engine = kit_web::Engine::Get();
    engine.host = &host;
    engine.local_root = path.substr(0, path.rfind('/'));
    engine.Factory();  // the kit's render set-up is the program's, made once at start-up
    auto* view = new kit_web::WebView();
    view->Resize(800, 600);
    bool ready = false;
    view->on_finish = {[](wkeWebView, void* p, const wkeString, wkeLoadingResult result, const wkeString) {
                         if (result == WKE_LOADING_SUCCEEDED) *static_cast<bool*>(p) = true;
                       },
                       &ready};
    // The program has drawn text before it shows a page: fonts and shaping are warm.
    view->LoadHtml("<h1>Warm</h1><p>Ag <b>b</b> <i>i</i> <a href='x'>a</a></p>");
    host.RunUntil([&] { return ready; });
    ready = false;
    base = ResidentKb();
    const auto start = Clock::now();
    view->LoadUrl("file://" + path);
    host.RunUntil([&] { return ready; });
    ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!ready) {
      std::fprintf(stderr, "the page did not load\n");
      return 1;
    }
    delete view;
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  std::printf("ms %.1f\npeak_kb %ld\n", ms, PeakKb() - base);
  return 0;
}
