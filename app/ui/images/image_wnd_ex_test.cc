/*
 * Runs the imgex control end to end on the UI thread, against a loopback HTTPS server and files in
 * a temporary tree. The fixture publishes a red picture, a four-coloured one, a 404 page and a
 * reply that stalls; Image() then builds a window around one control, and setting its `url` starts
 * a load. Settle() pumps messages until the loads have ended, so checks on the result belong after
 * it. Results are read at four places: the holder's bitmap, pixels of the painted host, requests
 * seen by the server and completion messages counted by LoadHost.
 */
#include "app/ui/images/image_wnd_ex.h"

#include <chrono>
#include <thread>
#include <vector>

#include "app/foundation/kit_helpers/image_helpers.h"
#include "app/online/curl_client.h"
#include "app/online/http_test_fixture.h"
#include "app/ui/images/testing/images_fixture.h"
#include "platform/testing/temp_tree.h"

namespace SOUI {
namespace {

using async_http_client::TestPki;
using sarnovel::online_testing::LoopbackServer;
using sarnovel::online_testing::Reply;

// Opaque colours as 0xAARRGGBB, directly comparable with the bitmaps' 32-bit pixels.
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

// A host that counts the completion messages and hands them on.
class LoadHost : public SHostWnd {
 public:
  int loaded = 0;

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    if (msg == UM_IMAGE_LOADED) {
      ++loaded;
      result = 0;
      // Counting alone would swallow the message; handing it on lets the control still react to
      // its finished load.
      return ForwardImageLoaded(msg, wparam, lparam);
    }
    return SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
  }
};

// Returns the bytes of a PNG whose quarters are filled in the order top left, top right, bottom
// left, bottom right, or an empty string when building or saving fails. In a 20 by 20 picture, x =
// 15, y = 5 gives index 0 + 1, the second colour. The file is named after the size alone, so a
// second picture of equal size overwrites the first; the bytes are read back at once, before that
// can matter.
std::string Png(int w, int h, const std::vector<uint32_t>& quadrants, sarnovel::platform::testing::TempTree& tree) {
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels[y * w + x] = quadrants[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)];
  auto image = sarnovel::BitmapFromPixels(pixels.data(), w, h, sarnovel::PixelFormat32bppARGB);
  const std::string name = "img" + std::to_string(w) + "x" + std::to_string(h) + ".png";
  if (!image || !sarnovel::SaveImageToFile(image.get(), tree.Path16(name), 100)) return {};
  return sarnovel::platform::testing::TempTree::Read(tree.Path(name));
}

