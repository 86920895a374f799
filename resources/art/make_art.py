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
    # The body reaches both sides: docked, the ball keeps a 10 px strip on the screen, and
    # without a compositor fully transparent pixels are cut away (and take no pointer).
    fills = ["#2563EB", "#1D4ED8", "#1E40AF", "#94A3B8"]
    return (rect(0, 10, 178, 60, fills[s], 30) +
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
    "bg_shadow_round.svg": lambda: shadow_frame(64, 12, 8, 0.30, "#FFFFFF"),
    "bg_shadow_round_dark.svg": lambda: shadow_frame(64, 12, 8, 0.45, "#1F2937"),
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
    # The ball menu keeps its rows off the shadow: the band is its 2-px margin.
    "flow_menu_bg.svg": lambda: shadow_frame(24, 2, 4, 0.1, "#FFFFFF"),
    "flow_menu_icon.svg": lambda: states(3, 20, 20, flow_icons),
    "tray_menu_item.svg": lambda: states(3, 16, 16, lambda s: rect(0, 0, 16, 16, ["#FFFFFF", "#F1F5F9", "#E2E8F0"][s],
                                                                   2, opacity=[0, 1, 1][s])),
    "tray_menu_bg.svg": lambda: shadow_frame(24, 4, 4, 0.2, "#FFFFFF", border="#E5E7EB"),
    # The bottom bar's buttons: flat until hovered; the update button filled with the accent.
    "bar_btn.svg": lambda: states(4, 24, 24, lambda s: rect(0, 0, 24, 24, ["#FFFFFF", "#F3F4F6", "#E5E7EB", "#FFFFFF"][s],
                                                            4, opacity=[0, 1, 1, 0][s])),
    "bar_btn_black.svg": lambda: states(4, 24, 24, lambda s: rect(0, 0, 24, 24, ["#000000", "#374151", "#1F2937",
                                                                                 "#000000"][s], 4,
                                                                  opacity=[0, 1, 1, 0][s])),
    "bar_btn_update.svg": lambda: states(4, 24, 24, lambda s: rect(0, 0, 24, 24, ["#2563EB", "#1D4ED8", "#1E40AF",
                                                                                  "#93C5FD"][s], 4)),
    "bar_btn_update_black.svg": lambda: states(4, 24, 24, lambda s: rect(0, 0, 24, 24, ["#3B82F6", "#2563EB", "#1D4ED8",
                                                                                        "#1E3A8A"][s], 4)),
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
    # The large-file filter rows: plain, hovered, pressed, disabled; the chosen one tinted.
    "imgx_large_filter.svg": lambda: states(4, 80, 32, lambda s: rect(0, 0, 80, 32, ["#FFFFFF", "#F3F4F6", "#E5E7EB",
                                                                                    "#FFFFFF"][s], 6)),
    "imgx_large_filter_selected.svg": lambda: states(4, 80, 32, lambda s: rect(0, 0, 80, 32, ["#EFF6FF", "#DBEAFE",
                                                                                             "#BFDBFE", "#EFF6FF"][s],
                                                                             6)),
}
# The virus Start page's database and engine state dots.
for _state, _fill in (("ready", "#16A34A"), ("error", "#DC2626"), ("busy", "#F59E0B"), ("pending", "#9CA3AF")):
    IMAGES["imgx_virus_state_%s.svg" % _state] = (lambda f: lambda: svg(
        12, 12, '  <circle cx="6" cy="6" r="5" fill="%s"/>\n' % f))(_fill)
IMAGES.update({"imgx_report_%s.svg" % name: (lambda art=art: art) for name, art in REPORT_ICONS.items()})
for _module in ("junk", "large", "duplicate", "virus"):
    IMAGES["nav_%s_active.svg" % _module] = (lambda m: lambda: nav_icon(m, NAV_ACCENT))(_module)
    IMAGES["nav_%s_muted.svg" % _module] = (lambda m: lambda: nav_icon(m, NAV_MUTED))(_module)


# --- The kit's system images, the remaining program images, vector icons and shared pieces.
SYS_GREY = ["#FFFFFF", "#F3F4F6", "#E5E7EB", "#F9FAFB"]
SYS_EDGE = ["#9CA3AF", "#6B7280", "#4B5563", "#D1D5DB"]
SYS_BLUE = ["#2563EB", "#1D4ED8", "#1E40AF", "#93C5FD"]


