// The four Start pages inside the main window's content card, each in every state it has, with
// its longest texts, in every language at 100, 150 and 200 %: no widget covers another, nor the
// card's status line ("status_message"), which keeps its own place at the card's foot.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/content/virus_db_texts.h"
#include "app/shell/language_tables.h"
#include "app/shell/testing/program_in_language.h"
#include "app/virus/virus_db_source.h"
#include "kit/core/kit_string.h"
#include "kit/testing/kit_test.h"
#include "kit/window/swindow.h"
#include "platform/win/window.h"

namespace sarnovel::shell {
namespace {

namespace pw = sarnovel::platform;
using SOUI::SWindow;
using SOUI::U16;
using SOUI::U8;
using testing::Build;
using testing::ChoosableLanguages;
using testing::kScales;
using testing::ProgramInLanguage;
using testing::ProgramUnitScope;

// A folder the setting may name, long enough that the panel shortens it.
constexpr char kLongSystemFolder[] = "/srv/mirrors/clamav/signatures/from-the-freshclam-of-the-office/current/dbs";

// What a Start page state shows: the virus panel's status text (untranslated; "%s" the system
// folder), whether the download bar is shown, the check-engine button's label and the card's
// status line. Empty texts leave the widget as it is.
struct PageState {
  const char* name;
  std::u16string_view hint;
  bool progress = false;
  std::u16string_view check;
  std::u16string_view status;
};

const PageState kFilePageStates[] = {{"no folders", {}, false, {}, {}}, {"six folders", {}, false, {}, {}}};

// Each state the virus Start page has, with its longest texts.
const PageState kVirusPageStates[] = {
    {"no database", u"%s 中没有病毒库：需由 freshclam 联网下载，下载完成后请点击「重试」。", false, u"重试",
     u"%s 中没有病毒库：需由 freshclam 联网下载，下载完成后请点击「重试」。"},
    {"refused",
     u"系统的 ClamAV 病毒库目录 %s 或其中的文件属于其他用户，未使用。请让该目录及其中的文件只属于 root 或 "
     u"clamav，然后点击「重试」。",
     false, u"重试", u"正在检查病毒库更新…"},
    {"downloading", u"正在下载病毒库…", true, u"下载病毒库", u"正在下载病毒库…"},
    {"installing", u"正在安装病毒库…", true, u"检测引擎", u"正在安装病毒库…"},
    {"starting", u"正在启动病毒检测引擎，首次加载可能需要一些时间…", false, u"检测引擎",
     u"正在启动病毒检测引擎，首次加载可能需要一些时间…"},
    {"ready", u"ClamAV 已就绪。", false, u"已就绪", u"ClamAV 引擎已就绪。"},
    {"failed", u"检测引擎启动失败，请点击「重试」；若仍失败，请用 freshclam 更新系统病毒库。", false, u"重试",
     u"检测引擎启动失败，请点击「重试」；若仍失败，请用 freshclam 更新系统病毒库。"},
};

std::string Rect(const SOUI::RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

bool Overlap(const SOUI::RECT& a, const SOUI::RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The shown widgets below `w` that show none of their own children: what the user sees drawn.
void InnermostShown(SWindow* w, std::vector<SWindow*>& out) {
  if (!w->IsVisible(true)) return;
  bool shows_child = false;
  for (SWindow* c : w->GetChildren()) shows_child |= c->IsVisible(true);
  if (!shows_child) {
    out.push_back(w);
    return;
  }
  for (SWindow* c : w->GetChildren()) InnermostShown(c, out);
}

std::string NameOf(SWindow* w) { return w->GetName().empty() ? U8(w->GetObjectClass()) : U8(w->GetName()); }

// Loads the page as the content host does: the card's content host holds it, filling it.
SWindow* LoadPage(SOUI::SHostWnd& main, std::u16string_view page) {
  SWindow* content_host = main.FindChildByName(u"content_host");
  if (!content_host) return nullptr;
  content_host->DestroyAllChildren();
  SOUI::SXmlDoc doc;
  if (!SOUI::SApplication::getSingletonPtr()->LoadXmlDocument(&doc, u"LAYOUT", page)) return nullptr;
  SWindow* root = SWindow::CreateWindowByName(U16(doc.child("window").name()));
  if (!root) return nullptr;
  content_host->InsertChild(root);
  root->InitFromXml(doc.child("window"));
  root->SetAttribute(u"pos", u"0,0,-0,-0");
  return root;
}

void ShowState(SOUI::SApplication& app, SWindow& page, const PageState& state) {
  const auto tr = [&](std::u16string_view source) { return std::u16string(app.tr(source, u"content_host")); };
  const bool rows = std::string_view(state.name) != "no folders";
  for (int i = 1; i <= 6; ++i) {
    const std::u16string n = U16(std::to_string(i));
    SWindow* row = page.FindChildByName(u"start_root_row_" + n);
    if (!row) break;
    page.FindChildByName(u"start_root_" + n)
        ->SetWindowText(u"/home/user/Pictures/Holidays 2024/Camera uploads from the family phones " + n);
    row->SetVisible(rows, true);
  }
  SWindow* status_line = page.GetRoot()->FindChildByName(u"status_message");
  const virus::VirusDbSource source{false, kLongSystemFolder};
  if (!state.status.empty()) status_line->SetWindowText(content::VirusDbTextShown(state.status, source));
  status_line->SetVisible(true, true);
  if (SWindow* progress = page.FindChildByName(u"virus_db_progress")) progress->SetVisible(state.progress, true);
  if (SWindow* check = page.FindChildByName(u"button_check_engine"); check && !state.check.empty())
    check->SetWindowText(tr(state.check));
  kit::test::RunUntilIdle();
  if (SWindow* hint = page.FindChildByName(u"engine_status"); hint && !state.hint.empty())
    hint->SetWindowText(content::VirusDbTextFitted(state.hint, source, hint));
}

// The overlaps of the page's innermost shown widgets with one another and with the status line;
// the card's own full-size widgets (its content host and outline) hold the page and are left out.
std::vector<std::string> Overlaps(SWindow& page) {
  std::vector<SWindow*> shown;
  InnermostShown(&page, shown);
  SWindow* status_line = page.GetRoot()->FindChildByName(u"status_message");
  std::vector<std::string> out;
  for (size_t i = 0; i < shown.size(); ++i) {
    const SOUI::RECT a = shown[i]->GetWindowRect();
    for (size_t j = i + 1; j < shown.size(); ++j) {
      const SOUI::RECT b = shown[j]->GetWindowRect();
      if (Overlap(a, b)) out.push_back(NameOf(shown[i]) + " " + Rect(a) + " and " + NameOf(shown[j]) + " " + Rect(b));
    }
    if (status_line && Overlap(a, status_line->GetWindowRect())) {
      out.push_back(NameOf(shown[i]) + " " + Rect(a) + " under status_message " + Rect(status_line->GetWindowRect()));
    }
  }
  return out;
}

TEST(StartPages, NoWidgetCoversAnotherNorTheStatusLineInAnyStateLanguageOrScale) {
  ProgramUnitScope unit;
  struct Page {
    const char16_t* id;
    std::vector<PageState> states;
  };
  const Page pages[] = {
      {u"page_junk", {kFilePageStates[0]}},
      {u"page_large", {std::begin(kFilePageStates), std::end(kFilePageStates)}},
      {u"page_duplicate", {std::begin(kFilePageStates), std::end(kFilePageStates)}},
      {u"page_virus", {std::begin(kVirusPageStates), std::end(kVirusPageStates)}},
  };
  for (const UiLanguageEntry* row : ChoosableLanguages()) {
    const std::string language = U8(row->code);
    ProgramInLanguage program(*row);
    auto main = Build(program.app(), u"LAYOUT:XML_MAINWND", 0, 0, /*paints=*/false);
    ASSERT_NE(main, nullptr);
    for (const Page& p : pages) {
      SWindow* page = LoadPage(*main, p.id);
      ASSERT_NE(page, nullptr) << U8(p.id);
      for (int scale : kScales) {
        // The window at its least size, where the card is smallest.
        main->SetScale(scale);
        pw::SetWindowPos(main->GetHwnd(), nullptr, 0, 0, 1000 * scale / 100, 620 * scale / 100,
                         pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
        for (const PageState& state : p.states) {
          kit::test::RunUntilIdle();
          main->UpdateNow();
          ShowState(program.app(), *page, state);
          kit::test::RunUntilIdle();
          main->UpdateNow();
          for (const std::string& overlap : Overlaps(*page)) {
            ADD_FAILURE() << U8(p.id) << " [" << state.name << ", " << language << ", " << scale << " %]: " << overlap;
          }
        }
      }
    }
  }
}

// The download bar keeps its layout's 8 dp and is one filled bar at every scale: between its
// skin's 4-px margins there are rows to stretch.
TEST(StartPages, TheDatabaseBarIsFilledAtEveryScale) {
  ProgramUnitScope unit;
  ProgramInLanguage program(*ChoosableLanguages().front());
  auto main = Build(program.app(), u"LAYOUT:XML_MAINWND", 0, 0);
  ASSERT_NE(main, nullptr);
  SWindow* page = LoadPage(*main, u"page_virus");
  ASSERT_NE(page, nullptr);
  SWindow* bar = page->FindChildByName(u"virus_db_progress");
  ASSERT_NE(bar, nullptr);
  bar->SetAttribute(u"value", u"1000");
  bar->SetVisible(true, true);
  for (int scale : kScales) {
    SCOPED_TRACE(scale);
    main->SetScale(scale);
    pw::SetWindowPos(main->GetHwnd(), nullptr, 0, 0, 1000 * scale / 100, 620 * scale / 100,
                     pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    kit::test::RunUntilIdle();
    const SOUI::RECT r = bar->GetWindowRect();
    ASSERT_EQ(r.bottom - r.top, 8 * scale / 100);
    std::vector<std::string> unfilled;
    for (int y = r.top; y < r.bottom; ++y) {
      const uint32_t pixel = kit::test::PixelAt(*main, (r.left + r.right) / 2, y) & 0xFFFFFF;
      if (pixel != 0x2563EB) unfilled.push_back("row " + std::to_string(y - r.top) + ": " + std::to_string(pixel));
    }
    EXPECT_EQ(unfilled, std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace sarnovel::shell
