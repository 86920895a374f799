// Which display the kit's hosts go to: X11 when $DISPLAY opens, else the headless backend.
#pragma once

namespace SOUI {

class SX11Backend;
class SX11Desktop;

enum class DisplayKind { kHeadless, kX11 };

// Opens the display on the calling (UI) thread and installs its backend, clipboard, tray and
// cursors (SetCursor shows the X font cursor);
// headless when there is no display. Calling it again keeps the backend already chosen.
DisplayKind InstallDisplayBackend();
// The X11 backend in use, null when headless.
SX11Backend* GetX11Backend();
// Its clipboard and tray, installed as the platform's display desktop; null when headless.
SX11Desktop* GetX11Desktop();
// The host scale the display's DPI asks for (96 DPI is 100), normalised like every scale.
int DisplayScale();
// Closes the display (hosts must be destroyed first) and goes back to headless.
void ShutdownDisplayBackend();

}  // namespace SOUI
