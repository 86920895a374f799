#!/usr/bin/env python3
"""Draws the program's global images as SVG into a folder (default: this script's folder).

Every image is plain text computed from the numbers below, so running the script again gives
the committed files byte for byte. Multi-state images hold their states as equal slices: side
by side, or stacked where a skin says vertical="1".
"""
import argparse
import math
import os

SVG_HEAD = '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n'


def svg(width, height, body):
    return SVG_HEAD % (width, height, width, height) + body + "</svg>\n"


def rect(x, y, w, h, fill, rx=0, opacity=None, stroke=None):
    extra = ""
    if rx:
        extra += ' rx="%g"' % rx
    if opacity is not None:
        extra += ' fill-opacity="%g"' % opacity
    if stroke:
        extra += ' stroke="%s" stroke-width="1"' % stroke
    return '  <rect x="%g" y="%g" width="%g" height="%g" fill="%s"%s/>\n' % (x, y, w, h, fill, extra)


def shadow_frame(size, margin, radius, shadow, fill, border=None):
    """A nine-slice frame: soft rings of shadow around a filled body."""
    body = ""
    for i in range(margin):
        alpha = shadow * (i + 1) / margin / margin * 2
        body += rect(i, i, size - 2 * i, size - 2 * i, "#000000", radius + margin - i, round(min(alpha, 1), 4))
    body += rect(margin, margin, size - 2 * margin, size - 2 * margin, fill, radius, stroke=border)
    return svg(size, size, body)


def states(count, width, height, draw, vertical=False):
    body = ""
    for s in range(count):
        x, y = (0, s * height) if vertical else (s * width, 0)
        body += '  <g transform="translate(%d,%d)">\n%s  </g>\n' % (x, y, draw(s))
    return svg(width * (1 if vertical else count), height * (count if vertical else 1), body)


def button(fills, border=None):
    return lambda s: rect(0.5, 0.5, 79, 31, fills[s], 4, stroke=border[s] if border else None)


def close_glyph(colour_of_state, bkgnd_of_state, size):
    def draw(s):
        c = colour_of_state[s]
        m = size * 0.32
        out = rect(0, 0, size, size, bkgnd_of_state[s], 4) if bkgnd_of_state[s] != "none" else ""
        out += '  <path d="M%g %gL%g %gM%g %gL%g %g" stroke="%s" stroke-width="1.5" stroke-linecap="round"/>\n' % (
            m, m, size - m, size - m, size - m, m, m, size - m, c)
        return out
    return draw


def star(fill):
    pts = "12,2 14.9,8.6 22,9.3 16.6,14 18.2,21 12,17.3 5.8,21 7.4,14 2,9.3 9.1,8.6"
    return svg(24, 24, '  <polygon points="%s" fill="%s"/>\n' % (pts, fill))


def loading_dots(frame):
    body = ""
    for i in range(3):
        on = i == frame % 3
        body += '  <circle cx="%d" cy="20" r="%d" fill="%s"/>\n' % (8 + i * 12, 5 if on else 4,
                                                                   "#3B82F6" if on else "#BFDBFE")
    return body


def flow_icons(s):
    # open, hide, quit
    shapes = [
        '  <rect x="3" y="4" width="14" height="12" rx="2" fill="none" stroke="#555555" stroke-width="1.5"/>\n',
        '  <path d="M3 10h14" stroke="#555555" stroke-width="1.5"/>\n',
        '  <path d="M10 3v7M5.5 6.5a6 6 0 1 0 9 0" fill="none" stroke="#555555" stroke-width="1.5"/>\n',
    ]
    return shapes[s]


def flow_background(s):
    fills = ["#2563EB", "#1D4ED8", "#1E40AF", "#94A3B8"]
    return (rect(10, 10, 158, 60, fills[s], 30) +
            '  <circle cx="40" cy="40" r="22" fill="#FFFFFF" fill-opacity="0.25"/>\n')


def logo():
    return svg(64, 64, rect(2, 2, 60, 60, "#2563EB", 14) +
               '  <path d="M18 24h28l-3 26a4 4 0 0 1-4 4H25a4 4 0 0 1-4-4z" fill="#FFFFFF"/>\n'
               '  <rect x="14" y="16" width="36" height="5" rx="2.5" fill="#FFFFFF"/>\n'
               '  <rect x="27" y="10" width="10" height="5" rx="2" fill="#FFFFFF"/>\n')