def check_cell(s, shape="box", marks=2):
    """A 16 x 16 check or radio cell: four plain states, then the marked ones (a tick, a dot or a bar)."""
    kind, state = divmod(s, 4)
    round_ = shape == "radio"
    fill = SYS_GREY[state] if kind == 0 else SYS_BLUE[state]
    edge = SYS_EDGE[state] if kind == 0 else SYS_BLUE[state]
    if round_:
        out = '  <circle cx="8" cy="8" r="6.5" fill="%s" stroke="%s"/>\n' % (fill, edge)
        return out + ('  <circle cx="8" cy="8" r="3" fill="#FFFFFF"/>\n' if kind else "")
    out = rect(1.5, 1.5, 13, 13, fill, 3, stroke=edge)
    if kind == 1:
        out += ('  <path d="M4.5 8.2l2.4 2.4 4.6-5" fill="none" stroke="#FFFFFF" stroke-width="1.8" '
                'stroke-linecap="round" stroke-linejoin="round"/>\n')
    elif kind == 2:
        out += rect(4, 7, 8, 2, "#FFFFFF", 1)
    return out


def focus_ring(round_):
    ring = ('  <circle cx="8" cy="8" r="7.5" fill="none" stroke="#93C5FD"/>\n' if round_ else
            '  <rect x="0.5" y="0.5" width="15" height="15" rx="4" fill="none" stroke="#93C5FD"/>\n')
    return svg(16, 16, ring)


def arrow(direction, colour, size=16, cy=None):
    c, h = size / 2, size / 4
    cy = c if cy is None else cy
    pts = {"down": (c - h, cy - h / 2, c, cy + h / 2, c + h, cy - h / 2),
           "up": (c - h, cy + h / 2, c, cy - h / 2, c + h, cy + h / 2),
           "left": (c + h / 2, cy - h, c - h / 2, cy, c + h / 2, cy + h),
           "right": (c - h / 2, cy - h, c + h / 2, cy, c - h / 2, cy + h)}[direction]
    return ('  <path d="M%g %gL%g %gL%g %g" fill="none" stroke="%s" stroke-width="1.6" stroke-linecap="round" '
            'stroke-linejoin="round"/>\n' % (pts + (colour,)))


def arrow_button(direction, width=16, height=16):
    return states(4, width, height, lambda s: rect(0, 0, width, height, SYS_GREY[s], 3) +
                  arrow(direction, SYS_EDGE[s], width, height / 2))


def scrollbar(rail, thumbs, cell=16, radius=4):
    """Rail cells on top, thumb cells below, one column per state (normal, hover, pushed, disabled)."""
    body = ""
    for s in range(4):
        if rail[s] != "none":
            body += rect(s * cell, 0, cell, cell, rail[s])
        body += rect(s * cell + 4, cell + 1, cell - 8, cell - 2, thumbs[s], radius)
    return svg(cell * 4, cell * 2, body)


def caption_glyph(kind):
    """28 x 28 window buttons in three states; the close button turns red."""
    def draw(s):
        hot = kind == "close" and s > 0
        out = rect(0, 0, 28, 28, ["none", "#E81123" if hot else "#E5E7EB", "#C50F1F" if hot else "#D1D5DB"][s]) \
            if s else ""
        c = "#FFFFFF" if hot else "#374151"
        line = ' stroke="%s" stroke-width="1.2" fill="none"' % c
        shapes = {"close": '  <path d="M9 9l10 10M19 9L9 19"%s/>\n' % line,
                  "minimize": '  <path d="M9 14.5h10"%s/>\n' % line,
                  "maximize": '  <rect x="9.5" y="9.5" width="9" height="9"%s/>\n' % line,
                  "restore": '  <rect x="9.5" y="11.5" width="7" height="7"%s/>\n'
                             '  <path d="M11.5 11.5v-2h7v7h-2"%s/>\n' % (line, line)}
        return out + shapes[kind]
    return states(3, 28, 28, draw)


