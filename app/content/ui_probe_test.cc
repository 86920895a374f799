// The probe document's text and its replacement on disk.
#include "app/content/ui_probe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/content/testing/switching_fixture.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::content {
namespace {

namespace fs = std::filesystem;
using testing::ParseProbe;
using testing::ProbeValue;

// The expected keys are spelled out here and not taken from the formatter, so a renamed, dropped
// or moved member fails the comparison. These 14 open both forms.
const std::vector<std::string> kHead = {
    "probe_sequence",     "probe_write_failures", "shell_init_complete", "module_pages_ready", "sessions_ready",
    "ui_state",           "ui_tasks_pending",     "ui_tasks_draining",   "operation_epoch",    "scan_cancel_pending",
    "virus_engine_ready", "report_building",      "has_user_home",       "has_junk_rules"};
// Stand between kHead and kMiddle, in the layout form only.
const std::vector<std::string> kLayout = {"report_layout_ok", "report_layout_ms", "report_layout_pages"};
const std::vector<std::string> kMiddle = {"report_tree_rows", "scan_files_visited"};
// Stand between kMiddle and kTail, in the size form only.
const std::vector<std::string> kSizes = {"hwnd_client_w",  "hwnd_client_h",   "parent_w", "parent_h",
                                         "host_w",         "host_h",          "footer_w", "footer_h",
                                         "footer_visible", "footer_btn_clean"};
// Close both forms. The last key is also the one whose line must have no comma.
const std::vector<std::string> kTail = {"nav_junk_text",
                                        "start_title_text",
                                        "btn_scan_text",
                                        "btn_web_text",
                                        "btn_customer_text",
                                        "report_notice_text",
                                        "last_reclaimed_bytes",
                                        "last_failed_bytes",
                                        "menu_tutorial_text",
                                        "menu_update_text",
                                        "menu_feedback_text",
                                        "menu_about_text",
                                        "menu_language_text",
                                        "menu_auto_text",
                                        "btn_menu_screen_x",
                                        "btn_menu_screen_y",
                                        "btn_menu_screen_w",
                                        "btn_menu_screen_h",
                                        "native_scan_diagnostic_available",
                                        "native_scan_wrapper_running",
                                        "native_scan_product_mode",
                                        "native_core_state",
                                        "native_core_result",
                                        "native_core_phase",
                                        "native_core_files_visited",
                                        "native_core_report_rows",
                                        "native_notification_active",
                                        "native_notification_callback_registered",
                                        "native_notification_pending",
                                        "native_notification_latest_state",
                                        "native_notification_latest_result",
                                        "native_notification_publish_count",
                                        "native_notification_terminal_count",
                                        "native_notification_acknowledgement_count",
                                        "native_notification_wake_count",
                                        "scan_motion_timeline_frames"};

// A malformed document gives no keys, so the order checks fail on bad syntax as well as on wrong
// members.
std::vector<std::string> Keys(const std::string& text) {
  std::vector<std::string> keys;
  for (const auto& m : ParseProbe(text)) keys.push_back(m.first);
  return keys;
}

// Takes pointers because an initializer list of vectors would copy each one.
std::vector<std::string> Concat(std::initializer_list<const std::vector<std::string>*> parts) {
  std::vector<std::string> all;
  for (const auto* part : parts) all.insert(all.end(), part->begin(), part->end());
  return all;
}

// A missing file reads as an empty string, so tests that care about absence check for the file
// itself.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Directory iteration has no set order; sorting makes the list comparable.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(UiProbeText, EscapesControlBytesQuotesAndBackslashesOnly) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"C:\\temp\\", "C:\\\\temp\\\\"},
      {"a\nb\tc\rd", "a\\u000ab\\u0009c\\u000dd"},
      {std::string("\x01\x1f ", 3), "\\u0001\\u001f "},
      {std::string("nul\0x", 5), "nul\\u0000x"},
      {"清理 \x7f", "清理 \x7f"},  // UTF-8 and DEL pass as they are
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeProbeText(c.in), c.out) << c.in;
}