def report_checkbox(state):
    """16 x 16 check glyphs of the report rows: unchecked, checked, partly checked."""
    if state == "unchecked":
        return svg(16, 16, '  <rect x="1.5" y="1.5" width="13" height="13" rx="3" fill="#FFFFFF" stroke="#9CA3AF"/>\n')
    mark = ('  <path d="M4.5 8.2l2.4 2.4 4.6-5" fill="none" stroke="#FFFFFF" stroke-width="1.8" '
            'stroke-linecap="round" stroke-linejoin="round"/>\n' if state == "checked" else
            '  <rect x="4" y="7" width="8" height="2" rx="1" fill="#FFFFFF"/>\n')
    return svg(16, 16, '  <rect x="1" y="1" width="14" height="14" rx="3" fill="#2563EB"/>\n' + mark)


def scan_motion_frame(frame, frames=64, size=184):
    """One frame of the scanning picture: a radar disc whose beam turns once per loop, with a
    document under a magnifier at the centre, so any single frame (the still one is 32) reads
    as "scanning"."""
    c = size / 2
    angle = 360.0 * frame / frames - 90
    body = '  <circle cx="%g" cy="%g" r="86" fill="#EFF6FF"/>\n' % (c, c)
    for r, w in ((86, 2), (62, 1.5), (38, 1.5)):
        body += '  <circle cx="%g" cy="%g" r="%d" fill="none" stroke="#BFDBFE" stroke-width="%g"/>\n' % (c, c, r, w)
    # The beam: a 40-degree wedge ending at the current angle, fading behind.
    for k, opacity in enumerate((0.10, 0.18, 0.28, 0.40)):
        a0 = math.radians(angle - 40 + k * 10)
        a1 = math.radians(angle)
        x0, y0 = c + 84 * math.cos(a0), c + 84 * math.sin(a0)
        x1, y1 = c + 84 * math.cos(a1), c + 84 * math.sin(a1)
        body += ('  <path d="M%.2f %.2fL%.2f %.2fA84 84 0 0 1 %.2f %.2fz" fill="#3B82F6" fill-opacity="%g"/>\n' %
                 (c, c, x0, y0, x1, y1, opacity))
    a = math.radians(angle)
    body += ('  <path d="M%g %gL%.2f %.2f" stroke="#2563EB" stroke-width="2.5" stroke-linecap="round"/>\n' %
             (c, c, c + 84 * math.cos(a), c + 84 * math.sin(a)))
    # Found items light up as the beam passes them.
    for i, (dx, dy) in enumerate(((40, -30), (-52, 18), (22, 50), (-18, -60))):
        bearing = (math.degrees(math.atan2(dy, dx)) - angle) % 360
        opacity = 0.25 + 0.75 * max(0.0, 1 - (360 - bearing) / 120) if bearing > 240 else 0.25
        body += '  <circle cx="%g" cy="%g" r="5" fill="#F59E0B" fill-opacity="%.3f"/>\n' % (c + dx, c + dy, opacity)
    body += (rect(c - 18, c - 24, 30, 38, "#FFFFFF", 4, stroke="#2563EB") +
             '  <path d="M%g %gh18M%g %gh18M%g %gh12" stroke="#93C5FD" stroke-width="2"/>\n' %
             (c - 12, c - 14, c - 12, c - 6, c - 12, c + 2) +
             '  <circle cx="%g" cy="%g" r="11" fill="#FFFFFF" fill-opacity="0.6" stroke="#1D4ED8" stroke-width="3"/>\n'
             % (c + 10, c + 10) +
             '  <path d="M%g %gl11 11" stroke="#1D4ED8" stroke-width="4" stroke-linecap="round"/>\n' %
             (c + 18, c + 18))
    return body


def line_glyph(paths, colour="#4B5563"):
    """A 24 x 24 line glyph of the report rows: outlines of width 1.6, round ends."""
    return svg(24, 24, "".join('  <path d="%s" fill="none" stroke="%s" stroke-width="1.6" stroke-linecap="round" '
                               'stroke-linejoin="round"/>\n' % (d, colour) for d in paths))


FOLDER = "M3 7.5A1.5 1.5 0 0 1 4.5 6H9l2 2h8.5A1.5 1.5 0 0 1 21 9.5v8A1.5 1.5 0 0 1 19.5 19h-15A1.5 1.5 0 0 1 3 17.5z"
BROWSER = ["M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z", "M12 9a3 3 0 1 0 0 6a3 3 0 1 0 0-6z",
           "M12 9h8.2M9.4 13.5l-4.1 7.1M14.6 13.5l4.1 7.1"]
