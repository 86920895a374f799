/*
 * Builds the sentence for a refused system ClamAV folder from the inside out: first the entry with
 * its owner and mode, then the sentence for the kind of refusal around the folder and that detail.
 * The Chinese texts are catalogue keys and fallback at once, so rewording one also means changing
 * its key in the catalogue.
 */
#include "app/virus/system_db_refusal_text.h"

#include "app/foundation/base/format_w.h"
#include "platform/text/utf.h"

namespace sarnovel::virus {
namespace {

constexpr std::u16string_view kOpenToOthers = u"系统的 ClamAV 病毒库目录 %s 可被他人更改（%s）";
constexpr std::u16string_view kForeignOwner = u"系统的 ClamAV 病毒库目录 %s 或其中的文件属于其他用户（%s）";
constexpr std::u16string_view kWrongKind = u"系统的 ClamAV 病毒库目录 %s 不是目录，或其中的病毒库不是普通文件（%s）";
constexpr std::u16string_view kUnreadable = u"系统的 ClamAV 病毒库目录 %s 无法读取（%s）";
// The entry refused, its owner and its permission bits.
constexpr std::u16string_view kEntry = u"%s：所有者 %s，权限 %s";

// Holds each text that is passed to tr below; a new one must be added here to be listed by
// SystemDbRefusalSources.
constexpr std::u16string_view kSources[] = {kOpenToOthers, kForeignOwner, kWrongKind, kUnreadable, kEntry};

}  // namespace

std::span<const std::u16string_view> SystemDbRefusalSources() { return kSources; }

std::u16string SystemDbRefusalMessage(const SystemDbRefusal& refusal, const std::string& folder,
                                      const TextTranslator& translate) {
  const auto tr = [&](std::u16string_view source) { return translate ? translate(source) : std::u16string(source); };
  std::u16string_view sentence;
  // A kind without a case would leave the sentence empty, so a new kind needs one.
  switch (refusal.kind) {
    case SystemDbRefusalKind::kNone:
      return {};
    case SystemDbRefusalKind::kOpenToOthers:
      sentence = kOpenToOthers;
      break;
    case SystemDbRefusalKind::kForeignOwner:
      sentence = kForeignOwner;
      break;
    case SystemDbRefusalKind::kWrongKind:
      sentence = kWrongKind;
      break;
    case SystemDbRefusalKind::kUnreadable:
      sentence = kUnreadable;
      break;
  }
  const std::u16string entry = platform::Utf8ToUtf16Lossless(refusal.entry);
  // An entry that could not be looked at has no owner or mode to name.
  const std::u16string detail = refusal.owner.empty()
                                    ? entry
                                    : FormatW(tr(kEntry), entry, platform::Utf8ToUtf16Lossless(refusal.owner),
                                              platform::Utf8ToUtf16Lossless(refusal.mode));
  // Translation comes before the names are filled in: a filled sentence would match no key.
  return FormatW(tr(sentence), platform::Utf8ToUtf16Lossless(folder), detail);
}

}  // namespace sarnovel::virus
