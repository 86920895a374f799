/*
 * Checks the QR control in three ways: the size of its grid and picture, single pixels, and a scan
 * of the painted window by the external program zbarimg, which has to be installed. CodeHost()
 * builds a window filled by one control and sets the text afterwards, so the colours from the
 * layout already apply to the first code.
 */
#include "app/ui/images/qr_code.h"

#include <cstdio>
#include <string>

#include "app/foundation/base/text_convert.h"
#include "app/ui/images/testing/images_fixture.h"
#include "platform/testing/temp_tree.h"

namespace SOUI {
namespace {

constexpr uint32_t kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;

class QrCodes : public testing::ImagesTest {
 protected:
  SQrCode* CodeHost(int w, int h, const std::u16string& text) {
    Host(u"<root><qrcode name=\"qr\" pos=\"0,0,-0,-0\" qrColor=\"#000000\" qrBgColor=\"#FFFFFF\"/></root>", w, h);
    SQrCode* code = Find<SQrCode>(u"qr");
    if (code) code->SetText(text);
    kit::test::Snapshot(*host_);
    return code;
  }
  // What zbarimg reads from the host's picture; empty when it finds no code.
  std::string ReadBack() {
    const std::string png = tree_.Path("code.png");
    // A snapshot that cannot be written reads like a window without a code: both give an empty
    // string.
    if (!kit::test::WritePng(kit::test::Snapshot(*host_), png)) return "";
    std::string out;
    // `--raw` leaves out the symbology name before the text, so the output can be compared
    // directly once its line ends are removed.
    FILE* pipe = popen(("zbarimg --quiet --raw '" + png + "' 2>/dev/null").c_str(), "r");
    if (!pipe) return "";
    char buf[512];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  sarnovel::platform::testing::TempTree tree_;
};

TEST_F(QrCodes, TwentyFiveCharactersMakeAVersionTwoCodeOfFiveByFiveModules) {
  SQrCode* code = CodeHost(200, 200, u"Brevalo2026Support1234567");
  ASSERT_NE(code, nullptr);
  // Mixed case needs byte mode: 25 bytes exceed the 14 of version 1 at medium correction and fit
  // the 26 of version 2, whose side is 17 + 4 * 2 = 25.
  ASSERT_EQ(code->GetModules().size(), 25u);
  EXPECT_EQ(code->GetModules()[0].size(), 25u);
  ASSERT_NE(code->GetPicture(), nullptr);
  IBitmap* picture = code->GetPicture()->GetCurrentBitmap();
  // 5 px * (25 modules + 2 of quiet zone) = 135.
  EXPECT_EQ(picture->Width(), 135);
  EXPECT_EQ(picture->Height(), 135);
  const SIZE want = code->GetDesiredSize(-1, -1);
  EXPECT_EQ(want.cx, 135);
  EXPECT_EQ(want.cy, 135);
  // The quiet zone is one module of background, then the finder's dark corner.
  EXPECT_EQ(picture->GetPixelBits()[2 * 135 + 2], kWhite);
  // The first module covers pixels 5 to 9 in both directions, so 7 is its middle and 2 lies in the
  // quiet zone.
  EXPECT_EQ(picture->GetPixelBits()[7 * 135 + 7], kBlack);
}

TEST_F(QrCodes, TheDrawnCodeScansBackAsItsText) {
  const std::u16string texts[] = {u"https://kefu.example.com/pc?id=42&from=pc_button",
                                  u"微信扫码联系客服：请描述您的问题"};
  for (const std::u16string& text : texts) {
    SCOPED_TRACE(sarnovel::WideToUtf8(text));
    ASSERT_NE(CodeHost(200, 200, text), nullptr);
    // The second text is not ASCII, so this also covers the way through UTF-8.
    EXPECT_EQ(ReadBack(), sarnovel::WideToUtf8(text));
  }
}

TEST_F(QrCodes, DrawnIntoTheLargestCentredSquare) {
  SQrCode* code = CodeHost(160, 120, u"Brevalo2026Support1234567");
  ASSERT_NE(code, nullptr);
  // 135 px scaled to 120: the first dark module starts at 20 + 5 × 120/135 and the last ends
  // at 20 + 130 × 120/135; outside them only the background shows.
  const int row = 8;  // inside the finders' top edge
  int first = -1, last = -1;
  for (int x = 0; x < 160; ++x) {
    if (kit::test::PixelAt(*host_, x, row) != kBlack) continue;
    if (first < 0) first = x;
    last = x;
  }
  // 20 + 4.44 = 24.44 and 20 + 115.56 = 135.56; each range allows for rounding either way.
  EXPECT_GE(first, 24);
  EXPECT_LE(first, 25);
  EXPECT_GE(last, 134);
  EXPECT_LE(last, 135);
  // The square covers x 20 to 139, so 10 and 150 lie in the margins beside it.
  EXPECT_EQ(kit::test::PixelAt(*host_, 10, 60), kWhite);
  EXPECT_EQ(kit::test::PixelAt(*host_, 150, 60), kWhite);
  EXPECT_EQ(ReadBack(), "Brevalo2026Support1234567");
}

TEST_F(QrCodes, OnlyANewTextGeneratesAgain) {
  SQrCode* code = CodeHost(200, 200, u"first text");
  ASSERT_NE(code, nullptr);
  IRenderTarget* before = code->GetPicture();
  ASSERT_NE(before, nullptr);
  code->SetText(u"first text");
  // Generate() always drops the old picture, so the same pointer shows that it did not run.
  EXPECT_EQ(code->GetPicture(), before);

  // A colour set after the text waits for the next text.
  EXPECT_EQ(code->SetAttribute(u"qrColor", u"#FF0000"), S_OK);
  EXPECT_EQ(code->GetPicture(), before);
  EXPECT_EQ(before->GetCurrentBitmap()->GetPixelBits()[7 * before->GetCurrentBitmap()->Width() + 7], kBlack);
  // The control releases the old picture here, so `before` must not be used from this line on.
  code->SetText(u"second text");
  ASSERT_NE(code->GetPicture(), nullptr);
  IBitmap* red = code->GetPicture()->GetCurrentBitmap();
  EXPECT_EQ(red->GetPixelBits()[7 * red->Width() + 7], 0xFFFF0000);
  EXPECT_EQ(code->SetAttribute(u"qrBgColor", u""), E_FAIL);
}

TEST_F(QrCodes, ATextTooLongShowsOnlyTheBackground) {
  // 4000 lower-case letters need byte mode, and version 40 holds only 2331 bytes at medium
  // correction.
  SQrCode* code = CodeHost(200, 200, std::u16string(4000, u'x'));
  ASSERT_NE(code, nullptr);
  EXPECT_TRUE(code->GetModules().empty());
  EXPECT_EQ(code->GetPicture(), nullptr);
  for (int y = 0; y < 200; y += 7)
    for (int x = 0; x < 200; x += 7) ASSERT_EQ(kit::test::PixelAt(*host_, x, y), kWhite) << x << "," << y;
  EXPECT_EQ(ReadBack(), "");
  // A text that fits again brings the code back.
  code->SetText(u"fits");
  EXPECT_FALSE(code->GetModules().empty());
}

TEST_F(QrCodes, AttributesFromTheLayout) {
  // `qrText` stands last because it generates at once, with the module size and quiet zone set by
  // then.
  Host(u"<root><qrcode name=\"qr\" size=\"-1,-1\" moduleSize=\"0x4\" quietZone=\"2\" qrText=\"layout text\"/></root>",
       200, 200);
  SQrCode* code = Find<SQrCode>(u"qr");
  ASSERT_NE(code, nullptr);
  const int modules = static_cast<int>(code->GetModules().size());
  ASSERT_GT(modules, 0);
  // The quiet zone of 2 adds 4 modules. The text's 11 bytes fit version 1 with 21 modules, so the
  // side is 4 * 25 = 100.
  EXPECT_EQ(code->GetPicture()->GetCurrentBitmap()->Width(), 4 * (modules + 4));
  const RECT rc = kit::test::RectOf(*host_, u"qr");
  EXPECT_EQ(rc.right - rc.left, 4 * (modules + 4));
  EXPECT_EQ(ReadBack(), "layout text");
}

}  // namespace
}  // namespace SOUI
