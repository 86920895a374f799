// The virus page's texts that tell the user how to get a database. They depend on where it comes
// from: the resource service when config.ini's [Online] (under the configuration root of the
// environment handed in) names one (a download, so the network is worth checking), else the
// system's ClamAV database that freshclam keeps.
#pragma once

#include <string>
#include <string_view>

#include "app/foundation/environment.h"

namespace sarnovel::content {

bool VirusDbFromService(const Environment& env);
// No database installed. Without a service it names the folder freshclam fills ("%s"), so that a
// user without a network knows why the page stays unready: show it through VirusDbTextShown.
std::u16string_view VirusDbNotInstalledText(const Environment& env);
// The engine did not start on the installed database.
std::u16string_view VirusEngineFailedText(const Environment& env);
// The last install failed; on the system's road, the text that says its folder or files are
// open to others when they are.
std::u16string_view VirusDbFailedText(const Environment& env);
// The check-engine button without a database: a download, or another look at the system's.
std::u16string_view VirusDbFetchLabel(const Environment& env);

// A text of the virus page as the user reads it: translated, with the system's database folder in
// place of its "%s" when it has one.
std::u16string VirusDbTextShown(std::u16string_view source, const Environment& env);

}  // namespace sarnovel::content
