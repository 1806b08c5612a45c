#!/usr/bin/env python3
"""Writes the application icon in the freedesktop hicolor sizes, from the window's own drawing
(src/app/resources/draw_resources.py, 64 px): area averaging below 64 px, whole-pixel
enlargement above, so every size shows the same picture.

    packaging/make_icons.py      # rewrites packaging/icons/

The icons are kept in the repository; run this again only after changing the drawing.
"""
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "src" / "app" / "resources"))
import draw_resources  # noqa: E402

SOURCE_SIZE = 64
# 64 px is the drawing itself, installed from src/app/resources.
SIZES = [16, 24, 32, 48, 128, 256]


def resized(rows, size):
    source = SOURCE_SIZE
    out = []
    for y in range(size):
        row = []
        for x in range(size):
            if size >= source:
                sx, sy = x * source // size, y * source // size
                row.extend(rows[sy][sx * 4:sx * 4 + 4])
                continue
            # Average the source block, weighting colour by coverage so edges do not darken.
            x0, x1 = x * source // size, (x + 1) * source // size
            y0, y1 = y * source // size, (y + 1) * source // size
            total = [0, 0, 0, 0]
            for yy in range(y0, y1):
                for xx in range(x0, x1):
                    r, g, b, a = rows[yy][xx * 4:xx * 4 + 4]
                    total[0] += r * a
                    total[1] += g * a
                    total[2] += b * a
                    total[3] += a
            count = (x1 - x0) * (y1 - y0)
            alpha = total[3]
            colour = [round(c / alpha) for c in total[:3]] if alpha else [0, 0, 0]
            row.extend(colour + [round(alpha / count)])
        out.append(row)
    return out


def main():
    rows = draw_resources.icon_pixels(SOURCE_SIZE)
    for size in SIZES:
        target = HERE / "icons" / f"{size}x{size}" / "carrowind.png"
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(draw_resources.png_file(size, size, resized(rows, size)))


if __name__ == "__main__":
    main()
