/*
 * Checks text measuring and shortening against the widths the kit itself reports, so no pixel
 * count of a particular font is built in. The TextMeasure fixture holds a KitApp, builds widgets
 * of a chosen width and measures expected strings with TextWidth; many tests then use such a width
 * as the limit for the function under test. Two plain tests at the end do without the fixture: one
 * needs the application to be absent, the other only steps through characters.
 */
#include "app/foundation/kit_helpers/text_measure.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/foundation/kit_helpers/control_helpers.h"
#include "app/foundation/kit_helpers/kit_app_for_test.h"

namespace sarnovel {
namespace {

using SOUI::CAutoRefPtr;
using SOUI::IRenderTarget;
using SOUI::SWindow;
using testing::KitApp;

// Cuts each UTF-16 unit to one char, which is readable for ASCII only. It serves as a trace label
// and takes no part in a comparison.
std::string U8(std::u16string_view s) { return std::string(s.begin(), s.end()); }

// Detects a cut through a surrogate pair: a high half without a low one after it, or a low half
// that no high one introduced. The extra ++i steps over the low half of a good pair, which would
// otherwise be reported.
bool HasLoneSurrogate(std::u16string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return true;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

class TextMeasure : public ::testing::Test {
 protected:
  // A widget of the given width whose content is its whole rectangle.
  std::unique_ptr<SWindow> Widget(int width,
                                  std::initializer_list<std::pair<const char16_t*, const char16_t*>> attrs = {}) {
    // Attributes are set before Move, and a refused attribute fails the test here instead of
    // showing up later as an odd size.
    auto w = std::make_unique<SWindow>();
    for (const auto& [name, value] : attrs) EXPECT_TRUE(SOUI::SUCCEEDED(w->SetAttribute(name, value)));
    w->Move(platform::RECT{0, 0, width, 300});
    return w;
  }
  // The width a text takes in the widget's font on one line.
  int TextWidth(SWindow* w, std::u16string_view text) {
    // Sets up its target as the measured code does, with BeforePaintEx first, so both use the
    // widget's font. The target comes from the same factory, so calls made before a check of
    // targets_made() would change that count.
    CAutoRefPtr<IRenderTarget> rt = app.render()->CreateRenderTarget(0, 0);
    w->BeforePaintEx(rt.get());
    return rt->MeasureText(text).cx;
  }
  // Built anew for each test and destroyed after the test body, so it outlives the widgets, which
  // are locals there.
  KitApp app;
};

TEST_F(TextMeasure, EmptyTextOrNoWidgetMakesNoTarget) {
  auto w = Widget(100);
  EXPECT_EQ(MeasureWindowText(w.get(), u"").cx, 0);
  EXPECT_EQ(MeasureWindowText(w.get(), u"").cy, 0);
  EXPECT_EQ(MeasureWindowTextEx(w.get(), u"", false).cy, 0);
  EXPECT_EQ(MeasureWindowText(nullptr, u"abc").cx, 0);
  // Zero sizes alone would not show that the early return came first. The count does, and the one
  // real measurement below raises it to exactly 1.
  EXPECT_EQ(app.targets_made(), 0);
  const platform::SIZE s = MeasureWindowText(w.get(), u"abc");
  EXPECT_GT(s.cx, 0);
  EXPECT_GT(s.cy, 0);
  EXPECT_EQ(app.targets_made(), 1);
}

TEST_F(TextMeasure, WrappingAndSingleLineHeights) {
  auto wrapping = Widget(80, {{u"multiLines", u"1"}});
  const std::u16string long_text = u"several words that cannot share one narrow line at all";
  const platform::SIZE one_line = MeasureWindowText(wrapping.get(), u"word");
  const platform::SIZE wrapped = MeasureWindowTextEx(wrapping.get(), long_text, false);
  // Three lines is a lower bound that leaves the exact break positions to the font.
  EXPECT_GE(wrapped.cy, 3 * one_line.cy);
  EXPECT_LE(wrapped.cx, 80);
  EXPECT_EQ(MeasureWindowText(wrapping.get(), long_text).cy, one_line.cy);  // 10000 wide: one line
  EXPECT_GT(MeasureWindowText(wrapping.get(), long_text).cx, 80);
  EXPECT_EQ(MeasureWindowTextEx(wrapping.get(), u"word", false).cy, one_line.cy);

  // Passing false for single_line only narrows the rectangle. Without multiLines the widget still
  // puts the text on one line.
  auto single = Widget(80);
  EXPECT_EQ(MeasureWindowTextEx(single.get(), long_text, false).cy, one_line.cy);
}

TEST_F(TextMeasure, AlignmentDoesNotChangeTheSize) {
  auto left = Widget(200);
  auto centred = Widget(200, {{u"align", u"center"}, {u"valign", u"middle"}});
  auto right = Widget(200, {{u"align", u"right"}, {u"valign", u"bottom"}});
  for (std::u16string_view text : {u"x", u"Hello, world", u"文字 and text"}) {
    SCOPED_TRACE(U8(text));
    const platform::SIZE base = MeasureWindowText(left.get(), text);
    for (SWindow* w : {centred.get(), right.get()}) {
      const platform::SIZE s = MeasureWindowText(w, text);
      EXPECT_EQ(s.cx, base.cx);
      EXPECT_EQ(s.cy, base.cy);
    }
  }
}

TEST_F(TextMeasure, WithTargetMeasuresLikeTheWidgetFormsAndReleasesTheTarget) {
  // The font size differs from the other tests' widgets, so a target that was not prepared with
  // this widget's font would be likely to give other numbers.
  auto w = Widget(80, {{u"multiLines", u"1"}, {u"font", u"size:20"}});
  const std::u16string text = u"a text long enough to wrap in eighty pixels";
  struct Row {
    const char* name;
    bool single_line;
  };
  for (const Row& row : {Row{"single line", true}, Row{"wrapping", false}}) {
    SCOPED_TRACE(row.name);
    CAutoRefPtr<IRenderTarget> rt = app.render()->CreateRenderTarget(0, 0);
    w->BeforePaintEx(rt.get());
    IRenderTarget* raw = rt.get();
    // Keeps the object alive after rt is moved away, so that the final Release can report the
    // count. It gives 0 only if the callee let go of its reference; a kept one would leave 1.
    raw->AddRef();
    const platform::SIZE with_target = row.single_line ? MeasureTextWithTarget(std::move(rt), w.get(), text)
                                                       : MeasureTextWithTargetEx(std::move(rt), w.get(), text, false);
    const platform::SIZE own = MeasureWindowTextEx(w.get(), text, row.single_line);
    EXPECT_EQ(with_target.cx, own.cx);
    EXPECT_EQ(with_target.cy, own.cy);
    EXPECT_EQ(raw->Release(), 0);  // the reference handed in was released
  }
}

TEST_F(TextMeasure, EllipsisEndFitsTheWidth) {
  auto w = Widget(300);
  const std::u16string text = u"The quick brown fox jumps over the lazy dog";
  const int full = TextWidth(w.get(), text);
  EXPECT_EQ(EllipsisEnd(w.get(), text, {0, 0, full + 5, 20}), text);
  // Runs from one pixel too narrow down to a width where only the bare dots fit. The size check of
  // 3 admits that last case.
  for (int width : {full - 1, full / 2, 40, TextWidth(w.get(), u"...")}) {
    SCOPED_TRACE(width);
    // The left edge is 10, not 0, so code that took rect.right for the width would produce results
    // 10 pixels too wide.
    const std::u16string out = EllipsisEnd(w.get(), text, {10, 0, 10 + width, 20});
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out.substr(out.size() - 3), u"...");
    EXPECT_EQ(text.substr(0, out.size() - 3), out.substr(0, out.size() - 3));
    EXPECT_LE(TextWidth(w.get(), out), width);
  }
  // Three pixels are too few even for the dots, so nothing is returned rather than something that
  // overflows.
  EXPECT_EQ(EllipsisEnd(w.get(), text, {0, 0, 3, 20}), u"");
  // An empty rectangle stands for the content width.
  EXPECT_EQ(EllipsisEnd(w.get(), text, {}), EllipsisEnd(w.get(), text, {0, 0, 300, 1}));
}

TEST_F(TextMeasure, EllipsisKeepExtension) {
  auto w = Widget(300);
  const std::u16string name = u"a rather long holiday photo name.txt";
  EXPECT_EQ(EllipsisKeepExtension(w.get(), name, {0, 0, TextWidth(w.get(), name), 20}), name);
  // The narrowest width holds exactly one character of the base. The 8 below is the length of "...
  // .txt", so a result longer than 8 keeps at least that character.
  for (int width : {TextWidth(w.get(), name) - 1, 90, TextWidth(w.get(), u"a... .txt")}) {
    SCOPED_TRACE(width);
    const std::u16string out = EllipsisKeepExtension(w.get(), name, {0, 0, width, 20});
    ASSERT_GT(out.size(), 8u);
    EXPECT_EQ(out.substr(out.size() - 8), u"... .txt");
    EXPECT_EQ(name.substr(0, out.size() - 8), out.substr(0, out.size() - 8));
    EXPECT_LE(TextWidth(w.get(), out), width);
  }
  EXPECT_EQ(EllipsisKeepExtension(w.get(), name, {0, 0, 10, 20}), u"");

  // Without a '.', the widget's content width applies, whatever rectangle is passed.
  auto narrow = Widget(120);
  const std::u16string plain = u"a name without any extension at all";
  const std::u16string out = EllipsisKeepExtension(narrow.get(), plain, {0, 0, 30, 20});
  EXPECT_EQ(out, EllipsisEnd(narrow.get(), plain, {}));
  // Wider than the 30 pixels passed in, which shows that the rectangle was left out of account.
  EXPECT_GT(TextWidth(narrow.get(), out), 30);
  EXPECT_LE(TextWidth(narrow.get(), out), 120);
}

TEST_F(TextMeasure, EllipsisMiddle) {
  auto w = Widget(300);
  const std::u16string text = u"/home/user/Documents/projects/brevalo/report.pdf";
  const int full = TextWidth(w.get(), text);
  EXPECT_EQ(EllipsisMiddle(text, w.get(), {0, 0, full + 1, 20}), text);
  // The full width is included because a text that fills the rectangle exactly is shortened too.
  // The last width leaves room for the dots alone, with head and tail both empty.
  for (int width : {full, full / 2, 60, TextWidth(w.get(), u"...")}) {
    SCOPED_TRACE(width);
    const std::u16string out = EllipsisMiddle(text, w.get(), {0, 0, width, 20});
    const size_t dots = out.find(u"...");
    ASSERT_NE(dots, std::u16string::npos);
    EXPECT_EQ(text.substr(0, dots), out.substr(0, dots));
    // Head and tail are compared with the two ends of the original, so a wrong or repeated
    // character on either side of the dots is caught.
    const std::u16string tail = out.substr(dots + 3);
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_LE(TextWidth(w.get(), out), width);
  }
  EXPECT_EQ(EllipsisMiddle(text, w.get(), {0, 0, TextWidth(w.get(), u"...") - 1, 20}), u"");
}

TEST_F(TextMeasure, EmojiAreNeverSplit) {
  auto w = Widget(300);
  // Eight emoji of two units each: half of the unit positions in this text lie inside a pair, so
  // cutting by units would soon show.
  const std::u16string emoji = u"\U0001F600\U0001F601\U0001F602\U0001F603\U0001F604\U0001F605\U0001F606\U0001F607";
  const std::u16string named = emoji + u".png";
  const int full = TextWidth(w.get(), emoji);
  // From these widths on, each form has room for at least one whole emoji.
  const int room_end_middle = TextWidth(w.get(), u"\U0001F600...\U0001F607");
  const int room_extension = TextWidth(w.get(), u"\U0001F600... .png");
  // Steps of 3 pixels move the cut through the emoji. At the narrowest widths an empty result or
  // bare dots are fine, so only the fit and the pairs are checked there.
  for (int width = 1; width < full; width += 3) {
    SCOPED_TRACE(width);
    const platform::RECT r{0, 0, width, 20};
    const std::u16string end = EllipsisEnd(w.get(), emoji, r);
    const std::u16string middle = EllipsisMiddle(emoji, w.get(), r);
    const std::u16string extension = EllipsisKeepExtension(w.get(), named, r);
    for (const std::u16string& out : {end, middle, extension}) {
      EXPECT_FALSE(HasLoneSurrogate(out));
      EXPECT_LE(TextWidth(w.get(), out), width);
    }
    if (width >= room_end_middle) {
      // More than the three dots, so something of the text survived. For the extension form the
      // fixed part is the 8 units of "... .png".
      EXPECT_GT(end.size(), 3u);
      EXPECT_GT(middle.size(), 3u);
    }
    if (width >= room_extension) {
      EXPECT_GT(extension.size(), 8u);
    }
  }
}

TEST_F(TextMeasure, CompactPath) {
  const std::u16string path = u"/home/u/a/b/c/file.txt";
  auto wide = Widget(1000);
  EXPECT_EQ(CompactPathForWindow(wide.get(), path), path);

  // Used only to measure strings in the default font; its own width plays no part.
  auto probe = Widget(1000);
  const int target = TextWidth(probe.get(), u"/home/u/.../file.txt");
  // Exactly as wide as the expected result, so the longer candidate "/home/u/a/.../file.txt" is
  // rejected and the next one fits without a pixel to spare.
  auto w = Widget(target);
  EXPECT_EQ(CompactPathForWindow(w.get(), path), u"/home/u/.../file.txt");

  // Backslashes are ordinary characters in a POSIX path; Windows texts cut at either.
  auto w2 = Widget(TextWidth(probe.get(), u"C:\\a\\...\\name.txt"));
  EXPECT_EQ(CompactPathForWindow(w2.get(), u"C:\\a\\bb\\cc\\dd\\name.txt"), u"C:\\a\\...\\name.txt");
  // The name here is "x\y\z.txt". Had the backslashes separated folders, the result would end in
  // "\z.txt" instead.
  auto w3 = Widget(TextWidth(probe.get(), u"/.../x\\y\\z.txt"));
  EXPECT_EQ(CompactPathForWindow(w3.get(), u"/dir/more/x\\y\\z.txt"), u"/.../x\\y\\z.txt");

  // Too narrow for ".../name": the name itself is cut, and it fits.
  auto tiny = Widget(TextWidth(probe.get(), u"file..."));
  const std::u16string cut = CompactPathForWindow(tiny.get(), path);
  EXPECT_EQ(cut.substr(cut.size() - 3), u"...");
  EXPECT_LE(TextWidth(probe.get(), cut), TextWidth(probe.get(), u"file..."));
}

TEST(TextMeasureWithoutApplication, TextsComeBackUnchanged) {
  // The fixture's application must be gone by now, or the widget would be measured and the path
  // cut to its 5 pixels.
  ASSERT_EQ(SOUI::SApplication::getSingletonPtr(), nullptr);
  SWindow w;
  w.Move(platform::RECT{0, 0, 5, 5});
  const std::u16string path = u"/home/u/a/b/c/file.txt";
  EXPECT_EQ(CompactPathForWindow(&w, path), path);
  EXPECT_EQ(EllipsisEnd(&w, path, {}), path);
  EXPECT_EQ(MeasureWindowText(&w, path).cx, 0);
}

TEST(CharSteps, ByCodePoint) {
  // Offsets: a at 0, the pair at 1 and 2, b at 3, the lone surrogate at 4, the terminator at 5.
  const std::u16string s = u"a\U0001F600b\xD800";  // a, a pair, b, a lone high surrogate
  const char16_t* p = s.c_str();
  EXPECT_EQ(CharNextW(p), p + 1);
  EXPECT_EQ(CharNextW(p + 1), p + 3);
  EXPECT_EQ(CharNextW(p + 3), p + 4);
  EXPECT_EQ(CharNextW(p + 4), p + 5);
  EXPECT_EQ(CharNextW(p + 5), p + 5);  // the terminator
  EXPECT_EQ(CharPrevW(p, p + 5), p + 4);
  EXPECT_EQ(CharPrevW(p, p + 4), p + 3);
  EXPECT_EQ(CharPrevW(p, p + 3), p + 1);
  EXPECT_EQ(CharPrevW(p, p + 1), p);
  EXPECT_EQ(CharPrevW(p, p), p);
  // The start lies inside the pair, at its low half. One step back from b lands on it, and the
  // high half before it is left alone.
  EXPECT_EQ(CharPrevW(p + 2, p + 3), p + 2);  // never steps before the start
}

}  // namespace
}  // namespace sarnovel
