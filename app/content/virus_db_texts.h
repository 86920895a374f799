// The virus page's texts that tell the user how to get a database. They depend on where it comes
// from (virus_db_source.h): the resource service (a download, so the network is worth checking),
// else the system's ClamAV database that freshclam keeps. The page passes the source the last run
// read, so its texts name what that run looked at.
#pragma once

#include <string>
#include <string_view>

#include "app/virus/virus_db_source.h"

namespace SOUI {
class SWindow;
}

namespace sarnovel::content {

// No database installed. Without a service it names the folder freshclam fills ("%s"), so that a
// user without a network knows why the page stays unready: show it through VirusDbTextShown. A
// folder that would be refused gets VirusDbFailedText's text instead.
std::u16string_view VirusDbNotInstalledText(const virus::VirusDbSource& source);
// The engine did not start on the installed database.
std::u16string_view VirusEngineFailedText(const virus::VirusDbSource& source);
// The last install failed; on the system's road, the text that names the folder and says what it
// was refused for (open to others, another owner, the wrong kind) when it was.
std::u16string_view VirusDbFailedText(const virus::VirusDbSource& source);
// The check-engine button without a database: a download, or another look at the system's.
std::u16string_view VirusDbFetchLabel(const virus::VirusDbSource& source);

// A text of the virus page as the user reads it: translated, with the system's database folder in
// place of its "%s" when it has one.
std::u16string VirusDbTextShown(std::u16string_view text, const virus::VirusDbSource& source);
// The same as `status` shows it: when the text needs more lines than the widget's height holds at
// its width, font and scale, the folder is shortened in its middle as path rows are ("/srv/…/db"),
// as little as it takes, and a last name too long for the lines by itself in its middle too. A
// folder of any length leaves the rest of the text, the remedy at its end above all, whole.
// Unshortened while the widget is not laid out (or null).
std::u16string VirusDbTextFitted(std::u16string_view text, const virus::VirusDbSource& source, SOUI::SWindow* status);

}  // namespace sarnovel::content
