#include "platform/text/codepage.h"

#include <iconv.h>

#include <cerrno>

#include "platform/os/mutex.h"
#include "platform/text/utf.h"

namespace sarnovel::platform {
namespace {

platform::Mutex g_settings_mutex;
std::string g_ansi = "CP936";
std::string g_oem = "CP936";

bool IconvKnows(const std::string& name) {
  iconv_t cd = iconv_open("UTF-16LE", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

std::string IconvName(uint32_t code_page) {
  if (code_page == kCpAcp) return AnsiCodePage();
  if (code_page == kCpOemcp) return OemCodePage();
  return "CP" + std::to_string(code_page);
}

// Closes the descriptor on every path out.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }
  void Reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t cd_;
};

// Runs iconv over `in`, calling `on_bad(consumed_so_far)` at each byte run it refuses; that
// callback returns how many input bytes to skip and may append a replacement to `out`.
template <typename OnBad>
void Convert(Iconv& cd, std::string_view in, std::string& out, OnBad on_bad) {
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char buf[4096];
  while (src_left > 0) {
    char* dst = buf;
    size_t dst_left = sizeof buf;
    const size_t r = iconv(cd.get(), &src, &src_left, &dst, &dst_left);
    const int err = errno;
    out.append(buf, static_cast<size_t>(dst - buf));
    if (r != static_cast<size_t>(-1)) continue;
    if (err == E2BIG) continue;
    const size_t skip = on_bad(in.size() - src_left, out);
    const size_t n = skip < src_left ? skip : src_left;
    src += n;
    src_left -= n;
    cd.Reset();
  }
  // Flush any shift state.
  char* dst = buf;
  size_t dst_left = sizeof buf;
  iconv(cd.get(), nullptr, nullptr, &dst, &dst_left);
  out.append(buf, static_cast<size_t>(dst - buf));
}

}  // namespace

bool SetAnsiCodePage(const std::string& iconv_name) {
  if (!IconvKnows(iconv_name)) return false;
  platform::MutexLock lock(g_settings_mutex);
  g_ansi = iconv_name;
  return true;
}

bool SetOemCodePage(const std::string& iconv_name) {
  if (!IconvKnows(iconv_name)) return false;
  platform::MutexLock lock(g_settings_mutex);
  g_oem = iconv_name;
  return true;
}

std::string AnsiCodePage() {
  platform::MutexLock lock(g_settings_mutex);
  return g_ansi;
}

std::string OemCodePage() {
  platform::MutexLock lock(g_settings_mutex);
  return g_oem;
}

bool DecodeCodePage(uint32_t code_page, std::string_view bytes, std::u16string* out) {
  if (code_page == kCpUtf8) {
    // The display form holds only valid UTF-8, so the lossless decoder adds no escapes.
    *out = Utf8ToUtf16Lossless(Utf8DisplayForm(bytes));
    return true;
  }
  Iconv cd("UTF-16LE", IconvName(code_page).c_str());
  if (!cd.ok()) return false;
  std::string le;
  Convert(cd, bytes, le, [](size_t, std::string& o) {
    o.append("\xFD\xFF", 2);  // U+FFFD, little-endian
    return size_t{1};
  });
  std::u16string result(le.size() / 2, u'\0');
  for (size_t i = 0; i < result.size(); ++i) {
    result[i] =
        static_cast<char16_t>(static_cast<unsigned char>(le[2 * i]) | (static_cast<unsigned char>(le[2 * i + 1]) << 8));
  }
  *out = std::move(result);
  return true;
}

bool EncodeCodePage(uint32_t code_page, std::u16string_view text, std::string* out) {
  if (code_page == kCpUtf8) {
    *out = Utf16ToUtf8Display(text);
    return true;
  }
  Iconv cd(IconvName(code_page).c_str(), "UTF-16LE");
  if (!cd.ok()) return false;
  std::string le;
  le.reserve(text.size() * 2);
  for (char16_t c : text) {
    le.push_back(static_cast<char>(c & 0xFF));
    le.push_back(static_cast<char>(c >> 8));
  }
  std::string result;
  Convert(cd, le, result, [&text](size_t consumed, std::string& o) {
    o.push_back('?');
    // Skip a whole surrogate pair when the refused character is one.
    const size_t unit = consumed / 2;
    const bool pair = unit + 1 < text.size() && text[unit] >= 0xD800 && text[unit] <= 0xDBFF &&
                      text[unit + 1] >= 0xDC00 && text[unit + 1] <= 0xDFFF;
    return size_t{pair ? 4u : 2u};
  });
  *out = std::move(result);
  return true;
}

}  // namespace sarnovel::platform
