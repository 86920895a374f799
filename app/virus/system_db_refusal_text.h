// A refused system ClamAV folder as the user reads it, in the user's language: the downloader's
// status message for it (the page's tool tip, snvirus update's line) and the virus page's tip
// before any run. The folder is named whole; the entry refused follows with its owner and mode.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "app/virus/system_virus_db.h"

namespace sarnovel::virus {

// A source text (Chinese, the catalogue's key) in the user's language; the source itself when
// there is no translation.
using TextTranslator = std::function<std::u16string(std::u16string_view source)>;
// The catalogue's context of these texts, the virus page's.
inline constexpr std::u16string_view kVirusDbTextContext = u"content_host";

// Every source text the message may be made of.
std::span<const std::u16string_view> SystemDbRefusalSources();

// The message for `refusal` of `folder` with the texts `translate` gives (null: the sources);
// empty for kNone.
std::u16string SystemDbRefusalMessage(const SystemDbRefusal& refusal, const std::string& folder,
                                      const TextTranslator& translate);

}  // namespace sarnovel::virus