// One snapshot is formatted twice, first without and then with report_layout, so the two texts
// differ only by the form. Fields left alone show their defaults.
TEST(UiProbeText, BothFormsHoldTheirMembersInOrder) {
  UiProbeSnapshot s;
  s.probe_sequence = 7;
  s.probe_write_failures = 2;
  s.ui_state = "GenerateReport";
  s.operation_epoch = 12;
  s.report_tree_rows = 5;
  s.client = {800, 600};
  s.footer_btn_clean = true;
  // Mixes multibyte text, quotes and a line feed: the first must pass unchanged while the others
  // are escaped.
  s.widget_texts[0] = "垃圾 \"清理\"\n";
  // Unescaped, a backslash at the end would swallow the closing quote of the value.
  s.menu_texts[5] = "Auto\\";
  // A negative coordinate shows that the position is written as a signed number.
  s.btn_menu_x = -3;
  s.diagnostics.files_visited = 99;
  s.diagnostics.notification.accepting = true;
  s.scan_motion_timeline_frames = 64;
  const std::string sizes = FormatUiProbe(s);
  EXPECT_EQ(Keys(sizes), Concat({&kHead, &kMiddle, &kSizes, &kTail}));
  const auto m = ParseProbe(sizes);
  EXPECT_EQ(ProbeValue(m, "probe_sequence"), "7");
  EXPECT_EQ(ProbeValue(m, "probe_write_failures"), "2");
  EXPECT_EQ(ProbeValue(m, "shell_init_complete"), "false");
  // The expected value includes its quotes, because ParseProbe keeps values as written.
  EXPECT_EQ(ProbeValue(m, "ui_state"), "\"GenerateReport\"");
  EXPECT_EQ(ProbeValue(m, "operation_epoch"), "12");
  EXPECT_EQ(ProbeValue(m, "hwnd_client_w"), "800");
  EXPECT_EQ(ProbeValue(m, "footer_visible"), "0");
  EXPECT_EQ(ProbeValue(m, "footer_btn_clean"), "1");
  EXPECT_EQ(ProbeValue(m, "nav_junk_text"), "\"垃圾 \\\"清理\\\"\\u000a\"");
  EXPECT_EQ(ProbeValue(m, "menu_auto_text"), "\"Auto\\\\\"");
  EXPECT_EQ(ProbeValue(m, "btn_menu_screen_x"), "-3");
  EXPECT_EQ(ProbeValue(m, "native_core_files_visited"), "99");
  EXPECT_EQ(ProbeValue(m, "native_notification_active"), "true");
  EXPECT_EQ(ProbeValue(m, "scan_motion_timeline_frames"), "64");
  // The parser skips the exact layout of the text, so the first 25 and the last 36 characters are
  // compared literally: the opening brace, the indent and the comma here, the missing comma and
  // the final line feed below.
  EXPECT_EQ(sizes.substr(0, 25), "{\n  \"probe_sequence\": 7,\n");
  EXPECT_EQ(sizes.substr(sizes.size() - 36), "\"scan_motion_timeline_frames\": 64\n}\n");

  // The client size set above is still in the snapshot, yet the size members must disappear once a
  // layout is present.
  s.report_layout = UiProbeSnapshot::ReportLayout{false, 41, "junk,large,duplicate,virus"};
  const std::string layout = FormatUiProbe(s);
  EXPECT_EQ(Keys(layout), Concat({&kHead, &kLayout, &kMiddle, &kTail}));
  const auto r = ParseProbe(layout);
  EXPECT_EQ(ProbeValue(r, "report_layout_ok"), "false");
  EXPECT_EQ(ProbeValue(r, "report_layout_ms"), "41");
  EXPECT_EQ(ProbeValue(r, "report_layout_pages"), "\"junk,large,duplicate,virus\"");
}

class UiProbeFileTest : public ::testing::Test {
 protected:
  // Repeats the naming rule of WriteUiProbeFile; if that changes, this must follow, or the link
  // test plants its link in the wrong place.
  std::string Temporary() const { return folder_ + "/" + kUiProbeFileName + ".tmp." + std::to_string(::getpid()); }
  platform::testing::TempTree tree_;
  // Initialised from tree_, so it has to be declared after it.
  std::string folder_ = tree_.root();
};

// The first call creates the file and the second replaces it. Only the first callback counts, so
// asked at 1 shows that the text is requested once for a write.
TEST_F(UiProbeFileTest, ReplacesTheFinalFileAndLeavesNoTemporary) {
  int asked = 0;
  UiProbeWriteResult r = WriteUiProbeFile(folder_, [&] {
    ++asked;
    return std::string("{\n  \"a\": 1\n}\n");
  });
  EXPECT_TRUE(r.written);
  EXPECT_EQ(r.rename_attempts, 1);
  r = WriteUiProbeFile(folder_, [] { return std::string("{\n  \"a\": 2\n}\n"); });
  EXPECT_TRUE(r.written);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Read(folder_ + "/" + kUiProbeFileName), "{\n  \"a\": 2\n}\n");
  // The final file as the single entry proves that both temporary files were renamed away.
  EXPECT_EQ(Entries(folder_), std::vector<std::string>{kUiProbeFileName});
}

