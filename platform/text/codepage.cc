#include "platform/text/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "platform/os/mutex.h"
#include "platform/text/utf.h"

namespace sarnovel::platform {
namespace {

platform::Mutex g_settings_mutex;
std::string g_ansi GUARDED_BY(g_settings_mutex) = "CP936";
std::string g_oem GUARDED_BY(g_settings_mutex) = "CP936";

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

// Runs iconv over `in`, handing each piece of output to `emit(bytes, count)` and calling
// `on_bad(consumed_so_far)` at each byte run it refuses; that callback returns how many input
// bytes to skip and may emit a replacement itself.
template <typename Emit, typename OnBad>
void Convert(Iconv& cd, std::string_view in, Emit emit, OnBad on_bad) {
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char buf[4096];
  while (src_left > 0) {
    char* dst = buf;
    size_t dst_left = sizeof buf;
    const size_t r = iconv(cd.get(), &src, &src_left, &dst, &dst_left);
    const int err = errno;
    emit(buf, static_cast<size_t>(dst - buf));
    if (r != static_cast<size_t>(-1)) continue;
    if (err == E2BIG) continue;
    const size_t skip = on_bad(in.size() - src_left);
    const size_t n = skip < src_left ? skip : src_left;
    src += n;
    src_left -= n;
    cd.Reset();
  }
  // Flush any shift state.
  char* dst = buf;
  size_t dst_left = sizeof buf;
  iconv(cd.get(), nullptr, nullptr, &dst, &dst_left);
  emit(buf, static_cast<size_t>(dst - buf));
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
  // Straight into the result, which a byte-per-unit code page fills without growing: a large
  // settings file is not held again as UTF-16 bytes.
  std::u16string result;
  result.reserve(bytes.size());
  Convert(
      cd, bytes,
      [&result](const char* p, size_t n) {
        // iconv writes whole units: `n` is even.
        for (size_t i = 0; i + 1 < n; i += 2) {
          result.push_back(
              static_cast<char16_t>(static_cast<unsigned char>(p[i]) | (static_cast<unsigned char>(p[i + 1]) << 8)));
        }
      },
      [&result](size_t) {
        result.push_back(u'\uFFFD');
        return size_t{1};
      });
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
  // In pieces, so a large text is never held a second time as UTF-16 bytes; a piece never
  // ends inside a surrogate pair.
  constexpr size_t kPieceUnits = 32768;
  std::string result;
  result.reserve(text.size());
  std::string le;
  for (size_t base = 0; base < text.size();) {
    size_t count = std::min(kPieceUnits, text.size() - base);
    if (base + count < text.size() && text[base + count - 1] >= 0xD800 && text[base + count - 1] <= 0xDBFF) --count;
    const std::u16string_view piece = text.substr(base, count);
    le.clear();
    for (char16_t c : piece) {
      le.push_back(static_cast<char>(c & 0xFF));
      le.push_back(static_cast<char>(c >> 8));
    }
    Convert(
        cd, le, [&result](const char* p, size_t n) { result.append(p, n); },
        [&piece, &result](size_t consumed) {
          result.push_back('?');
          // Skip a whole surrogate pair when the refused character is one.
          const size_t unit = consumed / 2;
          const bool pair = unit + 1 < piece.size() && piece[unit] >= 0xD800 && piece[unit] <= 0xDBFF &&
                            piece[unit + 1] >= 0xDC00 && piece[unit + 1] <= 0xDFFF;
          return size_t{pair ? 4u : 2u};
        });
    base += count;
  }
  *out = std::move(result);
  return true;
}

}  // namespace sarnovel::platform