REPORT_ICONS = {
    "folder": line_glyph([FOLDER]),
    "open_folder": line_glyph(["M3 17.5V7.5A1.5 1.5 0 0 1 4.5 6H9l2 2h7.5A1.5 1.5 0 0 1 20 9.5V11",
                               "M3 17.5L5.6 11.9A1.5 1.5 0 0 1 7 11h13.2a1 1 0 0 1 .9 1.4l-2.7 5.7A1.5 1.5 0 0 1 17 19H4.5"
                               "A1.5 1.5 0 0 1 3 17.5z"]),
    "system_cache": line_glyph(["M4 5h16v11H4z", "M9 20h6M12 16v4", "M8 10.5h8"]),
    "application_cache": line_glyph(["M4 4h7v7H4zM13 4h7v7h-7zM4 13h7v7H4z", "M16.5 13v7M13 16.5h7"]),
    "mail_cache": line_glyph(["M3 6h18v12H3z", "M3 6l9 7 9-7"]),
    "browser_cache": line_glyph(BROWSER, "#2563EB"),
    "office_cache": line_glyph(["M6 3h9l4 4v14H6z", "M15 3v4h4", "M9 12h7M9 15h7M9 18h4"]),
    "downloads": line_glyph(["M12 4v11", "M7.5 10.5L12 15l4.5-4.5", "M5 19h14"]),
    "chrome": line_glyph(BROWSER, "#16A34A"),
    "firefox": line_glyph(BROWSER, "#EA580C"),
    "edge": line_glyph(BROWSER, "#0891B2"),
    "warning": line_glyph(["M12 3.5L21.5 20h-19z", "M12 10v4.5", "M12 17.2v.3"], "#DC2626"),
}


def warning(fill):
    return svg(24, 24, '  <circle cx="12" cy="12" r="11" fill="%s"/>\n' % fill +
               rect(10.75, 5.5, 2.5, 8.5, "#FFFFFF", 1.25) +
               '  <circle cx="12" cy="17.6" r="1.5" fill="#FFFFFF"/>\n')


NAV_ACCENT = "#2563EB"
NAV_MUTED = "#6B7280"


def nav_row(fills):
    """A navigation row's background: normal, hover, pushed."""
    return lambda s: rect(0, 0, 32, 32, fills[s], 6) if fills[s] != "none" else ""


def nav_icon(module, colour):
    """The module icons of the navigation rows: a bin, a big sheet, two sheets, a shield."""
    stroke = ' fill="none" stroke="%s" stroke-width="1.8" stroke-linejoin="round"' % colour
    shapes = {
        "junk": '  <path d="M6 7h12l-1.2 12a1.5 1.5 0 0 1-1.5 1.4H8.7a1.5 1.5 0 0 1-1.5-1.4z"%s/>\n'
                '  <path d="M4 7h16M10 4h4"%s/>\n' % (stroke, stroke),
        "large": '  <path d="M6 3h8l4 4v14H6z"%s/>\n  <path d="M14 3v4h4"%s/>\n' % (stroke, stroke),
        "duplicate": '  <rect x="8" y="7" width="11" height="14" rx="1.5"%s/>\n'
                     '  <path d="M5 17V4.5A1.5 1.5 0 0 1 6.5 3H15"%s/>\n' % (stroke, stroke),
        "virus": '  <path d="M12 3l7 3v5c0 4.5-3 8.3-7 10-4-1.7-7-5.5-7-10V6z"%s/>\n'
                 '  <path d="M9 12l2 2 4-4"%s/>\n' % (stroke, stroke),
    }
    return svg(24, 24, shapes[module])


