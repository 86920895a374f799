/*
 * Exercises the part and caption controls inside a live host window: loading children, passing
 * commands from part to part, returning answers and dragging. The fixture creates and shows the
 * host and looks up the first part. Recording handlers write what they receive into the shared
 * log, which a test clears before a send and compares afterwards. Tests register parts with
 * AddPart before sending through the host's window, while SSendMessage addresses a part directly.
 */
#include "app/ui/dialogs/ctrl_part.h"

#include "app/ui/dialogs/dlg_base_wnd.h"
#include "app/ui/testing/dialogs_fixture.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;
using testing::RecordingHandler;
constexpr WPARAM kLeftButtonDown = 0x0001;  // MK_LBUTTON

class Parts : public testing::DialogsTest {
 protected:
  Parts() {
    host.Create(nullptr, 200, 150, 0, 0);
    pw::ShowWindow(host.GetHwnd(), pw::SW_SHOW);
    kit::test::RunUntilIdle();
    host.UpdateNow();
    part = host.FindChildByName2<SCtrlPart>(u"part_one");
  }
  std::vector<std::string> Children() const {
    std::vector<std::string> names;
    for (SWindow* w : part->GetChildren()) names.push_back(U8(w->GetName()));
    return names;
  }

  SDlgBaseWnd host{u"LAYOUT:host_parts"};
  SCtrlPart* part = nullptr;
  std::vector<std::string> log;
};

TEST_F(Parts, SrcNamesTheLayoutThatReplacesThePartsChildren) {
  struct Case {
    const char16_t* src;
    std::vector<std::string> children;
  };
  // The order of the rows matters: each starts with the children the row before it left, which is
  // how the empty src shows that nothing was replaced.
  const Case cases[] = {
      {u"part_a", {"from_a", "from_a2"}},         // no colon: type LAYOUT
      {u"PARTS:x:y", {"from_colon"}},             // split at the first colon
      {u"", {"from_colon"}},                      // empty: the children stay
      {u"LAYOUT:part_a", {"from_a", "from_a2"}},  //
      {u"LAYOUT:no_such_part", {}},               // missing: the part is left empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.src));
    // The capital S checks that the attribute's name is matched without regard to case.
    EXPECT_EQ(part->SetAttribute(u"Src", c.src), S_OK);
    EXPECT_EQ(Children(), c.children);
  }
}

TEST_F(Parts, AHandlerThatDoesNotMarkACommandLetsTheNextPartSeeIt) {
  SCtrlPart* two = host.FindChildByName2<SCtrlPart>(u"part_two");
  RecordingHandler first(&host, part, &log), second(&host, two, &log);
  part->SetPartHandler(&first);
  two->SetPartHandler(&second);
  EXPECT_EQ(log, (std::vector<std::string>{"part_one init", "part_two init"}));  // at once
  host.AddPart(part);
  host.AddPart(two);
  log.clear();
  pw::SendMessageW(host.GetHwnd(), pw::WM_COMMAND, pw::MAKEWPARAM(3, 1), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"part_one command 3/1", "part_two command 3/1"}));
  // Once the first handler marks the command, the host stops there and the second part is not
  // asked.
  first.handle_command = true;
  log.clear();
  pw::SendMessageW(host.GetHwnd(), pw::WM_COMMAND, pw::MAKEWPARAM(3, 1), 0);
  EXPECT_EQ(log, std::vector<std::string>{"part_one command 3/1"});
  // A part that was destroyed meanwhile is skipped.
  host.GetRoot()->DestroyChild(part);
  log.clear();
  pw::SendMessageW(host.GetHwnd(), pw::WM_COMMAND, pw::MAKEWPARAM(3, 1), 0);
  EXPECT_EQ(log, std::vector<std::string>{"part_two command 3/1"});
}

TEST_F(Parts, TheUserMessageAnswerComesBackToWhoeverSentToThePart) {
  RecordingHandler handler(&host, part, &log);
  handler.handle_user = true;
  handler.user_result = 42;
  part->SetPartHandler(&handler);
  host.AddPart(part);
  BOOL handled = FALSE;
  EXPECT_EQ(part->SSendMessage(pw::WM_USER + 20, 0, 0, &handled), 42);
  EXPECT_TRUE(handled);
  EXPECT_EQ(pw::SendMessageW(host.GetHwnd(), pw::WM_USER + 20, 0, 0), 0);  // the window answers 0
  // Without a handler nothing is handled.
  part->SetPartHandler(nullptr);
  part->SSendMessage(pw::WM_USER + 20, 0, 0, &handled);
  EXPECT_FALSE(handled);
}

TEST_F(Parts, CaptionModesDecideWhatADragMoves) {
  auto* cap = host.FindChildByName2<SCaptionEx>(u"cap");
  ASSERT_NE(cap, nullptr);
  // Hovers 5 pixels inside the control, presses, moves 10 pixels right and releases. The start is
  // read from the control each time, because an earlier drag may have moved it.
  const auto drag = [&] {
    const RECT rc = cap->GetWindowRect();
    const POINT from{rc.left + 5, rc.top + 5};
    pw::SendMessageW(host.GetHwnd(), pw::WM_MOUSEMOVE, 0, pw::MAKELPARAM(from.x, from.y));
    pw::SendMessageW(host.GetHwnd(), pw::WM_LBUTTONDOWN, kLeftButtonDown, pw::MAKELPARAM(from.x, from.y));
    pw::SendMessageW(host.GetHwnd(), pw::WM_MOUSEMOVE, kLeftButtonDown, pw::MAKELPARAM(from.x + 10, from.y));
    pw::SendMessageW(host.GetHwnd(), pw::WM_LBUTTONUP, 0, pw::MAKELPARAM(from.x + 10, from.y));
    kit::test::RunUntilIdle();
    host.UpdateNow();
  };
  // The two distances say how far the control and the host window must move to the right after the
  // 10-pixel drag. Mode 7 is neither of the named modes, so the mouse is swallowed and both stay
  // at 0.
  struct Case {
    int mode;
    int control_dx, host_dx;
  } cases[] = {{SCaptionEx::kMoveInHost, 10, 0}, {SCaptionEx::kCaption, 0, 10}, {7, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    cap->SetMode(c.mode);
    // Taken anew for each mode, so the differences below measure this drag alone and not the ones
    // before it.
    const RECT control = cap->GetWindowRect();
    RECT before{}, after{};
    pw::GetWindowRect(host.GetHwnd(), &before);
    drag();
    pw::GetWindowRect(host.GetHwnd(), &after);
    EXPECT_EQ(cap->GetWindowRect().left - control.left, c.control_dx);
    EXPECT_EQ(cap->GetWindowRect().top, control.top);
    EXPECT_EQ(after.left - before.left, c.host_dx);
  }
}

}  // namespace
}  // namespace SOUI
