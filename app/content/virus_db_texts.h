// The virus page's texts that tell the user how to get a database. They depend on where it comes
// from: the resource service when config.ini's [Online] names one (a download, so the network
// is worth checking), else the system's ClamAV database that freshclam keeps.
#pragma once

#include <string_view>

namespace sarnovel::content {

bool VirusDbFromService();
// No database installed.
std::u16string_view VirusDbNotInstalledText();
// The engine did not start on the installed database.
std::u16string_view VirusEngineFailedText();
// The last install failed.
std::u16string_view VirusDbFailedText();
// The check-engine button without a database: a download, or another look at the system's.
std::u16string_view VirusDbFetchLabel();

}  // namespace sarnovel::content