def main_caption_glyph(kind, colour):
    """The caption buttons' glyphs, 40 x 34 per state: normal, hover, pushed."""
    if kind == "menu":
        return '  <path d="M14 12h12M14 17h12M14 22h12" stroke="%s" stroke-width="1.5" stroke-linecap="round"/>\n' % colour
    if kind == "min":
        return '  <path d="M15 17h10" stroke="%s" stroke-width="1.5" stroke-linecap="round"/>\n' % colour
    if kind == "max":
        return '  <rect x="15" y="12" width="10" height="10" fill="none" stroke="%s" stroke-width="1.5"/>\n' % colour
    if kind == "restore":
        return ('  <rect x="15" y="14" width="8" height="8" fill="none" stroke="%s" stroke-width="1.5"/>\n'
                '  <path d="M17 14v-2h8v8h-2" fill="none" stroke="%s" stroke-width="1.5"/>\n' % (colour, colour))
    return '  <path d="M15 12l10 10M25 12l-10 10" stroke="%s" stroke-width="1.5" stroke-linecap="round"/>\n' % colour


def caption_button(kind, backgrounds, colours):
    def draw(s):
        out = rect(0, 0, 40, 34, backgrounds[s]) if backgrounds[s] != "none" else ""
        return out + main_caption_glyph(kind, colours[s])
    return states(3, 40, 34, draw)


for _kind, _file in (("menu", "btn_menu"), ("min", "btn_minimize"), ("max", "btn_maximize"),
                     ("restore", "btn_restore")):
    IMAGES["%s.svg" % _file] = (lambda k: lambda: caption_button(k, ["none", "#E5E7EB", "#D1D5DB"],
                                                                 ["#4B5563", "#111827", "#111827"]))(_kind)
# The sidebar's two links: a globe and a headset, 16 x 16.
IMAGES["link_website.svg"] = lambda: svg(16, 16, '  <circle cx="8" cy="8" r="6.2" fill="none" stroke="#6B7280" stroke-width="1.3"/>\n'
                                                '  <path d="M1.8 8h12.4M8 1.8c2.2 2 2.2 10.4 0 12.4M8 1.8c-2.2 2-2.2 10.4 0 12.4" '
                                                'fill="none" stroke="#6B7280" stroke-width="1.1"/>\n')
IMAGES["link_support.svg"] = lambda: svg(16, 16, '  <path d="M3 9V7.5a5 5 0 0 1 10 0V9" fill="none" stroke="#6B7280" stroke-width="1.3"/>\n'
                                                '  <rect x="2" y="8.5" width="3" height="4.5" rx="1" fill="#6B7280"/>\n'
                                                '  <rect x="11" y="8.5" width="3" height="4.5" rx="1" fill="#6B7280"/>\n')
IMAGES["btn_main_close.svg"] = lambda: caption_button("close", ["none", "#E81123", "#C50F1F"],
                                                      ["#4B5563", "#FFFFFF", "#FFFFFF"])


def message_icon(s):
    fills = ["#2563EB", "#F59E0B", "#DC2626", "#16A34A"]
    glyphs = ['  <path d="M16 14v9M16 9.5v.5" stroke="#FFFFFF" stroke-width="3" stroke-linecap="round"/>\n',
              '  <path d="M16 8v10M16 22.5v.5" stroke="#FFFFFF" stroke-width="3" stroke-linecap="round"/>\n',
              '  <path d="M11 11l10 10M21 11L11 21" stroke="#FFFFFF" stroke-width="3" stroke-linecap="round"/>\n',
              '  <path d="M10 16.5l4 4 8-9" fill="none" stroke="#FFFFFF" stroke-width="3" stroke-linecap="round"/>\n']
    return '  <circle cx="16" cy="16" r="15" fill="%s"/>\n' % fills[s] + glyphs[s]


def result_icon(ok):
    mark = ('  <path d="M14 24.5l6.5 6.5 13.5-14" fill="none" stroke="#FFFFFF" stroke-width="4" stroke-linecap="round" '
            'stroke-linejoin="round"/>\n' if ok else
            '  <path d="M16 16l16 16M32 16L16 32" stroke="#FFFFFF" stroke-width="4" stroke-linecap="round"/>\n')
    return svg(48, 48, '  <circle cx="24" cy="24" r="23" fill="%s"/>\n' % ("#16A34A" if ok else "#DC2626") + mark)


def line_icon(paths, colour, size=24):
    return svg(size, size, "".join('  <path d="%s" fill="none" stroke="%s" stroke-width="1.8" stroke-linecap="round" '
                                   'stroke-linejoin="round"/>\n' % (d, colour) for d in paths))