TEST_F(UiProbeFileTest, AFolderInTheFinalPlaceFailsAllRenamesAndLeavesNoTemporary) {
  // The folder can be written, so the temporary file is made and filled; only the rename has to
  // fail.
  fs::create_directory(folder_ + "/" + kUiProbeFileName);
  fs::create_directory(folder_ + "/" + kUiProbeFileName + "/inside");  // a non-empty folder is never replaced
  const UiProbeWriteResult r = WriteUiProbeFile(folder_, [] { return std::string("{\n}\n"); });
  EXPECT_FALSE(r.written);
  // No attempt can succeed here, so the loop must run to its limit of 20 and then clean up.
  EXPECT_EQ(r.rename_attempts, kUiProbeRenameAttempts);
  EXPECT_EQ(Entries(folder_), std::vector<std::string>{kUiProbeFileName});
}

// A link planted where the temporary file goes is not written through; the text is never made.
TEST_F(UiProbeFileTest, ALinkInTheTemporaryPlaceIsNotFollowed) {
  // The target starts with known contents, so a write or a truncation through the link would show.
  const std::string target = folder_ + "/target";
  { std::ofstream(target) << "kept"; }
  // Planted under the exact temporary name, so the open meets the link before anything else
  // happens.
  fs::create_symlink(target, Temporary());
  bool asked = false;
  const UiProbeWriteResult r = WriteUiProbeFile(folder_, [&] {
    asked = true;
    return std::string("{\n}\n");
  });
  EXPECT_FALSE(r.written);
  EXPECT_FALSE(asked);
  EXPECT_EQ(Read(target), "kept");
  // The function returned before its rename, so the final name was never created.
  EXPECT_FALSE(fs::exists(folder_ + "/" + kUiProbeFileName));
}

TEST_F(UiProbeFileTest, AMissingFolderWritesNothing) {
  // Here the open of the temporary file fails, because its folder doesn't exist.
  EXPECT_FALSE(WriteUiProbeFile(folder_ + "/absent", [] { return std::string("{\n}\n"); }).written);
  // An empty folder name is turned away before a path is built; otherwise the path would begin at
  // the file system root.
  EXPECT_FALSE(WriteUiProbeFile("", [] { return std::string("{\n}\n"); }).written);
}

// A reader polling the final path sees either no file yet or one whole document, never a part.
TEST_F(UiProbeFileTest, AReaderPollingTheFinalPathNeverSeesAPartialDocument) {
  // The reader thread and the test share only these three, so they are atomic.
  std::atomic<bool> done{false};
  std::atomic<int> whole{0};
  std::atomic<int> partial{0};
  std::thread reader([&] {
    const std::string path = folder_ + "/" + kUiProbeFileName;
    while (!done.load()) {
      std::ifstream in(path, std::ios::binary);
      // The file is absent until the first rename; that isn't counted as a partial document.
      if (!in.is_open()) continue;  // not written yet
      // A whole document has exactly the two members n and pad. An empty or cut text parses to
      // none and counts as partial.
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      (ParseProbe(text).size() == 2 ? whole : partial).fetch_add(1);
    }
  });
  // A document of over 20000 bytes gives a reader more chance to catch an unfinished write than a
  // few short lines would.
  const std::string padding(20000, 'x');
  // Each round replaces the file under the running reader, with i from 0 to 299 so that the
  // contents change.
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(WriteUiProbeFile(folder_, [&] {
                  return "{\n  \"n\": " + std::to_string(i) + ",\n  \"pad\": \"" + padding + "\"\n}\n";
                }).written);
  }
  // Let the reader see the last document at least once.
  while (whole.load() == 0) std::this_thread::yield();
  // Set only once a whole document has been counted, so the last check can't fail merely because
  // the reader thread started late.
  done = true;
  // The counters are final only after the join; a read still in progress could add to them before
  // that.
  reader.join();
  EXPECT_EQ(partial.load(), 0);
  EXPECT_GT(whole.load(), 0);
}

}  // namespace
}  // namespace sarnovel::content
