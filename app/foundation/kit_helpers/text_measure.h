// How large a text comes out in a widget's font, and texts and paths shortened with "..." to a
// widget's width.
//
// Measuring draws with DT_CALCRECT into (0, 0, 10000, 10000) on a 0×0 render target prepared
// with the widget's paint state (BeforePaintEx), with the widget's DT_ flags less the four
// lowest bits (centring, right and bottom alignment), through the widget's own text drawing.
// Everything needs the kit's application object for its render factory: without one, sizes
// are {0, 0} and texts come back unchanged. Shortening cuts only between code points. UI thread
// only.
#pragma once

#include <string>
#include <string_view>

#include "kit/render/render_types.h"
#include "kit/window/swindow.h"

namespace sarnovel {

// {0, 0} for an empty text, a null widget or when no render target can be made.
platform::SIZE MeasureWindowText(SOUI::SWindow* window, std::u16string_view text);
// Without `single_line` the rectangle is (0, 0, content width, 10000): a widget that wraps
// ("multiLines") wraps at its content width.
platform::SIZE MeasureWindowTextEx(SOUI::SWindow* window, std::u16string_view text, bool single_line);
// The same on a target the caller prepared; the reference handed in is released.
platform::SIZE MeasureTextWithTarget(SOUI::CAutoRefPtr<SOUI::IRenderTarget> target, SOUI::SWindow* window,
                                     std::u16string_view text);
platform::SIZE MeasureTextWithTargetEx(SOUI::CAutoRefPtr<SOUI::IRenderTarget> target, SOUI::SWindow* window,
                                       std::u16string_view text, bool single_line);

// The path shortened to the widget's content width: the folders before the name are removed,
// nearest to the name first, behind one "..." ("/home/u/.../file.txt"); when even
// ".../name" is too wide, the name's longest prefix with "..." that fits (else empty). A path
// beginning with '/' separates with '/' only, other texts with '\' and '/'. Unchanged when it
// fits, for a null widget and when no render target can be made.
std::u16string CompactPathForWindow(SOUI::SWindow* window, std::u16string_view path);

// For the three below, the available width is the rectangle's; an empty rectangle (all four
// values 0) stands for the widget's content rectangle.

// The text, or its longest prefix followed by "..." that fits (empty when "..." alone does not).
std::u16string EllipsisEnd(SOUI::SWindow* window, std::u16string_view text, const platform::RECT& rect);
// The text, or the longest head of the name before the last '.' followed by "... " and the
// extension that fits (empty when none does). A text without '.' is shortened by EllipsisEnd to
// the widget's content width, whatever rectangle was passed.
std::u16string EllipsisKeepExtension(SOUI::SWindow* window, std::u16string_view text, const platform::RECT& rect);
// The text, or a head and a tail joined by "..." (the head takes at most half of what "..."
// leaves); empty when "..." alone is wider than the width.
std::u16string EllipsisMiddle(std::u16string_view text, SOUI::SWindow* window, const platform::RECT& rect);

// Code-point steps in a terminated UTF-16 text: a surrogate pair is one step. CharNextW at the
// terminator stays there; CharPrevW at `start` stays there.
const char16_t* CharNextW(const char16_t* p);
const char16_t* CharPrevW(const char16_t* start, const char16_t* p);

}  // namespace sarnovel
