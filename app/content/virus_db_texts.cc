#include "app/content/virus_db_texts.h"

#include "app/content/flow_texts.h"
#include "app/foundation/kit_helpers/text_measure.h"
#include "app/virus/system_virus_db.h"
#include "kit/render/path_ellipsis.h"
#include "kit/window/swindow.h"
#include "platform/text/utf.h"

namespace sarnovel::content {
namespace {

// The system folder refused for its kind: what stands in its place, or a database file in it
// that is no regular file. Something other than a folder in its place came from the setting
// (/dev/null, a file), which freshclam cannot mend: those texts name the setting.
std::u16string_view WrongKindText(virus::SystemDbFound found) {
  switch (found) {
    case virus::SystemDbFound::kFifo:
      return u"系统的 ClamAV 病毒库目录 %s 是 FIFO，不是目录，未使用。"
             u"请在 config.ini 的 [VirusDb] SystemFolder 中指定目录（snvirus setting VirusDb SystemFolder "
             u"DIR），然后点击「重试」。";
    case virus::SystemDbFound::kSocket:
      return u"系统的 ClamAV 病毒库目录 %s 是套接字，不是目录，未使用。"
             u"请在 config.ini 的 [VirusDb] SystemFolder 中指定目录（snvirus setting VirusDb SystemFolder "
             u"DIR），然后点击「重试」。";
    case virus::SystemDbFound::kDevice:
      return u"系统的 ClamAV 病毒库目录 %s 是设备，不是目录，未使用。"
             u"请在 config.ini 的 [VirusDb] SystemFolder 中指定目录（snvirus setting VirusDb SystemFolder "
             u"DIR），然后点击「重试」。";
    case virus::SystemDbFound::kRegularFile:
      return u"系统的 ClamAV 病毒库目录 %s 是普通文件，不是目录，未使用。"
             u"请在 config.ini 的 [VirusDb] SystemFolder 中指定目录（snvirus setting VirusDb SystemFolder "
             u"DIR），然后点击「重试」。";
    case virus::SystemDbFound::kDatabaseFile:
      return u"系统的 ClamAV 病毒库目录 %s 中的病毒库不是普通文件，未使用。请用 freshclam 重新下载后点击「重试」。";
    case virus::SystemDbFound::kUnknown:
      break;
  }
  // It changed kind while it was judged.
  return u"系统的 ClamAV 病毒库目录 %s 不是目录，或其中的病毒库不是普通文件，未使用。请用 freshclam "
         u"重新下载后点击「重试」。";
}

// `text` with one "…" in place of its middle, `keep` of its code units left around it; a surrogate
// pair is never split.
std::u16string MiddleCut(std::u16string_view text, size_t keep) {
  auto pair_at = [&](size_t i) {
    return i > 0 && i < text.size() && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF && text[i] >= 0xDC00 &&
           text[i] <= 0xDFFF;
  };
  size_t head = keep - keep / 2;
  size_t tail_from = text.size() - keep / 2;
  if (pair_at(head)) --head;
  if (pair_at(tail_from)) ++tail_from;
  return std::u16string(text.substr(0, head)) + u"\u2026" + std::u16string(text.substr(tail_from));
}

}  // namespace

std::u16string_view VirusDbNotInstalledText(const virus::VirusDbSource& source) {
  if (source.from_service) return u"病毒库尚未安装。首次使用需要联网下载。";
  // A folder that would be refused is no work for freshclam (/dev/null, a file, a folder others
  // may write): the page says from the start what "Retry" will say.
  const virus::SystemDbRefusalKind refused = virus::JudgeSystemVirusDbFolder(source.system_folder).kind;
  if (refused != virus::SystemDbRefusalKind::kNone && refused != virus::SystemDbRefusalKind::kUnreadable)
    return VirusDbFailedText(source);
  return u"%s 中没有病毒库：需由 freshclam 联网下载，下载完成后请点击「重试」。";
}

std::u16string_view VirusEngineFailedText(const virus::VirusDbSource& source) {
  return source.from_service ? u"检测引擎启动失败，请点击「重试」；若仍失败，请重新下载病毒库。"
                             : u"检测引擎启动失败，请点击「重试」；若仍失败，请用 freshclam 更新系统病毒库。";
}

std::u16string_view VirusDbFailedText(const virus::VirusDbSource& source) {
  if (source.from_service) return u"暂时无法获取病毒库，请检查网络后重试。";
  // The folder ("%s") and what it was refused for, as the log names them.
  const virus::SystemDbRefusal refusal = virus::JudgeSystemVirusDbFolder(source.system_folder);
  switch (refusal.kind) {
    case virus::SystemDbRefusalKind::kOpenToOthers:
      return u"系统的 ClamAV 病毒库目录 %s 可被他人更改，未使用。请让该目录及其中的文件只属于 root 或 clamav、"
             u"他人不可写入，然后点击「重试」。";
    case virus::SystemDbRefusalKind::kForeignOwner:
      return u"系统的 ClamAV 病毒库目录 %s 或其中的文件属于其他用户，未使用。请让该目录及其中的文件只属于 root 或 "
             u"clamav，然后点击「重试」。";
    case virus::SystemDbRefusalKind::kWrongKind:
      return WrongKindText(refusal.found);
    case virus::SystemDbRefusalKind::kUnreadable:
    case virus::SystemDbRefusalKind::kNone:
      break;
  }
  return u"系统的 ClamAV 病毒库无法使用，请用 freshclam 更新后点击「重试」。";
}

std::u16string_view VirusDbFetchLabel(const virus::VirusDbSource& source) {
  return source.from_service ? u"下载病毒库" : u"重试";
}

std::u16string VirusDbTextShown(std::u16string_view text, const virus::VirusDbSource& source) {
  if (text.find(u"%s") == std::u16string_view::npos) return Translate(text);
  return FormatTranslated(text, {platform::Utf8ToUtf16Lossless(source.system_folder)});
}

std::u16string VirusDbTextFitted(std::u16string_view text, const virus::VirusDbSource& source, SOUI::SWindow* status) {
  if (!status || text.find(u"%s") == std::u16string_view::npos) return VirusDbTextShown(text, source);
  const platform::RECT box = status->GetContentRect();
  const int height = box.bottom - box.top;
  if (box.right <= box.left || height <= 0) return VirusDbTextShown(text, source);
  const std::u16string folder = platform::Utf8ToUtf16Lossless(source.system_folder);
  auto with = [&](std::u16string_view shown) { return FormatTranslated(text, {std::u16string(shown)}); };
  // The path rule measures each candidate folder by the height of the whole text it leaves.
  auto measure = [&](std::u16string_view candidate) {
    return MeasureWindowTextEx(status, with(candidate), /*single_line=*/false).cy;
  };
  const std::u16string shortened = SOUI::PathEllipsis(folder, height, measure);
  if (measure(shortened) <= height) return with(shortened);
  // A last name too long for the lines by itself ("…/" and it) gives way in its middle too: the
  // most of its ends that fit.
  size_t fits = 0;
  for (size_t low = 1, high = shortened.size(); low <= high;) {
    const size_t keep = low + (high - low) / 2;
    if (measure(MiddleCut(shortened, keep)) <= height) {
      fits = keep;
      low = keep + 1;
    } else {
      high = keep - 1;
    }
  }
  return with(MiddleCut(shortened, fits));
}

}  // namespace sarnovel::content
