/*
 * Checks what a message box does with no handler, by catching the line it puts on standard error,
 * and with one, by what the handler receives and returns. The handler is shared by the whole
 * process, so the second test takes its own out again.
 */
#include "platform/sys/message_box.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace sarnovel::platform {
namespace {

// Captures what the default box writes to standard error.
std::string StandardErrorOf(const std::function<void()>& f) {
  char name[] = "/tmp/brevalo-stderr-XXXXXX";
  const int fd = ::mkstemp(name);
  ::unlink(name);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(fd, STDERR_FILENO);
  f();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::string out(4096, '\0');
  // After dup2 `fd` and standard error share one file offset, which writing has moved to the end,
  // so the text is read from offset 0 explicitly.
  const ssize_t n = ::pread(fd, out.data(), out.size(), 0);
  ::close(fd);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

TEST(MessageBoxTest, WithoutAHandlerOneLineGoesToStandardErrorAndTheAnswerIsOk) {
  int answer = 0;
  const std::string err = StandardErrorOf(
      [&] { answer = MessageBoxW(nullptr, u"ErrorCode:22\r\nsecond", u"标题", MB_YESNO | MB_SYSTEMMODAL); });
  EXPECT_EQ(answer, IDOK);
  // 4100 is 0x1000 + 0x4; the CR and the LF each become one blank.
  EXPECT_EQ(err, "[brevalo-message] type=4100 caption=\"标题\" text=\"ErrorCode:22  second\"\n");
  EXPECT_EQ(StandardErrorOf([&] { answer = MessageBoxW(nullptr, nullptr, nullptr, MB_OK); }),
            "[brevalo-message] type=0 caption=\"\" text=\"\"\n");
}

TEST(MessageBoxTest, AnInstalledHandlerAnswersUntilRemoved) {
  std::u16string seen;
  auto before = SetMessageBoxHandler([&](HWND, std::u16string_view text, std::u16string_view caption, UINT type) {
    seen = std::u16string(caption) + u"|" + std::u16string(text) + u"|" + (type == MB_OKCANCEL ? u"oc" : u"?");
    return IDCANCEL;
  });
  EXPECT_FALSE(before);
  EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(seen, u"c|t|oc");
  // The handler holds `seen` by reference, so it must be gone before the test returns.
  EXPECT_TRUE(SetMessageBoxHandler(nullptr));
  EXPECT_EQ(StandardErrorOf([] { MessageBoxW(nullptr, u"x", u"y", 0); }).substr(0, 17), "[brevalo-message]");
}

}  // namespace
}  // namespace sarnovel::platform
