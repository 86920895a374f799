// The junk scan (mode 0 of the product scan): executes the rules file's categories and rules
// and turns every file they find into a row. See doc/junk-rules-format.md for the vocabulary.
//
// Beyond the rules as written: a file two rules reach is reported once, by the first; a rule
// whose folder is not plain and absolute, or is the system root, the user home or a folder
// holding either, or whose pattern holds a separator, contributes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/src/rules/rules_xml_reader.h"
#include "engine/src/scan/owned_request.h"
#include "engine/src/scan/product_scan.h"

namespace sarnovel::engine {

// State of one junk scan run.
struct JunkRun {
  sn_product_scan* handle = nullptr;
  std::u16string user_home;                     // canonical (realpath) once at scan start
  std::u16string system_root;                   // likewise
  uint64_t folder_group = uint64_t{1} << 60;    // next id of a nested category or rule folder
  std::unordered_set<std::u16string> reported;  // paths already turned into rows
};

// The mode-0 scan runner.
sn_status RunJunkScan(sn_product_scan* scan, const OwnedRequest& request);

// Enters RunJunkScan as mode 0's runner.
void RegisterJunkScan();

// Runs one element of a category: group G, parent P, category key K, default-selected D.
sn_status ExecuteJunkRule(JunkRun& run, const RuleElement& element, uint64_t group, uint64_t parent,
                          std::u16string_view key, bool default_selected);

}  // namespace sarnovel::engine
