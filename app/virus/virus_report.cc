/*
 * Turns a scan's threat records into the rows a report shows. BuildVirusReportEntries walks the
 * records and fills one row from each, taking its name from ThreatDisplayName and its size text
 * from FormatReportSizeOneDecimal. The functions share no state, so each can also be called alone.
 */
#include "app/virus/virus_report.h"

#include <cstdio>

#include "app/foundation/base/path_text.h"

namespace sarnovel::virus {
namespace {

// Copies each byte to one UTF-16 unit without decoding, so the input must be ASCII and end in a
// null.
std::u16string Widen(const char* ascii) {
  std::u16string out;
  for (; *ascii != '\0'; ++ascii) out += static_cast<char16_t>(*ascii);
  return out;
}

// Length of a Windows path's root: "C:" (and its separator), or "\\server\share\".
size_t WindowsRootLength(std::u16string_view path) {
  const auto sep = [](char16_t c) { return c == u'\\' || c == u'/'; };
  if (path.size() >= 2 && path[1] == u':') return path.size() >= 3 && sep(path[2]) ? 3 : 2;
  if (path.size() >= 2 && sep(path[0]) && sep(path[1])) {
    size_t parts = 0;
    for (size_t i = 2; i < path.size(); ++i) {
      // In "\\server\share\x.dll" the second separator after the prefix is at index 14, so the
      // root is 15 units long.
      if (sep(path[i]) && ++parts == 2) return i + 1;
    }
    return path.size();
  }
  return 0;
}

}  // namespace

std::u16string FormatReportSizeOneDecimal(uint64_t size) {
  double value = 0;
  const char* unit = nullptr;
  if (size >= (uint64_t{1} << 30)) {
    value = static_cast<double>(size) / 1073741824.0;
    unit = " GB";
  } else if (size >= (uint64_t{1} << 20)) {
    value = static_cast<double>(size) / 1048576.0;
    unit = " MB";
  } else if (size < 1024) {
    return Widen((std::to_string(size) + " B").c_str());
  } else {
    value = static_cast<double>(size) / 1024.0;
    unit = " KB";
  }
  char text[64];
  // The decimal is chosen before rounding and the unit from the byte count, so 1048575 bytes print
  // as "1024 KB", not "1.0 MB".
  std::snprintf(text, sizeof text, value < 100 ? "%.1f%s" : "%.0f%s", value, unit);
  return Widen(text);
}

std::u16string ThreatDisplayName(const NativeVirusThreat& threat) {
  if (!threat.fileName.empty()) return threat.fileName;
  const std::u16string& path = threat.path;
  std::u16string_view last;
  if (IsPosixPath(path)) {
    last = std::u16string_view(path).substr(path.rfind(u'/') + 1);
  } else {
    const size_t root = WindowsRootLength(path);
    const size_t sep = path.find_last_of(u"\\/");
    // A separator inside the root is no cut: "C:\b.exe" has root 3 and its last separator at 2, so
    // the name starts at 3.
    last = sep == std::u16string::npos || sep < root ? std::u16string_view(path).substr(root)
                                                     : std::u16string_view(path).substr(sep + 1);
  }
  // Nothing follows the root or a trailing separator in "C:\" or "/h/dl/", so the row shows the
  // whole path rather than a blank.
  return last.empty() ? path : std::u16string(last);
}

std::vector<VirusReportEntry> BuildVirusReportEntries(const std::vector<NativeVirusThreat>& threats) {
  std::vector<VirusReportEntry> entries;
  entries.reserve(threats.size());
  for (const NativeVirusThreat& threat : threats) {
    VirusReportEntry e;
    e.item.id = threat.index + 1;
    e.item.name = ThreatDisplayName(threat);
    e.item.path = threat.path;
    // The size is read as the signed count it stands for: a negative one shows as 0.
    const int64_t signed_size = static_cast<int64_t>(threat.sizeBytes);
    e.item.size = signed_size < 0 ? 0 : static_cast<uint64_t>(signed_size);
    e.item.size_text = FormatReportSizeOneDecimal(e.item.size);
    e.item.icon_id = sessions::kThreatIcon;
    // A removed threat keeps its row, but unchecked and disabled.
    e.item.checked = !threat.removed;
    e.item.enabled = !threat.removed;
    e.item.command = sessions::kReportItemCommand;
    e.threat_name = threat.threatName;
    e.status_text = threat.removed ? u"Cleaned" : u"Detected";
    entries.push_back(std::move(e));
  }
  return entries;
}

}  // namespace sarnovel::virus
