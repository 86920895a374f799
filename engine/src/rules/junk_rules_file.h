// Reading the junk rules file into a RuleElement tree.
#pragma once

#include <string_view>

#include "engine/src/core/status.h"
#include "engine/src/rules/rules_xml_reader.h"

namespace sarnovel::engine {

// 0 with the root element in *out; 4 when the file does not exist (its folder does);
// 3 for everything else: a folder on the way missing or no folder, a file the program's trust
// rule refuses (named on standard error, as is an entry that is no regular file), unreadable,
// empty or 2 GiB and more, bytes that are not valid text, or a document the reader refuses.
Status LoadJunkRulesFile(std::u16string_view path, RuleElement* out);

// The decoding and parsing half, for bytes already read: "FF FE" starts UTF-16LE (an odd last
// byte dropped), anything else is strict UTF-8 with an optional byte-order mark.
Status ParseJunkRulesBytes(std::string_view bytes, RuleElement* out);

}  // namespace sarnovel::engine
