#!/usr/bin/env python3
"""Draws the window's pictures: the hand pointer HAND-M.CUR, the drag pointer drag.ico shown
while a work list entry is carried, and the application icon.

Both are kept in the repository; run this again only after changing a drawing below.
Nothing but the standard library is needed.
"""
import struct
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent

# The pointing hand. '#' outline, '.' fill, anything else transparent. The hot spot is the
# tip of the index finger.
HAND = """\
     ##
    #..#
    #..#
    #..#
    #..#
    #..###
    #..#..###
    #..#..#..##
 ## #..#..#..#.#
#..##........#.#
#...#..........#
 #..#..........#
  #............#
  #...........#
   #..........#
   #.........#
    #........#
    #........#
    ##########
"""
HAND_HOTSPOT = (5, 1)
CURSOR_SIZE = 32

# An entry being carried: a list row between an up and a down arrow. An icon has no hot
# spot of its own; as a pointer its centre is the point.
DRAG = """\
               #
              #.#
             #...#
            #.....#
           #.......#
          #####.#####
              #.#
              #.#
      #################
      #...............#
      #.#####.#######.#
      #...............#
      #################
              #.#
              #.#
          #####.#####
           #.......#
            #.....#
             #...#
              #.#
               #
"""


def cursor_file(art, hotspot, size, kind=2):
    rows = art.splitlines()
    pixels = []  # bottom-up BGRA rows, as a DIB stores them
    for y in reversed(range(size)):
        line = rows[y] if y < len(rows) else ""
        row = b""
        for x in range(size):
            c = line[x] if x < len(line) else " "
            if c == "#":
                row += bytes((0, 0, 0, 255))
            elif c == ".":
                row += bytes((255, 255, 255, 255))
            else:
                row += bytes((0, 0, 0, 0))
        pixels.append(row)
    xor = b"".join(pixels)
    mask_row_bytes = ((size + 31) // 32) * 4
    and_mask = bytearray()
    for y in reversed(range(size)):
        line = rows[y] if y < len(rows) else ""
        bits = bytearray(mask_row_bytes)
        for x in range(size):
            c = line[x] if x < len(line) else " "
            if c not in "#.":
                bits[x // 8] |= 0x80 >> (x % 8)
        and_mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    image = header + xor + bytes(and_mask)
    directory = struct.pack("<HHH", 0, kind, 1)
    # An icon's entry holds colour planes and bits per pixel where a cursor's holds its hot spot.
    spot = hotspot if kind == 2 else (1, 32)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, spot[0], spot[1], len(image), 6 + 16)
    return directory + entry + image


def png_file(width, height, rgba_rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icon_pixels(size=64):
    """A sheet of a workbook (green header row, grid) with a comma stamped on it."""
    green = (33, 115, 70, 255)
    light = (223, 240, 229, 255)
    white = (255, 255, 255, 255)
    grid = (160, 190, 172, 255)
    ink = (30, 30, 30, 255)
    clear = (0, 0, 0, 0)
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            colour = clear
            # Rounded square of the sheet, 4 px margin.
            inside = 4 <= x < size - 4 and 4 <= y < size - 4
            corner = min(x - 4, size - 5 - x) < 4 and min(y - 4, size - 5 - y) < 4
            if inside and corner:
                cx = 8 if x < size // 2 else size - 9
                cy = 8 if y < size // 2 else size - 9
                inside = (x - cx) ** 2 + (y - cy) ** 2 <= 16
            if inside:
                if y < 16:
                    colour = green
                elif x < 16:
                    colour = light
                else:
                    colour = white
                if y >= 16 and ((y - 16) % 11 == 0 or (x - 16) % 14 == 0) and x >= 16:
                    colour = grid
            # The comma: a round head and a short tail.
            if (x - 40) ** 2 + (y - 38) ** 2 <= 30:
                colour = ink
            if 35 <= y <= 49 and 0 <= (44 - x) - (y - 38) // 2 <= 3 and y > 40:
                colour = ink
            row.extend(colour)
        rows.append(row)
    return rows


def main():
    (HERE / "HAND-M.CUR").write_bytes(cursor_file(HAND, HAND_HOTSPOT, CURSOR_SIZE))
    (HERE / "drag.ico").write_bytes(cursor_file(DRAG, None, CURSOR_SIZE, kind=1))
    (HERE / "carrowind.png").write_bytes(png_file(64, 64, icon_pixels(64)))


if __name__ == "__main__":
    main()
