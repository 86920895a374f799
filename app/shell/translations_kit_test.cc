// The shipped translations through the real kit: each language of the table chosen at start-up,
// its packages installed from the compiled bundle, every text answered, every glyph in its
// package's face, every drawn text in its box in every layout, language and scale, and pictures
// of the main screens in every language kept beside the test (listed in its log).
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/content/virus_db_texts.h"
#include "app/foundation/base/format_w.h"
#include "app/report/junk_report_adapter.h"
#include "app/report/list_report_adapter.h"
#include "app/sessions/large_report.h"
#include "app/shell/caption_menu.h"
#include "app/shell/language_bootstrap.h"
#include "app/shell/language_tables.h"
#include "app/shell/program_controls.h"
#include "app/shell/testing/program_in_language.h"
#include "app/shell/tip_question.h"
#include "app/ui/dialogs/mgr_tooltip.h"
#include "app/ui/menu/smenuex2.h"
#include "app/ui/theme/resource_loading.h"
#include "app/ui/theme/theme_names.h"
#include "app/ui/tip/dlg_tip.h"
#include "app/virus/virus_db_source.h"
#include "app/virus/virus_report.h"
#include "kit/app/application.h"
#include "kit/core/kit_string.h"
#include "kit/core/xml_doc.h"
#include "kit/host/shostwnd.h"
#include "kit/layout/layout_units.h"
#include "kit/popup/smenuex.h"
#include "kit/popup/smessagebox.h"
#include "kit/render/font_alias.h"
#include "kit/res/skin_pool.h"
#include "kit/res/ui_def.h"
#include "kit/testing/kit_test.h"
#include "kit/testing/test_widgets.h"
#include "kit/testing/text_fit.h"
#include "kit/translator/translator.h"
#include "kit/view/scombobox.h"
#include "platform/sys/message_box.h"
#include "platform/win/window.h"

