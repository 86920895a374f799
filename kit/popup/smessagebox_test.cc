#include "kit/popup/smessagebox.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "kit/popup/simple_wnd.h"
#include "kit/testing/kit_test.h"
#include "kit/testing/test_app.h"
#include "platform/sys/message_box.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;

// Runs `act` on the dialog titled `caption` once the modal loop runs.
class WhenShown : public CSimpleWnd {
 public:
  WhenShown(std::u16string caption, std::function<void(HWND)> act)
      : caption_(std::move(caption)), act_(std::move(act)) {
    Create(u"", 0, 0, 0, 0, 0, 0, pw::HWND_MESSAGE);
    PostMessage(pw::WM_APP);
  }

 protected:
  bool ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT& result) override {
    if (msg != pw::WM_APP) return false;
    result = 0;
    const HWND dialog = pw::FindWindowW(nullptr, caption_.c_str());
    EXPECT_NE(dialog, nullptr);
    EXPECT_TRUE(pw::IsWindowVisible(dialog));
    if (dialog) act_(dialog);
    return true;
  }

 private:
  std::u16string caption_;
  std::function<void(HWND)> act_;
};

class MessageBoxes : public ::testing::Test {
 protected:
  MessageBoxes() : previous_(pw::SetDesktopServices(&desktop_)) { pw::ResetInputStateForTesting(); }
  ~MessageBoxes() override {
    pw::SetDesktopServices(previous_);
    kit::test::RunUntilIdle();
  }
  testing::TestApp app;
  KitDesktop desktop_;
  pw::DesktopServices* previous_;
};

void Key(HWND dialog, UINT vk) {
  pw::PostMessageW(dialog, pw::WM_KEYDOWN, vk, 0);
  pw::PostMessageW(dialog, pw::WM_KEYUP, vk, 0);
}

TEST_F(MessageBoxes, ThePlatformsMessageBoxShowsTheKitsDialog) {
  ASSERT_EQ(MessageBoxLayout(), u"XML:SYS_XML_MSGBOX");
  struct Case {
    const char* name;
    UINT type;
    std::function<void(HWND)> act;
    int answer;
  } cases[] = {
      {"enter on OK", pw::MB_OK | pw::MB_ICONERROR, [](HWND d) { Key(d, pw::VK_RETURN); }, pw::IDOK},
      {"escape on OK/Cancel", pw::MB_OKCANCEL, [](HWND d) { Key(d, pw::VK_ESCAPE); }, pw::IDCANCEL},
      {"enter on Yes/No", pw::MB_YESNO, [](HWND d) { Key(d, pw::VK_RETURN); }, pw::IDYES},
      {"escape on Yes/No", pw::MB_YESNO, [](HWND d) { Key(d, pw::VK_ESCAPE); }, pw::IDNO},
      {"closed", pw::MB_OKCANCEL, [](HWND d) { pw::PostMessageW(d, pw::WM_CLOSE, 0, 0); }, pw::IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WhenShown script(u"磁盘清理", c.act);
    EXPECT_EQ(pw::MessageBoxW(nullptr, u"无法删除文件", u"磁盘清理", c.type), c.answer);
  }
}

TEST_F(MessageBoxes, TheDialogShowsTheTextAndOnlyTheButtonsOfTheStyle) {
  for (const std::u16string& layout : {MessageBoxLayout(), std::u16string()}) {
    SCOPED_TRACE(layout.empty() ? "built-in layout" : "resource layout");
    std::vector<LONG> row_ends;  // the right edge of the rightmost shown button, per style
    for (UINT type : {pw::MB_OK, pw::MB_OKCANCEL, pw::MB_YESNO}) {
      SMessageBoxDialog dialog(layout);
      WhenShown script(u"caption", [&](HWND d) {
        EXPECT_EQ(dialog.FindChildByName(u"msgtext")->GetWindowText(), u"line one\nline two");
        EXPECT_EQ(dialog.FindChildByName(u"msgtitle")->GetWindowText(), u"caption");
        for (auto [id, wanted] :
             {std::pair{pw::IDOK, type != pw::MB_YESNO}, std::pair{pw::IDCANCEL, type == pw::MB_OKCANCEL},
              std::pair{pw::IDYES, type == pw::MB_YESNO}, std::pair{pw::IDNO, type == pw::MB_YESNO}}) {
          SWindow* b = dialog.GetRoot()->FindChildByID(id);
          ASSERT_NE(b, nullptr) << id;
          EXPECT_EQ(b->IsVisible(true), wanted) << id;
        }
        // The shown buttons stand side by side, the last at the row's end: a lone OK too.
        const int id = type == pw::MB_OK ? pw::IDOK : type == pw::MB_OKCANCEL ? pw::IDCANCEL : pw::IDNO;
        const RECT r = dialog.GetRoot()->FindChildByID(id)->GetWindowRect();
        row_ends.push_back(r.right);
        if (type != pw::MB_OK) {
          const int first = type == pw::MB_OKCANCEL ? pw::IDOK : pw::IDYES;
          EXPECT_LE(dialog.GetRoot()->FindChildByID(first)->GetWindowRect().right, r.left);
        }
        // A click on the rightmost shown button answers it.
        const LPARAM at = pw::MAKELPARAM(static_cast<uint16_t>((r.left + r.right) / 2),
                                         static_cast<uint16_t>((r.top + r.bottom) / 2));
        pw::PostMessageW(d, pw::WM_MOUSEMOVE, 0, at);
        pw::PostMessageW(d, pw::WM_LBUTTONDOWN, 1, at);
        pw::PostMessageW(d, pw::WM_LBUTTONUP, 0, at);
      });
      const int expected = type == pw::MB_OK ? pw::IDOK : type == pw::MB_OKCANCEL ? pw::IDCANCEL : pw::IDNO;
      EXPECT_EQ(dialog.Show(nullptr, u"line one\nline two", u"caption", type), expected);
    }
    ASSERT_EQ(row_ends.size(), 3u);
    EXPECT_EQ(row_ends[0], row_ends[1]) << "OK alone ends where OK and Cancel end";
    EXPECT_EQ(row_ends[2], row_ends[1]);
  }
}

}  // namespace
}  // namespace SOUI
