// The scan-performance log: one line per finished product scan in
// <data home>/Orvantis/Brevalo/logs/scan-performance.log, rotated to ".1" before it would pass
// 1 MiB. Nothing inside the program reads it.
//
// Line: <local time> event=scan.performance version=1 pid= run_id= module= outcome= result=
// total_us= (nine phase times) measured_phase_us= unattributed_us= (eight counts), each
// number unsigned decimal, ended by a line feed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sarnovel_core.h"

namespace sarnovel::sessions {

inline constexpr uint64_t kScanPerformanceLogMaxBytes = 1048576;

// The log folder, empty when the per-user data folder is unknown.
std::u16string ScanPerformanceLogFolder();

// The whole line for `timestamp` ("%04u-%02u-%02uT%02u:%02u:%02u.%03u").
std::string FormatScanPerformanceLine(std::string_view timestamp, uint64_t run_id,
                                      const sn_scan_performance& performance);

// Writes one line: false, with nothing written anywhere, when there is no data folder, the
// record is shorter than 192 bytes, the folder cannot be made, the log's size cannot be read,
// a due rotation fails, or the append fails. Never throws; lines of several threads are
// serialised and never interleave.
bool AppendScanPerformanceLog(uint64_t run_id, const sn_scan_performance& performance) noexcept;

}  // namespace sarnovel::sessions