Reply Body(std::string body, int status = 200) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// Each test gets a fresh fixture, so the server's request counts start at zero per test, not per
// Image() call.
class ImageLoading : public testing::ImagesTest {
 protected:
  ImageLoading() {
    const TestPki& pki = TestPki::Get();
    server_ = std::make_unique<LoopbackServer>(&pki.loopback);
    // The loopback certificate comes from the test's own CA, so verification succeeds only once
    // this file is set; it must happen before the first load.
    async_http_client::SetProcessCaFile(pki.ca_file);
    red_png_ = Png(100, 50, {kRed, kRed, kRed, kRed}, tree_);
    quad_png_ = Png(20, 20, {kRed, kGreen, kBlue, kWhite}, tree_);
    server_->Static("/red.png", Body(red_png_));
    server_->Static("/quad.png", Body(quad_png_));
    server_->Static("/missing", Body("<html><body>not found</body></html>", 404));
    // Sends the headers of a good picture and then holds back the body, which keeps a transfer
    // running for as long as a test needs it.
    Reply stall = Body(red_png_);
    stall.fault = Reply::Fault::kStallAfterHeaders;
    server_->Static("/stall.png", stall);
  }
  ~ImageLoading() override {
    // The window goes first, so its control ends its loads while the server still answers; the
    // idle run then handles what is left in the queue. The CA file is reset last because it
    // applies to the whole process and would reach later tests.
    host_.reset();
    kit::test::RunUntilIdle();
    server_->Stop();
    async_http_client::SetProcessCaFile(std::nullopt);
  }
  // Places the control at x 10 to 110 and y 10 to 60 of a 200 by 100 host; `attrs` is pasted into
  // the layout as further attributes. A second call destroys the earlier host, which invalidates
  // the earlier control pointer and starts Loaded() at 0 again.
  SImageWndEx* Image(std::u16string_view attrs = u"") {
    auto* host = new LoadHost();
    host_.reset(host);
    EXPECT_TRUE(host->GetRoot()->CreateChildren(u"<root><imgex name=\"img\" pos=\"10,10,@100,@50\" " +
                                                std::u16string(attrs) + u"/></root>"));
    EXPECT_NE(host->Create(nullptr, 0, 0, 200, 100), nullptr);
    kit::test::Snapshot(*host);
    return Find<SImageWndEx>(u"img");
  }
  // Call it only after Image(): the cast relies on `host_` holding a LoadHost.
  int Loaded() const { return static_cast<LoadHost*>(host_.get())->loaded; }
  // Runs the UI thread until the control's loads have ended and their messages were handled.
  bool Settle(SImageWndEx* img) {
    const bool done = kit::test::RunUntil([&] { return !img->IsLoading(); }, 20000);
    // A load can count as ended while its completion message still waits in the queue, so checking
    // Loaded() without this run could come too early.
    kit::test::RunUntilIdle();
    return done;
  }
  std::u16string Url(const std::string& path) const {
    // Widens byte by byte, which is correct only for ASCII addresses.
    const std::string url = server_->Url(path);
    return std::u16string(url.begin(), url.end());
  }
  size_t Requests(const std::string& path) const { return async_http_client::RequestsTo(*server_, path).size(); }

  sarnovel::platform::testing::TempTree tree_;
  std::unique_ptr<LoopbackServer> server_;
  std::string red_png_, quad_png_;
};

TEST_F(ImageLoading, APngOverHttpsLoadsAndTheHostIsToldOnce) {
  SImageWndEx* img = Image();
  ASSERT_NE(img, nullptr);
  img->SetAttribute(u"url", Url("/red.png"));
  ASSERT_TRUE(Settle(img));
  EXPECT_EQ(Loaded(), 1);
  EXPECT_EQ(Requests("/red.png"), 1u);
  CAutoRefPtr<IBitmap> bitmap = img->GetHolder()->GetBitmap();
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->Width(), 100);
  EXPECT_EQ(bitmap->Height(), 50);
  EXPECT_TRUE(img->GetHolder()->HasLoaded());
  // The centre of the control: 10 + 100 / 2 and 10 + 50 / 2.
  EXPECT_EQ(kit::test::PixelAt(*host_, 60, 35), kRed);
  EXPECT_EQ(img->GetUrl(), Url("/red.png"));
}