IMAGES = {
    "bg_shadow_border.svg": lambda: shadow_frame(40, 10, 0, 0.35, "#FFFFFF"),
    "bg_shadow_round.svg": lambda: shadow_frame(64, 20, 8, 0.30, "#FFFFFF"),
    "bg_shadow_round_dark.svg": lambda: shadow_frame(64, 20, 8, 0.45, "#1F2937"),
    "bg_menu_round.svg": lambda: shadow_frame(32, 6, 6, 0.25, "#FFFFFF"),
    "bg_round_item.svg": lambda: states(3, 16, 16, lambda s: rect(0, 0, 16, 16, ["#FFFFFF", "#F3F4F6", "#E5E7EB"][s],
                                                                   4, opacity=[0, 1, 1][s])),
    "bg_invite_comment.svg": lambda: shadow_frame(48, 8, 6, 0.25, "#FFFFFF"),
    "btn_normal_v2.svg": lambda: states(4, 80, 32, button(["#FFFFFF", "#F3F4F6", "#E5E7EB", "#F9FAFB"],
                                                          ["#D1D5DB", "#9CA3AF", "#9CA3AF", "#E5E7EB"])),
    "btn_strong_v2.svg": lambda: states(4, 80, 32, button(["#2563EB", "#1D4ED8", "#1E40AF", "#93C5FD"])),
    "btn_close_small.svg": lambda: states(3, 16, 16, close_glyph(["#9CA3AF", "#4B5563", "#111827"],
                                                                 ["none", "none", "none"], 16)),
    "dlg_btn_close_black.svg": lambda: states(3, 30, 30, close_glyph(["#333333", "#111111", "#000000"],
                                                                     ["none", "#E5E7EB", "#D1D5DB"], 30)),
    "sb_no_bkgnd.svg": lambda: svg(32, 16, "".join(
        rect(s * 8 + 2, 8, 4, 8, ["#C8C8C8", "#A8A8A8", "#888888", "#E0E0E0"][s], 2) for s in range(4))),
    "loading_dotted.svg": lambda: states(3, 40, 40, loading_dots),
    "star_on.svg": lambda: star("#F59E0B"),
    "star_off.svg": lambda: star("#D1D5DB"),
    "flow_bg.svg": lambda: states(4, 178, 80, flow_background, vertical=True),
    "flow_menu_item.svg": lambda: states(3, 16, 16, lambda s: rect(0, 0, 16, 16, ["#FFFFFF", "#EFF6FF", "#DBEAFE"][s],
                                                                   2, opacity=[0, 1, 1][s])),
    "flow_menu_bg.svg": lambda: shadow_frame(24, 4, 4, 0.2, "#FFFFFF"),
    "flow_menu_icon.svg": lambda: states(3, 20, 20, flow_icons),
    "tray_menu_item.svg": lambda: states(3, 16, 16, lambda s: rect(0, 0, 16, 16, ["#FFFFFF", "#F1F5F9", "#E2E8F0"][s],
                                                                   2, opacity=[0, 1, 1][s])),
    "tray_menu_bg.svg": lambda: shadow_frame(24, 4, 4, 0.2, "#FFFFFF", border="#E5E7EB"),
    "logo.svg": logo,
    "imgx_report_checkbox_unchecked.svg": lambda: report_checkbox("unchecked"),
    "imgx_report_checkbox_checked.svg": lambda: report_checkbox("checked"),
    "imgx_report_checkbox_partial.svg": lambda: report_checkbox("partial"),
    "imgx_scan_motion.svg": lambda: states(64, 184, 184, scan_motion_frame, vertical=True),
    "imgx_report_delete.svg": lambda: line_glyph(["M5 7h14", "M10 4h4", "M7 7l1 13h8l1-13", "M10.5 11v5.5M13.5 11v5.5"],
                                                 "#DC2626"),
    "nav_row.svg": lambda: states(3, 32, 32, nav_row(["none", "#F3F4F6", "#E5E7EB"])),
    "nav_row_selected.svg": lambda: states(3, 32, 32, nav_row(["#EFF6FF", "#DBEAFE", "#BFDBFE"])),
    "icon_warning_qev.svg": lambda: warning("#F59E0B"),
    "icon_warning_selvan.svg": lambda: warning("#F97316"),
    # Flat menu choices: no frame at rest, a tint when hovered and pressed.
    "imgx_button_secondary.svg": lambda: states(4, 80, 32, lambda s: rect(0, 0, 80, 32, ["#FFFFFF", "#EFF6FF", "#DBEAFE",
                                                                                        "#FFFFFF"][s], 4)),
}
# The virus Start page's database and engine state dots.
for _state, _fill in (("ready", "#16A34A"), ("error", "#DC2626"), ("busy", "#F59E0B"), ("pending", "#9CA3AF")):
    IMAGES["imgx_virus_state_%s.svg" % _state] = (lambda f: lambda: svg(
        12, 12, '  <circle cx="6" cy="6" r="5" fill="%s"/>\n' % f))(_fill)
IMAGES.update({"imgx_report_%s.svg" % name: (lambda art=art: art) for name, art in REPORT_ICONS.items()})
for _module in ("junk", "large", "duplicate", "virus"):
    IMAGES["nav_%s_active.svg" % _module] = (lambda m: lambda: nav_icon(m, NAV_ACCENT))(_module)
    IMAGES["nav_%s_muted.svg" % _module] = (lambda m: lambda: nav_icon(m, NAV_MUTED))(_module)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--out", default=os.path.dirname(os.path.abspath(__file__)))
    out = ap.parse_args().out
    os.makedirs(out, exist_ok=True)
    for name in sorted(IMAGES):
        with open(os.path.join(out, name), "w", encoding="utf-8", newline="\n") as f:
            f.write(IMAGES[name]())


if __name__ == "__main__":
    main()
