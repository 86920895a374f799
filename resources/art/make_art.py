#!/usr/bin/env python3
"""Draws the program's global images as SVG into a folder (default: this script's folder).

Every image is plain text computed from the numbers below, so running the script again gives
the committed files byte for byte. Multi-state images hold their states as equal slices: side
by side, or stacked where a skin says vertical="1".
"""
import argparse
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


def warning(fill):
    return svg(24, 24, '  <circle cx="12" cy="12" r="11" fill="%s"/>\n' % fill +
               rect(10.75, 5.5, 2.5, 8.5, "#FFFFFF", 1.25) +
               '  <circle cx="12" cy="17.6" r="1.5" fill="#FFFFFF"/>\n')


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
    "logo.svg": logo,
    "icon_warning_qev.svg": lambda: warning("#F59E0B"),
    "icon_warning_selvan.svg": lambda: warning("#F97316"),
}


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
