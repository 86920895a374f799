#include "app/foundation/hooks/hook_message_loop.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sys/debug_output.h"
#include "platform/win/test_window.h"

namespace sarnovel::HOOKSPACE {
namespace {

namespace pw = platform;
using pw::testing::TestWindow;

// Keeps idle processing on and posts one scripted message per idle call, so the idle counts
// show which messages restarted idle processing (the count starts again at 0).
class ScriptedLoop : public CMessageLoop {
 public:
  ScriptedLoop(pw::HWND window, std::vector<pw::UINT> script) : window_(window), script_(std::move(script)) {}
  bool OnIdle(int count) override {
    counts.push_back(count);
    if (next_ < script_.size()) {
      pw::PostMessageW(window_, script_[next_++], 0, 0);
    } else {
      Quit();
    }
    return true;
  }
  std::vector<int> counts;

 private:
  pw::HWND window_;
  std::vector<pw::UINT> script_;
  size_t next_ = 0;
};

TEST(HookMessageLoopTest, StreamMessagesDoNotRestartIdleProcessing) {
  TestWindow window;
  struct Row {
    const char* name;
    std::vector<pw::UINT> script;
    std::vector<int> counts;
  } rows[] = {
      {"mouse move", {pw::WM_MOUSEMOVE}, {0, 1}},
      {"paint, non-client move and the caret timer", {pw::WM_PAINT, pw::WM_NCMOUSEMOVE, pw::WM_SYSTIMER}, {0, 1, 2, 3}},
      {"any other message restarts", {pw::WM_USER, pw::WM_MOUSEMOVE, pw::WM_APP}, {0, 0, 1, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedLoop loop(window.hwnd(), row.script);
    loop.Run();
    EXPECT_EQ(row.counts, loop.counts);
    EXPECT_FALSE(loop.IsRunning());
  }
}

TEST(HookMessageLoopTest, QuitCodesAndLogging) {
  std::vector<std::u16string> log;
  pw::SetDebugOutputSinkForTesting([&](std::u16string_view t) { log.emplace_back(t); });
  TestWindow window;
  CMessageLoop loop;
  loop.Quit();  // not running: forgotten
  EXPECT_FALSE(loop.IsRunning());
  pw::PostMessageW(window.hwnd(), pw::WM_USER + 3, 0, 0);
  pw::PostQuitMessage(7);
  EXPECT_EQ(7, loop.Run());
  EXPECT_EQ(1, window.Count(pw::WM_USER + 3));
  ASSERT_EQ(1u, log.size());
  EXPECT_TRUE(log[0].starts_with(u"CMessageLoop::Run - exiting,code = 7 HOOKSPACE::CMessageLoop::Run "))
      << std::string(log[0].begin(), log[0].end());
  EXPECT_TRUE(log[0].ends_with(u"\n"));

  // Quit from a handler ends the run after that message.
  window.SetHandler([&](pw::HWND, pw::UINT m, pw::WPARAM, pw::LPARAM) -> std::optional<pw::LRESULT> {
    if (m == pw::WM_USER + 4) loop.Quit();
    return std::nullopt;
  });
  pw::PostMessageW(window.hwnd(), pw::WM_USER + 4, 9, 0);
  pw::PostMessageW(window.hwnd(), pw::WM_USER + 5, 0, 0);
  EXPECT_EQ(9, loop.Run());
  EXPECT_EQ(0, window.Count(pw::WM_USER + 5));
  pw::testing::PumpPending();
  pw::SetDebugOutputSinkForTesting(nullptr);
}

struct Filter : MessageFilter {
  Filter(std::vector<int>* asked, int id, bool consume) : asked(asked), id(id), consume(consume) {}
  bool PreTranslateMessage(pw::MSG* msg) override {
    if (msg->message == pw::WM_USER + 6) asked->push_back(id);
    return consume && msg->message == pw::WM_USER + 6;
  }
  std::vector<int>* asked;
  int id;
  bool consume;
};

TEST(HookMessageLoopTest, NewestFilterFirstAndAConsumedMessageIsNotDispatched) {
  TestWindow window;
  struct Row {
    const char* name;
    bool first_consumes, second_consumes;
    std::vector<int> asked;
    int dispatched;
  } rows[] = {
      {"none consumes", false, false, {2, 1}, 1},
      {"newest consumes", false, true, {2}, 0},
      {"oldest consumes", true, false, {2, 1}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    window.ClearLog();
    std::vector<int> asked;
    Filter first(&asked, 1, row.first_consumes), second(&asked, 2, row.second_consumes);
    CMessageLoop loop;
    loop.AddMessageFilter(&first);
    loop.AddMessageFilter(nullptr);
    loop.AddMessageFilter(&second);
    pw::PostMessageW(window.hwnd(), pw::WM_USER + 6, 0, 0);
    pw::PostQuitMessage(0);
    loop.Run();
    EXPECT_EQ(row.asked, asked);
    EXPECT_EQ(row.dispatched, window.Count(pw::WM_USER + 6));
  }
}

}  // namespace
}  // namespace sarnovel::HOOKSPACE
