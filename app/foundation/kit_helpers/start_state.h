// Process-wide tables the UI code reads from start to exit: the widget-name array over the
// program's generated named-id table and the web-dialog size table.
//
// Each is built on first use inside its accessor (never by another file's static
// initialisation) and lives until process exit. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "kit/res/res_bundle.h"

namespace sarnovel {

// Pointers to the names of a generated named-id table from its third record on: entry i names
// record i + 2 (the first record is "_name_start"). Count − 2 entries; empty for a null table
// or fewer than three records. The pointers point into `table`, which must outlive them.
std::vector<const char16_t*> InitNamedIdTable(const KitNamedId* table, uint32_t count);

// The program's widget-name array: filled once from the program's named-id table by
// SetProgramNamedIds (normally at start-up, before any window), empty until then.
const std::vector<const char16_t*>& WidgetNames();
void SetProgramNamedIds(const KitNamedId* table, uint32_t count);

struct WebDialogSize {
  int32_t width;
  int32_t height;
  friend bool operator==(const WebDialogSize&, const WebDialogSize&) = default;
};

// Inserts the five constant sizes (kinds 1, 2, 5, 4, 10 in that order), each only when its kind
// is absent.
void InitWebDialogSizes(std::map<int32_t, WebDialogSize>& table);

// The process-wide web-dialog size table and a lookup in it (nullopt for an unknown kind).
const std::map<int32_t, WebDialogSize>& WebDialogSizes();
std::optional<WebDialogSize> FindWebDialogSize(int32_t kind);

}  // namespace sarnovel