namespace sarnovel::shell {
namespace {

namespace pw = sarnovel::platform;
using SOUI::CAutoRefPtr;
using SOUI::SStringW;
using SOUI::SWindow;
using SOUI::U16;
using SOUI::U8;
using testing::Build;
using testing::ChoosableLanguages;
using testing::kScales;
using testing::ProgramInLanguage;
using testing::ProgramUnitScope;

// --- the PO files as written

struct PoEntry {
  std::u16string context, source, translation;
  int line = 0;
};

struct PoFile {
  std::string path;
  bool found = false;
  std::u16string face;  // the X-Brevalo-Fonts header
  std::vector<PoEntry> entries;
  // The translation of (context, source); empty when the file has no such entry.
  std::u16string Find(std::u16string_view context, std::u16string_view source) const {
    for (const PoEntry& e : entries)
      if (e.context == context && e.source == source) return e.translation;
    return {};
  }
};

std::string Unquote(const std::string& s) {
  const size_t a = s.find('"'), b = s.rfind('"');
  std::string out;
  for (size_t i = a + 1; i < b; ++i) {
    if (s[i] == '\\' && i + 1 < b) {
      const char c = s[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

PoFile ReadPo(const std::string& path) {
  PoFile po;
  po.path = path;
  std::ifstream in(path);
  po.found = in.good();
  std::string line, key, context, id, str;
  bool has_id = false;
  int n = 0, id_line = 0;
  auto flush = [&] {
    if (has_id && id.empty()) {
      const std::string header = str, tag = "X-Brevalo-Fonts:";
      if (size_t at = header.find(tag); at != std::string::npos) {
        std::string face = header.substr(at + tag.size(), header.find('\n', at) - at - tag.size());
        face.erase(0, face.find_first_not_of(' '));
        po.face = U16(face);
      }
    } else if (has_id) {
      po.entries.push_back({U16(context), U16(id), U16(str), id_line});
    }
    context.clear(), id.clear(), str.clear(), key.clear();
    has_id = false;
  };
  while (std::getline(in, line)) {
    ++n;
    if (line.empty() || line[0] == '#') {
      if (line.empty() && has_id) flush();
      continue;
    }
    if (line.rfind("msgctxt ", 0) == 0) {
      if (has_id) flush();
      key = "ctx", context = Unquote(line);
    } else if (line.rfind("msgid ", 0) == 0) {
      if (has_id) flush();
      key = "id", id = Unquote(line), has_id = true, id_line = n;
    } else if (line.rfind("msgstr ", 0) == 0) {
      key = "str", str = Unquote(line);
    } else if (line[0] == '"') {
      (key == "ctx" ? context : key == "id" ? id : str) += Unquote(line);
    }
  }
  flush();
  return po;
}

std::string PoPath(std::u16string_view code, const char* package) {
  return std::string(UI_RESOURCES_DIR) + "/lang/" + U8(code) + "/" + package + ".po";
}

// The rows of the language table that load a translation (18).
std::vector<const UiLanguageEntry*> TranslatedLanguages() {
  std::vector<const UiLanguageEntry*> out;
  for (const UiLanguageEntry& row : UiLanguageTable())
    if (!row.translationCode.empty()) out.push_back(&row);
  return out;
}

bool HasSharedPackage(std::u16string_view code) {
  for (std::u16string_view c : {u"en", u"es", u"fr", u"it", u"ja", u"ko", u"pt", u"tw"})
    if (c == code) return true;
  return false;
}

std::u16string SharedName(std::u16string_view code) { return code == u"tw" ? u"zhTW" : std::u16string(code); }

// The program package of a language, or the case's failure naming the missing file.
std::optional<PoFile> ProgramPo(const UiLanguageEntry& row) {
  PoFile po = ReadPo(PoPath(row.translationCode, "LANG"));
  if (!po.found) {
    ADD_FAILURE() << po.path << " is missing";
    return std::nullopt;
  }
  return po;
}

std::string LanguageId(const UiLanguageEntry& row) { return U8(row.translationCode); }

// --- the program at start-up in one language (testing/program_in_language.h)

TEST(Translations, EachLanguageChosenAtStartUpAnswersEveryTextOfItsPackage) {
  for (const UiLanguageEntry* row : TranslatedLanguages()) {
    SCOPED_TRACE(LanguageId(*row));
    const std::optional<PoFile> po = ProgramPo(*row);
    if (!po) continue;
    ProgramInLanguage program(*row);
    ASSERT_TRUE(program.bootstrapped());
    SOUI::ITranslatorMgr& tr = program.translator();
    EXPECT_EQ(tr.GetLanguage(), row->translationCode);
    // The shared package (the language's own or the English one) and the program's.
    EXPECT_EQ(tr.InstalledCount(), 2u);
    EXPECT_EQ(tr.FontFace(u"default").value_or(u"<none>"), po->face) << "the package's font";
    EXPECT_GT(po->entries.size(), 200u);
    for (const PoEntry& e : po->entries)
      EXPECT_EQ(tr.tr(e.source, e.context), e.translation) << po->path << ":" << e.line;
    // The shared dialogs answer in the language even where it has no shared package.
    const PoFile english = ReadPo(PoPath(u"en", "LANGGLOBAL"));
    for (const PoEntry& e : english.entries) {
      EXPECT_EQ(tr.tr(e.source, e.context), po->Find(e.context, e.source))
          << "shared text \"" << U8(e.source) << "\" in " << po->path;
    }
  }
}

TEST(Translations, ADutchUserGetsTheDutchTextOfASharedDialog) {
  const UiLanguageEntry* dutch = FindUiLanguageByCode(u"nl");
  ASSERT_NE(dutch, nullptr);
  const std::optional<PoFile> po = ProgramPo(*dutch);
  if (!po) return;
  ProgramInLanguage program(*dutch);
  const std::u16string dutch_text = po->Find(u"", u"微信扫码联系客服");
  ASSERT_FALSE(dutch_text.empty());
  EXPECT_EQ(program.translator().tr(u"微信扫码联系客服", u""), dutch_text);
  EXPECT_NE(dutch_text, ReadPo(PoPath(u"en", "LANGGLOBAL")).Find(u"", u"微信扫码联系客服"));
}

TEST(Translations, EveryTranslationHasItsGlyphsInItsPackagesFace) {
  SOUI::FontAliases::Get();
  for (const UiLanguageEntry* row : TranslatedLanguages()) {
    std::vector<std::string> paths{PoPath(row->translationCode, "LANG")};
    if (HasSharedPackage(row->translationCode)) paths.push_back(PoPath(SharedName(row->translationCode), "LANGGLOBAL"));
    for (const std::string& path : paths) {
      SCOPED_TRACE(path);
      const PoFile po = ReadPo(path);
      if (!po.found) {
        ADD_FAILURE() << path << " is missing";
        continue;
      }
      ASSERT_FALSE(po.face.empty());
      EXPECT_TRUE(SOUI::FontAliases::Get().HasAlias(po.face)) << U8(po.face);
      for (const PoEntry& e : po.entries)
        EXPECT_TRUE(SOUI::FaceCoversText(po.face, e.translation))
            << path << ":" << e.line << " \"" << U8(e.translation) << "\" in " << U8(po.face);
    }
  }
}

// --- fit and pictures

std::string ShotPath(const UiLanguageEntry& row, const std::string& what) {
  return std::string(TRANSLATION_SHOTS) + "/" + LanguageId(row) + "_" + what + ".png";
}

void KeepShot(SOUI::SHostWnd& host, const UiLanguageEntry& row, const std::string& what) {
  const std::string path = ShotPath(row, what);
  EXPECT_TRUE(kit::test::WritePng(kit::test::Snapshot(host), path)) << path;
  std::printf("screenshot: %s\n", path.c_str());
}

// The text's width in the widget's font, as the kit draws it.
int TextWidth(SOUI::IRenderFactory& render, SWindow* widget, std::u16string_view text) {
  CAutoRefPtr<SOUI::IRenderTarget> rt = render.CreateRenderTarget(1, 1);
  CAutoRefPtr<SOUI::IFont> font = widget->GetStateFont(0);
  rt->SelectFont(font.get());
  return rt->MeasureText(text).cx;
}

int Width(const SOUI::RECT& r) { return r.right - r.left; }

// The text in `widget`'s font within `room` pixels, for a text whose box reaches under a
// neighbour that the drawn-text check does not see (a filter's label and its size column, the
// version and the update button beside it).
void ExpectTextWithin(SOUI::IRenderFactory& render, SWindow* widget, std::u16string_view text, int room,
                      std::string_view where) {
  const int need = TextWidth(render, widget, text);
  EXPECT_LE(need, room) << where << ": \"" << U8(text) << "\" in " << U8(widget->GetName()) << " needs " << need
                        << " px of " << room;
}

std::vector<sessions::ReportGroup> JunkGroups() {
  std::vector<sessions::ReportGroup> groups;
  uint64_t id = 1;
  for (const char16_t* category : {u"系统缓存", u"浏览器缓存", u"应用程序日志", u"下载"}) {
    sessions::ReportGroup group;
    group.id = 1000 + id;
    group.name = category;
    for (int i = 0; i < 2; ++i, ++id) {
      sessions::ReportItem item;
      item.id = id;
      item.name = u"cache" + U16(std::to_string(id)) + u".tmp";
      item.path = u"/home/user/.cache/" + item.name;
      item.size = id * 1048576;
      item.size_text = sessions::FormatReportSize(item.size);
      item.icon_id = sessions::kFileIcon;
      item.detail = category;
      group.items.push_back(std::move(item));
    }
    group.RecomputeTotals();
    groups.push_back(std::move(group));
  }
  return groups;
}

TEST(Translations, TheMainScreensArePicturedInEveryLanguage) {
  for (const UiLanguageEntry* row : TranslatedLanguages()) {
    SCOPED_TRACE(LanguageId(*row));
    if (!ProgramPo(*row)) continue;
    ProgramInLanguage program(*row);
    SOUI::ITranslatorMgr& tr = program.translator();
    auto t = [&](std::u16string_view context, std::u16string_view source) {
      return std::u16string(tr.tr(source, context));
    };

    // The main window with the report footer as the junk report shows it.
    if (auto main = Build(program.app(), u"LAYOUT:XML_MAINWND", 0, 0)) {
      if (SWindow* footer = main->FindChildByName(u"shell_report_footer")) footer->SetVisible(true, true);
      main->FindChildByName(u"button_clean")->SetWindowText(t(u"content_host", u"清理"));
      main->FindChildByName(u"button_rescan")->SetWindowText(t(u"content_host", u"重新扫描"));
      kit::test::RunUntilIdle();
      KeepShot(*main, *row, "main_window");
    }
    // Each Start page in the content card's size.
    for (const char16_t* page : {u"page_junk", u"page_large", u"page_duplicate", u"page_virus"}) {
      if (auto host = Build(program.app(), u"LAYOUT:" + std::u16string(page), 760, 545))
        KeepShot(*host, *row, U8(page));
    }
    // The junk report with a few categories, their names through the translator as the rows ask.
    if (auto report = Build(program.app(), u"LAYOUT:report_junk", 760, 545)) {
      auto* adapter = new report::JunkReportAdapter(JunkGroups());
      EXPECT_TRUE(report::BindReportAdapters(report->GetRoot(), 0, nullptr, nullptr, nullptr, adapter));
      adapter->Release();
      kit::test::RunUntilIdle();
      KeepShot(*report, *row, "report_junk");
    }
    // A tip dialog: the language switch's question with its two buttons.
    {
      SOUI::SDlgTipChina dlg(t(u"text", u"提示"), t(u"text", u"立即重启"), t(u"text", u"取消"));
      dlg.AddText(t(u"text", u"需要重启程序才能应用所选语言。是否立即重启？"));
      SOUI::testing::LoopDriver driver;
      driver.Then([&] {
        KeepShot(dlg, *row, "tip_dialog");
        dlg.EndDialog(1);
      });
      dlg.DoModal(nullptr);
    }
    // The caption menu as it opens.
    {
      SOUI::SMenuEx2 menu;
      ASSERT_TRUE(menu.LoadMenu(u"SMENUEX:menu_caption_ovs"));
      SOUI::testing::LoopDriver driver;
      driver.Then([&] {
        KeepShot(menu, *row, "caption_menu");
        SOUI::SMenuEx2::EndMenu(0);
      });
      menu.TrackPopupMenu(SOUI::TPM_RETURNCMD, 10, 10, nullptr);
    }
  }
}

// --- every drawn text in its box: each layout the program shows, in every language and scale

// Fails the case for each text of `root` that does not fit, naming layout, widget, language and
// scale; `drawn` (may be null) gets every text drawn.
void ExpectTextsFit(SWindow* root, std::string_view layout, std::string_view language, int scale,
                    std::vector<std::u16string>* drawn = nullptr) {
  for (const kit::test::TextMisfit& m : kit::test::FindTextMisfits(root, drawn))
    ADD_FAILURE() << layout << " " << m.widget << " [" << language << ", " << scale << " %]: \"" << m.text << "\" "
                  << m.what;
}

// The content host's own texts that never reach its status line, each with where it shows.
const std::map<std::u16string, const char*>& NotOnTheStatusLine() {
  static const std::map<std::u16string, const char*> texts = {
      {u"系统的 ClamAV 病毒库目录 %s 可被他人更改，未使用。请让该目录及其中的文件只属于 root 或 clamav、他人不可写入，"
       u"然后点击「重试」。",
       "the virus panel's wrapped hint"},
      {u"系统的 ClamAV 病毒库目录 %s 或其中的文件属于其他用户，未使用。请让该目录及其中的文件只属于 root 或 clamav，"
       u"然后点击「重试」。",
       "the virus panel's wrapped hint"},
      {u"系统的 ClamAV 病毒库目录 %s 不是目录，或其中的病毒库不是普通文件，未使用。请用 freshclam "
       u"重新下载后点击「重试」。",
       "the virus panel's wrapped hint"},
      {u"系统的 ClamAV 病毒库目录 %s 是 FIFO，不是目录，未使用。"
       u"请在 config.ini 的 [VirusDb] SystemFolder 中指定目录（snvirus setting VirusDb SystemFolder "
       u"DIR），然后点击「重试」。",
       "the virus panel's wrapped hint"},
      {u"系统的 ClamAV 病毒库目录 %s 是套接字，不是目录，未使用。"
       u"请在 config.ini 的 [VirusDb] SystemFolder 中指定目录（snvirus setting VirusDb SystemFolder "
       u"DIR），然后点击「重试」。",
       "the virus panel's wrapped hint"},
      {u"系统的 ClamAV 病毒库目录 %s 是设备，不是目录，未使用。"
       u"请在 config.ini 的 [VirusDb] SystemFolder 中指定目录（snvirus setting VirusDb SystemFolder "
       u"DIR），然后点击「重试」。",
       "the virus panel's wrapped hint"},
      {u"系统的 ClamAV 病毒库目录 %s 是普通文件，不是目录，未使用。"
       u"请在 config.ini 的 [VirusDb] SystemFolder 中指定目录（snvirus setting VirusDb SystemFolder "
       u"DIR），然后点击「重试」。",
       "the virus panel's wrapped hint"},
      {u"系统的 ClamAV 病毒库目录 %s 中的病毒库不是普通文件，未使用。请用 freshclam 重新下载后点击「重试」。",
       "the virus panel's wrapped hint"},
      {u"系统的 ClamAV 病毒库无法使用，请用 freshclam 更新后点击「重试」。", "the virus panel's wrapped hint"},
      {u"暂时无法获取病毒库，请检查网络后重试。", "the virus panel's wrapped hint"},
      {u"首次需联网下载病毒库；完成后可「检测引擎」预热。", "the virus panel's wrapped hint"},
      {u"最多显示 6 个扫描文件夹；请先移除一个文件夹。", "the folder limit's dialog"},
      {u"以下文件夹无法扫描，本次已跳过：", "the skipped folders' dialog"},
      {u"系统虚拟文件夹，不扫描：%s", "the skipped folders' dialog"},
      // Folders a scan leaves alone, the picker's failures and a failed scan's or clean's limit of open files.
      {u"文件夹不存在，不扫描：%s", "the skipped folders' dialog"},
      {u"受保护的文件夹，不扫描：%s", "the skipped folders' dialog"},
      {u"没有可用的文件夹选择器（请安装 zenity）。", "the folder picker's message box"},
      {u"文件夹选择器未能启动：打开的文件过多（上限为 %s）。请提高打开文件数的上限后重试。",
       "the folder picker's message box"},
      {u"文件夹选择器（zenity）出错，未选择任何文件夹。", "the folder picker's message box"},
      {u"打开文件数的上限为 %s，扫描开始时只有 %s 个可用，可能过少。请提高该上限后重新扫描。",
       "the failed scan's message box"},
      {u"打开文件数的上限为 %s，清理开始时只有 %s 个可用，可能过少。请在下次清理前提高该上限。",
       "the failed clean's message box"},
      {u"重复文件未删除：%d 个。这些文件在扫描后已更改。", "the failed clean's message box"},
      {u"重复文件未删除：%d 个。要保留的副本属于该文件所有者以外的帐户。", "the failed clean's message box"},
      {u"重复文件未删除：%d 个。要保留的副本可被其他帐户删除或更改。", "the failed clean's message box"},
      // A refused folder named whole: the panel hint's tool tip.
      {u"系统的 ClamAV 病毒库目录 %s 可被他人更改（%s）", "the virus panel's tool tip"},
      {u"系统的 ClamAV 病毒库目录 %s 或其中的文件属于其他用户（%s）", "the virus panel's tool tip"},
      {u"系统的 ClamAV 病毒库目录 %s 不是目录，或其中的病毒库不是普通文件（%s）", "the virus panel's tool tip"},
      {u"系统的 ClamAV 病毒库目录 %s 无法读取（%s）", "the virus panel's tool tip"},
      {u"%s：所有者 %s，权限 %s", "the virus panel's tool tip"},
  };
  return texts;
}

// Every text of the content host's catalogue (resources/lang/code_texts.xml) the status line
// may show, translated, each directive filled with a wide figure or the default system folder.
std::vector<std::u16string> StatusLineTexts(SOUI::SApplication& app) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_file((std::string(UI_RESOURCES_DIR) + "/lang/code_texts.xml").c_str()));
  std::vector<std::u16string> out;
  for (pugi::xml_node package : doc.child("texts").children("package")) {
    if (std::string_view(package.attribute("name").value()) != "LANG") continue;
    for (pugi::xml_node context : package.children("context")) {
      if (std::string_view(context.attribute("name").value()) != "content_host") continue;
      for (pugi::xml_node text : context.children("text")) {
        const std::u16string source = U16(text.child_value());
        if (NotOnTheStatusLine().count(source) != 0) continue;
        std::u16string shown(app.tr(source, u"content_host"));
        for (const auto& [directive, figure] :
             {std::pair<std::u16string_view, std::u16string_view>{u"%d", u"9999999"}, {u"%s", u"/var/lib/clamav"}}) {
          for (size_t at = shown.find(directive); at != std::u16string::npos; at = shown.find(directive, at + 1))
            shown.replace(at, directive.size(), figure);
        }
        out.push_back(shown);
      }
    }
  }
  EXPECT_GT(out.size(), 40u) << "the catalogue's content_host texts";
  return out;
}

// Every text the virus panel's status ("engine_status") can show, untranslated: the panel's own
// hints (each refusal of the system folder among them), the hints by database state and of the
// engine, the no-database lines and the lines of an engine that failed.
std::vector<std::u16string> VirusPanelSources() {
  std::vector<std::u16string> sources;
  for (const auto& [source, where] : NotOnTheStatusLine())
    if (std::string_view(where) == "the virus panel's wrapped hint") sources.push_back(source);
  for (const char16_t* source : {u"病毒库尚未安装。首次使用需要联网下载。",
                                 u"%s 中没有病毒库：需由 freshclam 联网下载，下载完成后请点击「重试」。",
                                 u"正在检查病毒库更新…", u"正在安装病毒库…", u"ClamAV 已就绪。",
                                 u"病毒库已就绪，正在启动检测引擎…", u"正在启动病毒检测引擎，首次加载可能需要一些时间…",
                                 u"检测引擎启动失败，请点击「重试」；若仍失败，请重新下载病毒库。",
                                 u"检测引擎启动失败，请点击「重试」；若仍失败，请用 freshclam 更新系统病毒库。"})
    sources.push_back(source);
  return sources;
}

// Folders [VirusDb] SystemFolder may name: the default, and folders of 25 and 75 characters.
constexpr const char* kSystemFolders[] = {
    "/var/lib/clamav", "/srv/office/clamav/sig-db",
    "/srv/mirrors/clamav/signatures/from-the-freshclam-of-the-office/current/dbs"};

// The states of the virus panel: each text of its status as the panel shows it, a text naming
// the system folder once with each folder (shortened to the status's lines as the panel does it,
// still naming the folder by its last part), a download's percentage, and each label of the
// check-engine button.
std::vector<std::function<void()>> VirusPanelStates(SOUI::SApplication& app, SOUI::SHostWnd& host) {
  SWindow* status = host.FindChildByName(u"engine_status");
  EXPECT_NE(status, nullptr);
  std::vector<std::function<void()>> states;
  if (!status) return states;
  for (const std::u16string& source : VirusPanelSources()) {
    if (source.find(u"%s") == std::u16string::npos) {
      states.push_back([&app, status, source] { status->SetWindowText(app.tr(source, u"content_host")); });
      continue;
    }
    for (const char* folder : kSystemFolders) {
      states.push_back([&host, status, source, folder] {
        kit::test::RunUntilIdle();  // laid out at the scale set
        host.UpdateNow();
        const std::u16string shown = content::VirusDbTextFitted(source, virus::VirusDbSource{false, folder}, status);
        const std::string_view whole(folder);
        EXPECT_NE(shown.find(U16(whole.substr(whole.rfind('/')))), std::u16string::npos)
            << "the status names the folder " << folder << ": " << U8(shown);
        status->SetWindowText(shown);
      });
    }
  }
  states.push_back([&app, status] {
    status->SetWindowText(std::u16string(app.tr(u"正在下载病毒库…", u"content_host")) + u" 100%");
  });
  // The check-engine button with each label the panel gives it.
  if (SWindow* check = host.FindChildByName(u"button_check_engine")) {
    for (const char16_t* label : {u"检测引擎", u"重试", u"下载病毒库", u"已就绪"})
      states.push_back([&app, check, label] { check->SetWindowText(app.tr(label, u"content_host")); });
  }
  return states;
}

// The status line of the content card: each of its texts on its one line at every scale (a
// folder or an error message appended beyond the line is cut with an ellipsis, which the
// drawn-text check sees).
void CheckStatusLine(ProgramInLanguage& program, SOUI::SHostWnd& main, std::vector<std::u16string> texts,
                     const std::string& language) {
  SWindow* line = main.FindChildByName(u"status_message");
  ASSERT_NE(line, nullptr);
  const std::u16string long_folder =
      u"/srv/mirrors/clamav/signatures/from-the-freshclam-of-the-office-server/current/database";
  for (int scale : kScales) {
    main.SetScale(scale);
    pw::SetWindowPos(main.GetHwnd(), nullptr, 0, 0, 1000 * scale / 100, 620 * scale / 100,
                     pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    line->SetVisible(true, true);
    kit::test::RunUntilIdle();
    main.UpdateNow();
    const int room = Width(line->GetContentRect());
    const std::string where = "status_message [" + language + ", " + std::to_string(scale) + " %]";
    for (const std::u16string& text : texts) ExpectTextWithin(program.render(), line, text, room, where);
    std::u16string cut(
        program.app().tr(u"%s 中没有病毒库：需由 freshclam 联网下载，下载完成后请点击「重试」。", u"content_host"));
    cut.replace(cut.find(u"%s"), 2, long_folder);
    line->SetWindowText(cut);
    kit::test::RunUntilIdle();
    main.UpdateNow();
    ExpectTextsFit(main.GetRoot(), "XML_MAINWND", language, scale);
  }
}

// Checks the host at each scale, its window grown from `base` (its size at 100 %) by the scale,
// once for each of `states` (what the program sets in it; none: the layout as built).
void ExpectFitAtEveryScale(SOUI::SHostWnd& host, SOUI::SIZE base, std::string_view layout, std::string_view language,
                           const std::vector<std::function<void()>>& states = {}) {
  for (int scale : kScales) {
    host.SetScale(scale);
    pw::SetWindowPos(host.GetHwnd(), nullptr, 0, 0, base.cx * scale / 100, base.cy * scale / 100,
                     pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    for (size_t i = 0; i < std::max<size_t>(states.size(), 1); ++i) {
      if (i < states.size()) states[i]();
      kit::test::RunUntilIdle();
      host.UpdateNow();
      ExpectTextsFit(host.GetRoot(), layout, language, scale);
    }
  }
}

std::vector<sessions::LargeReportEntry> LargeEntries() {
  std::vector<sessions::LargeReportEntry> out;
  uint64_t id = 1;
  for (const char16_t* type : {u"压缩包", u"文档", u"图片", u"媒体文件", u"其他"}) {
    sessions::LargeReportEntry e;
    e.item.id = id;
    e.item.name = u"Quarterly figures and the pictures of the summer holiday " + U16(std::to_string(id)) + u".zip";
    e.item.path = u"/home/user/Documents/archive/2024/very/deep/folder/" + e.item.name;
    e.item.size = id * 1073741824ULL;
    e.item.size_text = sessions::FormatReportSize(e.item.size);
    e.type_text = type;
    out.push_back(std::move(e));
    ++id;
  }
  return out;
}

std::vector<virus::VirusReportEntry> VirusEntries() {
  std::vector<virus::VirusReportEntry> out;
  for (uint64_t id = 1; id <= 3; ++id) {
    virus::VirusReportEntry e;
    e.item.id = id;
    e.item.name = u"invoice_" + U16(std::to_string(id)) + u".pdf.exe";
    e.item.path = u"/home/user/Downloads/mail attachments/" + e.item.name;
    e.item.size = id * 4096;
    e.item.size_text = sessions::FormatReportSize(e.item.size);
    e.threat_name = u"Sarnovel.Test.Threat";
    e.status_text = u"Detected";
    out.push_back(std::move(e));
  }
  return out;
}

// Every layout the main window shows, in the room it gets there (the content card 760 × 545 at
// 100 %, less the report footer's 68 on a report page), with rows in the lists.
void CheckContentLayouts(ProgramInLanguage& program, std::string_view language) {
  struct Page {
    const char16_t* id;
    int height;
  };
  const Page pages[] = {
      {u"page_junk", 545},
      {u"page_large", 545},
      {u"page_duplicate", 545},
      {u"page_virus", 545},
      {u"state_scanning_junk", 545},
      {u"state_scanning_large", 545},
      {u"state_scanning_duplicate", 545},
      {u"state_scanning_virus", 545},
      {u"state_generate_report", 545},
      {u"state_cleaning", 545},
      {u"state_clean_complete", 545},
      {u"state_found_nothing", 545},
      {u"report_junk", 477},
      {u"report_large", 477},
      {u"report_duplicate", 477},
      {u"report_virus", 477},
  };
  for (const Page& page : pages) {
    auto host = Build(program.app(), u"LAYOUT:" + std::u16string(page.id), 760, page.height, /*paints=*/false);
    if (!host) continue;
    const std::u16string id(page.id);
    if (id == u"report_junk") {
      auto* adapter = new report::JunkReportAdapter(JunkGroups());
      EXPECT_TRUE(report::BindReportAdapters(host->GetRoot(), 0, nullptr, nullptr, nullptr, adapter));
      adapter->Release();
    } else if (id == u"report_large") {
      auto* adapter = new report::LargeReportAdapter(LargeEntries());
      EXPECT_TRUE(report::BindReportAdapters(host->GetRoot(), 1, adapter, nullptr, nullptr, nullptr));
      adapter->Release();
    } else if (id == u"page_large" || id == u"page_duplicate" || id == u"page_virus") {
      // Every scan-folder row, with a long path and its remove link.
      for (int i = 1; i <= 6; ++i) {
        const std::u16string n = U16(std::to_string(i));
        SWindow* row = host->FindChildByName(u"start_root_row_" + n);
        SWindow* path = host->FindChildByName(u"start_root_" + n);
        ASSERT_TRUE(row && path) << "no scan-folder row " << i;
        path->SetWindowText(u"/home/user/Pictures/Holidays 2024/Camera uploads from the family phones " + n);
        row->SetVisible(true, true);
      }
    } else if (id == u"report_virus") {
      auto* adapter = new report::VirusReportAdapter(VirusEntries());
      EXPECT_TRUE(report::BindReportAdapters(host->GetRoot(), 3, adapter, nullptr, nullptr, nullptr));
      adapter->Release();
    }
    std::vector<std::function<void()>> states;
    // The panel's status with each of its texts, whole: its lines below one another.
    if (id == u"page_virus") states = VirusPanelStates(program.app(), *host);
    if (id == u"state_found_nothing") {
      for (const char16_t* source : {u"重新扫描", u"完毕"}) {
        states.push_back([&, source] {
          host->FindChildByName(u"button_rescan")->SetWindowText(program.app().tr(source, u"content_host"));
        });
      }
    } else if (id == u"report_large") {
      // Each filter's label ends before its size column, which lies over the filter's box.
      states.push_back([&] {
        for (const char16_t* f : {u"all", u"selected", u"archive", u"document", u"image", u"media", u"other", u"huge",
                                  u"medium", u"small", u"older_year", u"older_month", u"within_month"}) {
          const std::u16string name = u"large_filter_" + std::u16string(f);
          SWindow* button = host->FindChildByName(name);
          SWindow* size = host->FindChildByName(name + u"_size");
          if (!button || !size) {
            ADD_FAILURE() << "no filter " << U8(name);
            continue;
          }
          ExpectTextWithin(program.render(), button, button->GetWindowText(),
                           size->GetWindowRect().left - button->GetContentRect().left,
                           "report_large [" + std::string(language) + ", " + std::to_string(host->GetScale()) + " %]");
        }
      });
    }
    // The sort box showing each order, and its list dropped down.
    if (auto* combo = dynamic_cast<SOUI::SComboBox*>(host->FindChildByName(u"combo_report_sort"))) {
      combo->ResetContent();
      for (const char16_t* order : {u"大小-降序", u"大小-升序", u"名称-降序", u"名称-升序"})
        combo->InsertItem(-1, program.app().tr(order, u"content_host"), -1, 0);
      for (int i = 0; i < 4; ++i) states.push_back([combo, i] { combo->SetCurSel(i); });
      states.push_back([&, combo] {
        combo->DropDown();
        kit::test::RunUntilIdle();
        if (SOUI::SHostWnd* list = combo->GetDropDownHost()) {
          list->UpdateNow();
          ExpectTextsFit(list->GetRoot(), U8(id) + "/combo_report_sort drop-down", language, host->GetScale());
        } else {
          ADD_FAILURE() << U8(id) << ": the sort box does not drop down";
        }
        combo->CloseUp();
      });
    }
    ExpectFitAtEveryScale(*host, {760, page.height}, U8(id), language, states);
  }
}

// Every row of a menu level inside its root's padding: the frame skin is drawn inside the
// margin, and the padding keeps the rows off its shadow band and corners. (Rows of one height
// whatever their fonts: smenuex2_test.cc.)
void ExpectRowsInside(const SOUI::SMenuLevel& level, std::string_view name, std::string_view language, int scale) {
  const SOUI::RECT inside = level.GetMenuRoot()->GetContentRect();
  for (size_t i = 0; i < level.GetMenuItemCount(); ++i) {
    SOUI::SMenuItemBase* item = level.GetMenuItem(static_cast<SOUI::UINT>(i), SOUI::MF_BYPOSITION);
    if (!item || item->IsSeparator()) continue;
    const SOUI::RECT r = item->GetWindowRect();
    EXPECT_TRUE(r.top >= inside.top && r.bottom <= inside.bottom && r.left >= inside.left && r.right <= inside.right)
        << name << " [" << language << ", " << scale << " %]: row \"" << U8(item->GetWindowText()) << "\" at " << r.left
        << "," << r.top << ".." << r.right << "," << r.bottom << " leaves the frame's inside " << inside.left << ","
        << inside.top << ".." << inside.right << "," << inside.bottom;
  }
}

TEST(Translations, EveryTextFitsItsBoxInEveryLayoutLanguageAndScale) {
  ProgramUnitScope unit;
  for (const UiLanguageEntry* row : ChoosableLanguages()) {
    const std::string language = U8(row->code);
    SCOPED_TRACE(language);
    ProgramInLanguage program(*row);
    SOUI::ITranslatorMgr& tr = program.translator();
    auto t = [&](std::u16string_view context, std::u16string_view source) {
      return std::u16string(tr.tr(source, context));
    };
    // The main window with the report footer as the reports fill it: the clean or delete
    // button, both summaries with their largest figures, and each notice the footer's hint
    // line shows (the sizes a clean left among them). The lines that wrap end before the
    // rescan button.
    if (auto main = Build(program.app(), u"LAYOUT:XML_MAINWND", 0, 0, /*paints=*/false)) {
      if (SWindow* footer = main->FindChildByName(u"shell_report_footer")) footer->SetVisible(true, true);
      const auto fill = [&](std::u16string_view source, std::u16string_view figure) {
        std::u16string text = t(u"content_host", source);
        if (const size_t at = text.find(u'%'); at != std::u16string::npos) text.replace(at, 2, figure);
        return text;
      };
      const std::u16string size = u"999.9 MB";
      const std::u16string clean_sizes =
          t(u"content_host", u"清理大小") + u" " + size + u"    " + t(u"content_host", u"失败大小") + u" " + size;
      struct Footer {
        const char16_t* clean;
        const char16_t* rescan;
        std::u16string notice;
      };
      const Footer footers[] = {{u"清理", u"重新扫描", t(u"content_host", u"请先勾选要清理的项目。")},
                                {u"清理", u"重新扫描", t(u"content_host", u"清理已取消。")},
                                {u"清理", u"重新扫描", t(u"content_host", u"清理未全部完成。")},
                                {u"清理", u"重新扫描", clean_sizes},
                                {u"删除", u"重新扫描", t(u"content_host", u"威胁清理已取消。")},
                                {u"清理", u"完毕", clean_sizes}};
      const struct {
        const char16_t* name;
        std::u16string text;
      } lines[] = {{u"report_summary_size", t(u"content_host", u"已选择") + u" " + size},
                   {u"report_summary_total", fill(u"总计：%s", size)},
                   {u"report_threat_count", fill(u"威胁：%d", u"9999")},
                   {u"report_virus_selected", fill(u"已选择：%s · 将永久删除", size)}};
      SWindow* notice = main->FindChildByName(u"report_notice");
      ASSERT_NE(notice, nullptr);
      std::vector<std::function<void()>> states;
      for (const Footer& f : footers) {
        states.push_back([&, f] {
          main->FindChildByName(u"button_clean")->SetWindowText(t(u"content_host", f.clean));
          main->FindChildByName(u"button_rescan")->SetWindowText(t(u"content_host", f.rescan));
          for (const auto& line : lines) {
            SWindow* w = main->FindChildByName(line.name);
            w->SetWindowText(line.text);
            w->SetVisible(true, true);
          }
          notice->SetWindowText(f.notice);
          notice->SetVisible(true, true);
          kit::test::RunUntilIdle();
          main->UpdateNow();
          const SOUI::RECT rescan = main->FindChildByName(u"button_rescan")->GetWindowRect();
          for (const char16_t* name : {u"report_summary_total", u"report_virus_selected", u"report_notice"}) {
            EXPECT_LE(main->FindChildByName(name)->GetWindowRect().right, rescan.left)
                << U8(name) << " runs under the rescan button [" << language << "]";
          }
        });
      }
      ExpectFitAtEveryScale(*main, {1000, 620}, "XML_MAINWND", language, states);
      std::vector<std::u16string> status_texts = StatusLineTexts(program.app());
      status_texts.push_back(clean_sizes);
      CheckStatusLine(program, *main, status_texts, language);
    }
    CheckContentLayouts(program, language);
    // The bottom bar and the shared dialogs' layouts.
    // The right row of 340 px holds the update button and the version ("Version: v" and a long
    // version number) 8 px apart.
    if (auto bar = Build(program.app(), u"LAYOUTGLOBAL:part_main_bottom_ovs", 1000, 40, /*paints=*/false)) {
      SWindow* version = bar->FindChildByName(u"version");
      SWindow* update = bar->FindChildByName(u"btn_update");
      SWindow* right = bar->FindChildByName(u"bar_right");
      ASSERT_TRUE(version && update && right);
      const std::u16string text = t(u"text", u"版本号：v") + u"10.12.1024.4096";
      const auto version_fits = [&] {
        const int padding = Width(right->GetWindowRect()) - Width(right->GetContentRect());
        const int room =
            Width(right->GetWindowRect()) - padding - Width(update->GetWindowRect()) - 8 * bar->GetScale() / 100;
        ExpectTextWithin(program.render(), version, text, room,
                         "part_main_bottom_ovs [" + language + ", " + std::to_string(bar->GetScale()) + " %]");
      };
      ExpectFitAtEveryScale(*bar, {1000, 40}, "part_main_bottom_ovs", language, {version_fits});
    }
    // The tip dialog with the language switch's question.
    for (int scale : kScales) {
      SOUI::SDlgTipChina dlg(t(u"text", u"提示"), t(u"text", u"立即重启"), t(u"text", u"取消"));
      dlg.AddText(t(u"text", u"需要重启程序才能应用所选语言。是否立即重启？"));
      dlg.SetScale(scale);
      SOUI::testing::LoopDriver driver;
      driver.Then([&] {
        dlg.UpdateNow();
        ExpectTextsFit(dlg.GetRoot(), "dlg_tip", language, scale);
        const SOUI::RECT ok = kit::test::RectOf(dlg, u"btn_ok"), no = kit::test::RectOf(dlg, u"btn_no");
        const SOUI::RECT body = kit::test::RectOf(dlg, u"wnd_bkgnd");
        EXPECT_GE(no.left, body.left) << "the buttons stay inside the dialog [" << language << ", " << scale << " %]";
        EXPECT_LE(ok.right, body.right) << "[" << language << ", " << scale << " %]";
        dlg.EndDialog(1);
      });
      dlg.DoModal(nullptr);
    }
    // The kit's message box as the program's boxes show it, with its longest text (the refusal for
    // want of descriptors): the buttons a style asks for in the language, the last at the right
    // end of their row (a lone OK too), every text in its box.
    const std::u16string refusal =
        FormatW(t(u"text", u"Brevalo 无法打开主窗口：打开的文件过多（上限为 %s）。请提高打开文件数的上限后重新启动。"),
                u"1048576");
    for (int scale : kScales) {
      for (const SOUI::UINT type : {pw::MB_OK, pw::MB_OKCANCEL, pw::MB_YESNO}) {
        const std::string where =
            "SYS_XML_MSGBOX type " + std::to_string(type) + " [" + language + ", " + std::to_string(scale) + " %]";
        SOUI::SMessageBoxDialog box(SOUI::MessageBoxLayout());
        box.SetScale(scale);
        SOUI::testing::LoopDriver driver;
        driver.Then([&] {
          box.UpdateNow();
          ExpectTextsFit(box.GetRoot(), "SYS_XML_MSGBOX", language, scale);
          const struct {
            int id;
            const char16_t* source;
            bool shown;
          } buttons[] = {{pw::IDOK, u"确定", type != pw::MB_YESNO},
                         {pw::IDYES, u"是", type == pw::MB_YESNO},
                         {pw::IDNO, u"否", type == pw::MB_YESNO},
                         {pw::IDCANCEL, u"取消", type == pw::MB_OKCANCEL}};
          SOUI::LONG shown_end = 0;
          for (const auto& b : buttons) {
            SWindow* button = box.GetRoot()->FindChildByID(b.id);
            ASSERT_NE(button, nullptr) << where;
            EXPECT_EQ(button->IsVisible(true), b.shown) << b.id << " " << where;
            if (!b.shown) continue;
            EXPECT_EQ(std::u16string(button->GetWindowText()), t(u"text", b.source)) << where;
            EXPECT_GE(button->GetWindowRect().left, shown_end) << "buttons side by side " << where;
            shown_end = button->GetWindowRect().right;
            EXPECT_LE(shown_end, button->GetParent()->GetContentRect().right) << where;
          }
          const SWindow* button_row = box.GetRoot()->FindChildByID(pw::IDOK)->GetParent();
          EXPECT_EQ(shown_end, button_row->GetContentRect().right) << "the last at the row's end " << where;
          box.EndDialog(pw::IDOK);
        });
        box.Show(nullptr, refusal, u"Brevalo", type);
      }
    }
    // The common tool tip with each tip a control gives, and a row's whole path.
    if (SOUI::STooltipCmn* tip = SOUI::CreateCommonToolTip()) {
      std::vector<std::u16string> tips;
      for (const char16_t* source : {u"菜单", u"最小化", u"还原", u"最大化", u"关闭"})
        tips.push_back(t(u"text", source));
      tips.push_back(t(u"report_rows", u"删除"));
      tips.push_back(
          u"/home/user/Pictures/Holidays 2024/Camera uploads from the family phones/very/deep/folder/"
          u"IMG_0001 (copy of the copy sent by mail).jpg");
      for (int scale : kScales) {
        for (const std::u16string& text : tips) {
          tip->UpdateTip(1, {100, 100, 140, 130}, text, scale);
          tip->ShowTip(true);
          kit::test::RunUntilIdle();
          tip->UpdateNow();
          std::vector<std::u16string> drawn;
          ExpectTextsFit(tip->GetRoot(), "dlg_tooltip", language, scale, &drawn);
          // The whole tip is drawn, in lines where it wraps (the breaks may eat spaces).
          auto letters = [](std::u16string s) {
            std::erase(s, u' ');
            return s;
          };
          std::u16string lines;
          for (const std::u16string& line : drawn) lines += line;
          EXPECT_EQ(letters(lines), letters(text)) << "the tool tip's lines";
        }
      }
      SOUI::IToolTip* owned = tip;
      SOUI::DestroyCommonToolTip(owned);
    }
    // The caption menu as it opens at 100 % stays at its minimum width (no item needs more),
    // its rows spanning the level inside its frame's padding.
    {
      SOUI::SMenuEx2 menu;
      ASSERT_TRUE(menu.LoadMenu(u"SMENUEX:menu_caption_ovs"));
      SOUI::testing::LoopDriver driver;
      driver.Then([&] {
        SOUI::RECT level{};
        pw::GetWindowRect(menu.GetHwnd(), &level);
        EXPECT_EQ(Width(level), 240) << language << ": the caption menu is wider than its minimum";
        const int row_width = Width(menu.GetMenuRoot()->GetContentRect());
        for (int id : {1, 4, 3}) {
          SWindow* item = menu.GetMenuItem(id);
          ASSERT_NE(item, nullptr);
          EXPECT_EQ(Width(item->GetWindowRect()), row_width)
              << language << ": \"" << U8(item->GetWindowText()) << "\" widens the caption menu";
        }
        SOUI::SMenuEx2::EndMenu(0);
      });
      menu.TrackPopupMenu(SOUI::TPM_RETURNCMD, 10, 10, nullptr);
    }
    // The menus as they open: the caption menu with its language sub-menu, and the tray menu.
    for (int scale : kScales) {
      SOUI::SMenuEx2 caption;
      ASSERT_TRUE(caption.LoadMenu(u"SMENUEX:menu_caption_ovs"));
      SOUI::SMenuEx2* languages = AddLanguageSubmenu(
          program.env(), caption, TranslateText(SOUI::SUiDef::Get().GetString(u"@string/menu_language")));
      ASSERT_NE(languages, nullptr);
      // Each language in its own script (System Default in English).
      for (const UiLanguageEntry& entry : UiLanguageTable()) {
        const SOUI::SMenuExItem2* item = languages->GetMenuItem(static_cast<SOUI::UINT>(entry.id));
        ASSERT_NE(item, nullptr) << U8(entry.nativeName);
        EXPECT_EQ(std::u16string(item->GetWindowText()), entry.nativeName);
      }
      for (SOUI::SMenuLevel* level :
           {static_cast<SOUI::SMenuLevel*>(&caption), static_cast<SOUI::SMenuLevel*>(languages)}) {
        const char* name = level == &caption ? "menu_caption_ovs" : "menu_caption_ovs/languages";
        level->SetScale(scale);
        SOUI::SMenuRootBase* root = level->GetMenuRoot();
        root->LayOutItems(scale);
        ExpectTextsFit(root, name, language, scale);
        ExpectRowsInside(*level, name, language, scale);
      }
      SOUI::SMenuEx tray;
      ASSERT_TRUE(tray.LoadMenu(u"SMENUEX:menu_tray"));
      for (const char16_t* source : {u"隐藏主窗口", u"打开主界面", u"退出程序"})
        tray.AppendMenu(SOUI::MF_STRING, 1, t(u"", source));
      tray.SetScale(scale);
      tray.GetMenuRoot()->LayOutItems(scale);
      ExpectTextsFit(tray.GetMenuRoot(), "menu_tray", language, scale);
      ExpectRowsInside(tray, "menu_tray", language, scale);
    }
  }
}

// The check itself: a German label too long for its fixed button fails, naming the widget; the
// same text with an ellipsis, in a box from its content, or wrapped in room enough passes.
TEST(Translations, TheFitCheckFailsALongGermanTextInAFixedBox) {
  const UiLanguageEntry* german = FindUiLanguageByCode(u"de");
  ASSERT_NE(german, nullptr);
  ProgramUnitScope unit;
  ProgramInLanguage program(*german);
  struct Case {
    const char* widget;
    bool fits;
  } cases[] = {{"fixed_button", false}, {"dotted_label", true},     {"sized_from_content", true},
               {"wrapped_label", true}, {"wrapped_too_low", false}, {"clipped_by_parent", false}};
  std::ifstream in(std::string(FIT_FIXTURE));
  const std::string markup((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(markup.empty()) << FIT_FIXTURE;
  for (int scale : kScales) {
    auto host = std::make_unique<SOUI::SHostWnd>();
    ASSERT_TRUE(host->Create(nullptr, 0, 0, 400, 300));
    ASSERT_TRUE(host->GetRoot()->CreateChildren(U16(markup)));
    pw::ShowWindow(host->GetHwnd(), pw::SW_SHOWNA);
    host->SetScale(scale);
    pw::SetWindowPos(host->GetHwnd(), nullptr, 0, 0, 4 * scale, 3 * scale, pw::SWP_NOMOVE | pw::SWP_NOZORDER);
    kit::test::RunUntilIdle();
    host->UpdateNow();
    const std::vector<kit::test::TextMisfit> misfits = kit::test::FindTextMisfits(host->GetRoot());
    for (const Case& c : cases) {
      const auto found = std::find_if(misfits.begin(), misfits.end(),
                                      [&](const kit::test::TextMisfit& m) { return m.widget.ends_with(c.widget); });
      EXPECT_EQ(found == misfits.end(), c.fits)
          << c.widget << " at " << scale << " %" << (found != misfits.end() ? ": " + found->what : "");
      if (found != misfits.end()) {
        EXPECT_NE(found->text.find("Größenangaben"), std::string::npos) << found->text;
      }
    }
    EXPECT_EQ(misfits.size(), 3u) << "at " << scale << " %";
  }
}

}  // namespace
}  // namespace sarnovel::shell