ABOUT = ["M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z", "M12 11v5.5", "M12 7.6v.4"]
SETTINGS = ["M12 9a3 3 0 1 0 0 6a3 3 0 1 0 0-6z",
            "M12 2.8v2.4M12 18.8v2.4M2.8 12h2.4M18.8 12h2.4M5.5 5.5l1.7 1.7M16.8 16.8l1.7 1.7M5.5 18.5l1.7-1.7"
            "M16.8 7.2l1.7-1.7"]
SUPPORT = ["M4 13v-1a8 8 0 0 1 16 0v1", "M4 13h3v5H5a1 1 0 0 1-1-1zM20 13h-3v5h2a1 1 0 0 0 1-1z", "M17 18c0 2-2 3-5 3"]
WEB = ["M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z", "M3 12h18", "M12 3c2.5 2.5 3.5 5.5 3.5 9s-1 6.5-3.5 9"
       "c-2.5-2.5-3.5-5.5-3.5-9s1-6.5 3.5-9z"]


def card(fill, border, size=32, radius=10):
    """A nine-slice content card: a filled rounded body with a hairline, or the hairline alone."""
    return svg(size, size, rect(0.5, 0.5, size - 1, size - 1, fill, radius, stroke=border))


def not_found_picture():
    return svg(160, 120, '  <ellipse cx="80" cy="108" rx="56" ry="8" fill="#E5E7EB"/>\n' +
               rect(40, 22, 64, 80, "#FFFFFF", 8, stroke="#CBD5E1") +
               '  <path d="M54 44h36M54 56h36M54 68h22" stroke="#E2E8F0" stroke-width="4" stroke-linecap="round"/>\n'
               '  <circle cx="104" cy="74" r="17" fill="#EFF6FF" stroke="#2563EB" stroke-width="4"/>\n'
               '  <path d="M116 86l12 12" stroke="#2563EB" stroke-width="6" stroke-linecap="round"/>\n')


def error_dialog_button(fills, text_colour):
    return states(4, 96, 32, lambda s: rect(0.5, 0.5, 95, 31, fills[s], 4, stroke="#D1D5DB" if text_colour else None))