TEST_F(ImageLoading, FailuresTryEveryAttemptAndPostNothing) {
  const LoopbackServer other(&TestPki::Get().other_host);  // a certificate for another name
  // One row per way to fail. `requests` is the number of requests the row adds on `server_`: a 404
  // counts once per attempt, while the rows that never reach this server expect 0.
  struct Case {
    const char* what;
    std::u16string url;
    const char* retries;
    std::string counted;  // the path whose requests are counted on `server_`
    size_t requests;
  } cases[] = {
      {"a 404 page", Url("/missing"), "3", "/missing", 3},
      {"two attempts", Url("/missing"), "2", "/missing", 2},
      {"no attempt", Url("/red.png"), "0", "/red.png", 0},
      {"another host's certificate",
       [&] {
         const std::string u = other.Url("/red.png");
         return std::u16string(u.begin(), u.end());
       }(),
       "2", "/red.png", 0},
      {"neither http(s) nor a file", u"ftp://127.0.0.1/red.png", "2", "/red.png", 0},
      {"a file that is no image", u"file://" + tree_.Path16("nothing.txt"), "1", "/red.png", 0},
      {"a refused connection", u"http://127.0.0.1:1/red.png", "2", "/red.png", 0},
  };
  // The file exists and can be read, so this row fails at decoding and not at opening.
  tree_.Write("nothing.txt", "no image here");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Copies exactly one character, so `retries` has to stay a single digit.
    SImageWndEx* img = Image(u"url_retries=\"" + std::u16string(c.retries, c.retries + 1) + u"\"");
    ASSERT_NE(img, nullptr);
    // The server outlives the hosts and its counts add up over the rows: the second "/missing" row
    // starts at 3 and ends at 5, and only the difference of 2 belongs to it.
    const size_t before = Requests(c.counted);
    img->SetAttribute(u"url", c.url);
    ASSERT_TRUE(Settle(img));
    EXPECT_EQ(Requests(c.counted) - before, c.requests);
    EXPECT_EQ(Loaded(), 0);
    EXPECT_FALSE(img->GetHolder()->GetBitmap());
    EXPECT_FALSE(img->GetHolder()->HasLoaded());
  }
}

TEST_F(ImageLoading, FilePathsInEitherCaseAndAnEmptyAddressDropsTheImageAtOnce) {
  tree_.Write("local.png", red_png_);
  for (const char16_t* prefix : {u"file://", u"FILE://"}) {
    SImageWndEx* img = Image();
    ASSERT_NE(img, nullptr);
    // The loader looks for three slashes, so the path itself has to supply the third one.
    img->SetAttribute(u"url", prefix + tree_.Path16("local.png"));
    ASSERT_TRUE(Settle(img));
    EXPECT_EQ(Loaded(), 1);
    ASSERT_TRUE(img->GetHolder()->GetBitmap());
    // Clearing has to act on the calling thread; the two checks that follow run before any message
    // is pumped.
    img->SetAttribute(u"url", u"");
    EXPECT_FALSE(img->GetHolder()->GetBitmap());  // before any worker ran
    EXPECT_FALSE(img->GetHolder()->IsValid());
    ASSERT_TRUE(Settle(img));
    EXPECT_NE(kit::test::PixelAt(*host_, 60, 35), kRed);
    // Still the one message of the first load: dropping the image posts none.
    EXPECT_EQ(Loaded(), 1);
  }
}

TEST_F(ImageLoading, OnlyAChangeLoadsWhenAskedAndAScaleChangeLoadsTheSameAddress) {
  SImageWndEx* img = Image(u"url_changeLoad=\"1\"");
  ASSERT_NE(img, nullptr);
  img->SetAttribute(u"url", Url("/red.png"));
  img->SetAttribute(u"url", Url("/red.png"));
  // With `url_changeLoad` set, neither the repeated address nor the new scale starts another load,
  // so one load remains from three calls.
  img->SetScale(150);
  ASSERT_TRUE(Settle(img));
  EXPECT_EQ(img->GetLoadCount(), 1);
  EXPECT_EQ(Requests("/red.png"), 1u);

  img = Image();
  ASSERT_NE(img, nullptr);
  img->SetAttribute(u"url", Url("/red.png"));
  img->SetAttribute(u"url", Url("/red.png"));
  img->SetScale(150);
  ASSERT_TRUE(Settle(img));
  // Without the attribute each of the three calls loads, even though the address stays the same,
  // and each load posts its own message.
  EXPECT_EQ(img->GetLoadCount(), 3);
  // One request from the first control plus three from this one, since both used the same server.
  EXPECT_EQ(Requests("/red.png"), 4u);
  EXPECT_EQ(Loaded(), 3);
}

