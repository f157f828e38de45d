#!/usr/bin/env python3
"""Draws the five marker images of the map page (resources/map/gm_Marker?.png).

Pure Python (zlib only), 4x supersampled. Run again after changing a shape:
    python3 scripts/draw_markers.py resources/map
"""
import math
import struct
import sys
import zlib

SS = 4  # supersampling factor

# 5 x 7 glyphs of the pin letters.
GLYPHS = {
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
}


def write_png(path, w, h, pixels):
    """pixels: rows of (r, g, b, a) tuples."""
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def render(w, h, shade):
    """shade(x, y) -> (r, g, b, a) or None at sample points; averaged per pixel."""
    rows = []
    for py in range(h):
        row = []
        for px in range(w):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    c = shade(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                    if c:
                        a = c[3] / 255.0
                        acc[0] += c[0] * a
                        acc[1] += c[1] * a
                        acc[2] += c[2] * a
                        acc[3] += a
            n = SS * SS
            if acc[3] > 0:
                row.append((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]),
                            round(255 * acc[3] / n)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def in_triangle(x, y, a, b, c):
    def side(p, q, r):
        return (r[0] - q[0]) * (p[1] - q[1]) - (r[1] - q[1]) * (p[0] - q[0])
    d1, d2, d3 = side((x, y), a, b), side((x, y), b, c), side((x, y), c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def pin(letter, fill):
    """20 x 34: a round head over a point at the bottom centre, lettered."""
    cx, cy, r = 10.0, 10.0, 9.0
    glyph = GLYPHS[letter]
    gx0, gy0, scale = 5.0, 3.0, 2.0

    def inside_pin(x, y, grow):
        if math.hypot(x - cx, y - cy) <= r + grow:
            return True
        return in_triangle(x, y, (cx - 6.5 - grow, cy + 6.5), (cx + 6.5 + grow, cy + 6.5),
                           (cx, 33.8 + grow))

    def shade(x, y):
        if not inside_pin(x, y, 0.0):
            return None
        if not inside_pin(x, y, -1.2):
            return (40, 40, 40, 255)  # outline
        gx, gy = int((x - gx0) // scale), int((y - gy0) // scale)
        if 0 <= gy < 7 and 0 <= gx < 5 and x >= gx0 and y >= gy0 and glyph[gy][gx] == "1":
            return (255, 255, 255, 255)
        return fill + (255,)

    return render(20, 34, shade)


def bottom_triangle(w, h, tri_h, colour):
    """A small triangle pointing down to the bottom centre; the rest transparent."""
    a, b, c = (w / 2 - 5, h - tri_h), (w / 2 + 5, h - tri_h), (w / 2, h)

    def shade(x, y):
        return colour + (255,) if in_triangle(x, y, a, b, c) else None

    return render(w, h, shade)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "resources/map"
    write_png(f"{out}/gm_MarkerS.png", 20, 34, pin("S", (46, 160, 67)))
    write_png(f"{out}/gm_MarkerF.png", 20, 34, pin("F", (214, 48, 49)))
    write_png(f"{out}/gm_MarkerP.png", 20, 10, bottom_triangle(20, 10, 8, (230, 0, 0)))
    ab = bottom_triangle(20, 34, 10, (0, 0, 0))
    write_png(f"{out}/gm_MarkerA.png", 20, 34, ab)
    write_png(f"{out}/gm_MarkerB.png", 20, 34, ab)


if __name__ == "__main__":
    main()