IMAGES.update({
    # The kit's system skins (XML:SYS_XML_SKIN).
    "sys_border.svg": lambda: svg(16, 16, rect(0.5, 0.5, 15, 15, "#FFFFFF", stroke="#D1D5DB")),
    "sys_checkbox.svg": lambda: states(8, 16, 16, check_cell),
    "sys_radio.svg": lambda: states(8, 16, 16, lambda s: check_cell(s, "radio")),
    "sys_focus_checkbox.svg": lambda: focus_ring(False),
    "sys_focus_radio.svg": lambda: focus_ring(True),
    "sys_dropbtn.svg": lambda: arrow_button("down"),
    "sys_scrollbar.svg": lambda: scrollbar(["#F3F4F6"] * 4, ["#C8C8C8", "#A8A8A8", "#888888", "#E0E0E0"]),
    "sys_tree_checkbox.svg": lambda: states(12, 16, 16, check_cell),
    "sys_tree_toggle.svg": lambda: states(6, 16, 16, lambda s: arrow("down" if s >= 3 else "right",
                                                                       SYS_EDGE[s % 3])),
    "sys_tree_lines.svg": lambda: svg(16, 16, '  <path d="M8 0v16M8 8h8" stroke="#D1D5DB" stroke-dasharray="1,1"/>\n'),
    "sys_header.svg": lambda: states(3, 32, 24, lambda s: rect(0, 0, 32, 24, SYS_GREY[s]) +
                                     '  <path d="M31.5 4v16" stroke="#E5E7EB"/>\n'),
    "sys_split_vert.svg": lambda: svg(6, 16, rect(2, 0, 2, 16, "#E5E7EB")),
    "sys_split_horz.svg": lambda: svg(16, 6, rect(0, 2, 16, 2, "#E5E7EB")),
    "sys_prog_bkgnd.svg": lambda: svg(16, 8, rect(0, 0, 16, 8, "#E5E7EB", 4)),
    "sys_prog_bar.svg": lambda: svg(16, 8, rect(0, 0, 16, 8, "#2563EB", 4)),
    "sys_vert_prog_bkgnd.svg": lambda: svg(8, 16, rect(0, 0, 8, 16, "#E5E7EB", 4)),
    "sys_vert_prog_bar.svg": lambda: svg(8, 16, rect(0, 0, 8, 16, "#2563EB", 4)),
    "sys_slider_thumb.svg": lambda: states(4, 16, 16, lambda s: '  <circle cx="8" cy="8" r="6.5" fill="#FFFFFF" '
                                           'stroke="%s" stroke-width="2"/>\n' % SYS_BLUE[s]),
    "sys_tab_page.svg": lambda: states(3, 64, 28, lambda s: rect(0.5, 0.5, 63, 27, SYS_GREY[s], 4, stroke="#E5E7EB")),
    "sys_btn_minimize.svg": lambda: caption_glyph("minimize"),
    "sys_btn_restore.svg": lambda: caption_glyph("restore"),
    "sys_btn_close.svg": lambda: caption_glyph("close"),
    "sys_btn_maximize.svg": lambda: caption_glyph("maximize"),
    "sys_menu_check.svg": lambda: svg(16, 16, '  <path d="M4 8.5l3 3 5-6" fill="none" stroke="#111827" '
                                      'stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"/>\n'),
    "sys_menu_arrow.svg": lambda: svg(16, 16, arrow("right", "#4B5563")),
    "sys_menu_sep.svg": lambda: svg(16, 3, rect(0, 1, 16, 1, "#E5E7EB")),
    "sys_menu_border.svg": lambda: svg(16, 16, rect(0.5, 0.5, 15, 15, "#FFFFFF", 3, stroke="#D1D5DB")),
    "sys_menu_skin.svg": lambda: states(3, 16, 16, lambda s: rect(0, 0, 16, 16, ["#FFFFFF", "#EFF6FF", "#DBEAFE"][s])),
    "sys_icons.svg": lambda: states(4, 32, 32, message_icon),
    "sys_wnd_bkgnd.svg": lambda: svg(16, 16, rect(0, 0, 16, 16, "#FFFFFF")),
    "sys_btn_prev.svg": lambda: arrow_button("left"),
    "sys_btn_next.svg": lambda: arrow_button("right"),
    "sys_spin_down.svg": lambda: arrow_button("down", 16, 8),
    "sys_spin_up.svg": lambda: arrow_button("up", 16, 8),
    # The program's images.
    "imgx_content_card.svg": lambda: card("#FFFFFF", "#E5E7EB"),
    "imgx_content_card_outline.svg": lambda: card("none", "#D1D5DB"),
    "imgx_report_combo_btn.svg": lambda: arrow_button("down", 24, 24),
    "imgx_report_scrollbar.svg": lambda: scrollbar(["none"] * 4, ["#CBD5E1", "#94A3B8", "#64748B", "#E2E8F0"], 12, 3),
    "imgx_scan_background.svg": lambda: svg(200, 200, "".join(
        '  <circle cx="100" cy="100" r="%d" fill="#EFF6FF" fill-opacity="%g"/>\n' % (r, o)
        for r, o in ((98, 0.5), (76, 0.7), (54, 1)))),
    "imgx_state_notfound.svg": not_found_picture,
    "bg_caption_surface.svg": lambda: svg(16, 34, rect(0, 0, 16, 34, "#F9FAFB") + rect(0, 33, 16, 1, "#E5E7EB")),
    "bg_content_card.svg": lambda: shadow_frame(40, 6, 10, 0.12, "#FFFFFF"),
    "dlg_error_tog.svg": lambda: states(2, 16, 16, lambda s: arrow("down" if s else "right", "#4B5563")),
    "dlg_error_bg.svg": lambda: shadow_frame(48, 10, 8, 0.3, "#FFFFFF"),
    "dlg_error_img_yellowtip.svg": lambda: warning("#F59E0B"),
    "dlg_error_listview_scrollbar.svg": lambda: scrollbar(["#F3F4F6"] * 4, ["#D1D5DB", "#9CA3AF", "#6B7280",
                                                                             "#E5E7EB"], 8, 2),
    "dlg_error_btn_customer.svg": lambda: error_dialog_button(SYS_BLUE, None),
    "dlg_error_btn_cancel.svg": lambda: error_dialog_button(SYS_GREY, "#111827"),
    "dlg_error_btn_import.svg": lambda: error_dialog_button(SYS_GREY, "#111827"),
    "dlg_error_btn_export.svg": lambda: error_dialog_button(SYS_BLUE, None),
    "scroll_bar_light.svg": lambda: scrollbar(["#F9FAFB"] * 4, ["#D1D5DB", "#9CA3AF", "#6B7280", "#E5E7EB"], 12, 3),
    "scroll_bar_light_no_bkgnd.svg": lambda: scrollbar(["none"] * 4, ["#D1D5DB", "#9CA3AF", "#6B7280", "#E5E7EB"], 12,
                                                       3),
    # Vector icons of the modules and pages.
    "icon_about.svg": lambda: line_icon(ABOUT, NAV_MUTED),
    "icon_settings.svg": lambda: line_icon(SETTINGS, NAV_MUTED),
    "nav_about_active.svg": lambda: line_icon(ABOUT, NAV_ACCENT),
    "nav_about_muted.svg": lambda: line_icon(ABOUT, NAV_MUTED),
    "nav_settings_active.svg": lambda: line_icon(SETTINGS, NAV_ACCENT),
    "nav_settings_muted.svg": lambda: line_icon(SETTINGS, NAV_MUTED),
    "nav_support_muted.svg": lambda: line_icon(SUPPORT, NAV_MUTED),
    "nav_web_muted.svg": lambda: line_icon(WEB, NAV_MUTED),
    # Shared pieces of the global skins.
    "color_white.svg": lambda: svg(8, 8, rect(0, 0, 8, 8, "#FFFFFF")),
    "color_gray.svg": lambda: svg(8, 8, rect(0, 0, 8, 8, "#9CA3AF")),
    "color_gray_light.svg": lambda: svg(8, 8, rect(0, 0, 8, 8, "#F3F4F6")),
    "checkbox.svg": lambda: states(8, 16, 16, check_cell),
    "radio.svg": lambda: states(8, 16, 16, lambda s: check_cell(s, "radio")),
    "combo_btn.svg": lambda: arrow_button("down", 20, 20),
    "combo_list_item.svg": lambda: states(3, 16, 16, lambda s: rect(0, 0, 16, 16, ["#FFFFFF", "#EFF6FF", "#DBEAFE"][s],
                                                                   2, opacity=[0, 1, 1][s])),
    "scrollbar.svg": lambda: scrollbar(["#F3F4F6"] * 4, ["#C8C8C8", "#A8A8A8", "#888888", "#E0E0E0"], 12, 3),
    # Drawn by 4-px margins: the rows between them stretch, so a bar taller than 8 px (above
    # 100 %) stays filled.
    "progress_bkgnd.svg": lambda: svg(16, 16, rect(0, 0, 16, 16, "#E5E7EB", 4)),
    "progress_bar.svg": lambda: svg(16, 16, rect(0, 0, 16, 16, "#2563EB", 4)),
    "slider_bkgnd.svg": lambda: svg(16, 4, rect(0, 0, 16, 4, "#E5E7EB", 2)),
    "slider_thumb.svg": lambda: states(4, 16, 16, lambda s: '  <circle cx="8" cy="8" r="6.5" fill="#FFFFFF" '
                                       'stroke="%s" stroke-width="2"/>\n' % SYS_BLUE[s]),
    "btn_normal.svg": lambda: states(4, 80, 32, button(SYS_GREY, ["#D1D5DB", "#9CA3AF", "#9CA3AF", "#E5E7EB"])),
    "btn_strong.svg": lambda: states(4, 80, 32, button(SYS_BLUE)),
    "btn_normal_blackv2.svg": lambda: states(4, 80, 32, button(["#374151", "#4B5563", "#1F2937", "#6B7280"],
                                                               ["#4B5563", "#6B7280", "#6B7280", "#4B5563"])),
    "btn_strong_blackv2.svg": lambda: states(4, 80, 32, button(["#3B82F6", "#60A5FA", "#2563EB", "#1E3A8A"])),
    "icon_success.svg": lambda: result_icon(True),
    "icon_fail.svg": lambda: result_icon(False),
    "tip_bg.svg": lambda: shadow_frame(48, 10, 8, 0.3, "#FFFFFF"),
    "tip_icon_info.svg": lambda: warning("#2563EB"),
})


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