TEST_F(ImageLoading, ACircleTakesThePlaceholdersSize) {
  const std::vector<uint32_t> grey(30 * 30, 0xFF808080);
  for (bool placeholder : {true, false}) {
    SCOPED_TRACE(placeholder);
    SImageWndEx* img = Image(u"shape=\"circle\"");
    ASSERT_NE(img, nullptr);
    // Set before the address, so that the placeholder's size is known when the loaded picture is
    // cut to a circle.
    if (placeholder) img->SetImage(sarnovel::CreateKitBitmap(grey.data(), 30, 30).get());
    img->SetAttribute(u"url", Url("/red.png"));
    ASSERT_TRUE(Settle(img));
    CAutoRefPtr<IBitmap> bitmap = img->GetHolder()->GetBitmap();
    ASSERT_TRUE(bitmap);
    const int w = placeholder ? 30 : 100, h = placeholder ? 30 : 50;
    ASSERT_EQ(bitmap->Width(), w);
    ASSERT_EQ(bitmap->Height(), h);
    // Alpha is the top byte of a pixel, so a shift by 24 leaves 0 where the corner was cut away;
    // the centre keeps the picture's colour.
    const uint32_t* px = bitmap->GetPixelBits();
    for (auto [x, y] : {std::pair{0, 0}, std::pair{w - 1, 0}, std::pair{0, h - 1}, std::pair{w - 1, h - 1}})
      EXPECT_EQ(px[y * w + x] >> 24, 0u);
    EXPECT_EQ(px[(h / 2) * w + w / 2], kRed);
  }
}

TEST_F(ImageLoading, ShapeAndFilterWordsAndAStretchedHighQualityDraw) {
  SImageWndEx* img = Image(u"filter=\"high\" tile=\"0\"");
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->GetFilterLevel(), 3);
  // The words are case-sensitive, and a refused word leaves the current setting as it was.
  EXPECT_EQ(img->SetAttribute(u"shape", u"Circle"), E_FAIL);
  EXPECT_TRUE(img->IsPlainShape());
  EXPECT_EQ(img->SetAttribute(u"filter", u"High"), E_FAIL);
  EXPECT_EQ(img->GetFilterLevel(), 3);
  EXPECT_EQ(img->SetAttribute(u"url_toconn", u"0x2710"), S_FALSE);  // 10 s
  img->SetAttribute(u"url", Url("/quad.png"));
  ASSERT_TRUE(Settle(img));
  // The 20 by 20 picture covers the whole 100 by 50 control, one colour per quarter.
  EXPECT_EQ(kit::test::PixelAt(*host_, 35, 22), kRed);
  // The sample points are the quarters' centres: x is 10 + 25 or 10 + 75, y is 10 + 12 or 10 + 37.
  EXPECT_EQ(kit::test::PixelAt(*host_, 85, 22), kGreen);
  EXPECT_EQ(kit::test::PixelAt(*host_, 35, 47), kBlue);
  EXPECT_EQ(kit::test::PixelAt(*host_, 85, 47), kWhite);
}

TEST_F(ImageLoading, DestroyingTheControlDuringAStalledTransferEndsItAndPostsNothing) {
  // Both limits lie far above the 10 s allowed below, so a quick end can only come from the
  // cancellation and not from a timeout.
  SImageWndEx* img = Image(u"url_toconn=\"30000\" url_torecv=\"60000\"");
  ASSERT_NE(img, nullptr);
  img->SetAttribute(u"url", Url("/stall.png"));
  // Waiting for the request to arrive makes sure that a transfer is really running when the
  // control is destroyed.
  ASSERT_TRUE(kit::test::RunUntil([&] { return Requests("/stall.png") == 1; }, 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // into the stall
  ASSERT_TRUE(img->IsLoading());
  const auto start = std::chrono::steady_clock::now();
  // `img` is dead after this call, so the remaining checks look only at the host and the server.
  host_->GetRoot()->DestroyChild(img);
  // Generous for a loaded machine; the server would only give up after 30 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  kit::test::RunUntilIdle();
  EXPECT_EQ(Loaded(), 0);
  EXPECT_EQ(Requests("/stall.png"), 1u);  // cancelled: no further attempt
}

}  // namespace
}  // namespace SOUI
