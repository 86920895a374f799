// The virus report: one row per threat a virus scan found.
#pragma once

#include <string>
#include <vector>

#include "app/sessions/report_model.h"
#include "app/virus/native_virus_threat.h"

namespace sarnovel::virus {

struct VirusReportEntry {
  sessions::ReportItem item;
  std::u16string threat_name;
  std::u16string status_text;  // "Detected", or "Cleaned" once removed
};

// One entry per threat, in the client's order; ids are the threats' positions plus 1.
std::vector<VirusReportEntry> BuildVirusReportEntries(const std::vector<NativeVirusThreat>& threats);

// "<n> B" below 1 KiB; else the value in KB, MB or GB with one decimal below 100, none from 100.
std::u16string FormatReportSizeOneDecimal(uint64_t size);

// The record's file name; else the last component of the path (after the last '/' of a POSIX
// path; after the last '\' or '/' past the root of a Windows path); else the whole path.
std::u16string ThreatDisplayName(const NativeVirusThreat& threat);

}  // namespace sarnovel::virus
