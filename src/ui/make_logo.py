#!/usr/bin/python3
"""Draws the About window's logo, logo.jpg beside this script: a player's dot-matrix display
showing the program's name above "КИРИЛЛИЦА → LATIN", with a level meter on its left.

The picture is drawn here with the standard library and compressed by cjpeg, as a baseline
JPEG of 600 x 150 pixels with three components (scripts/bootstrap.sh libjpeg-turbo-progs
installs cjpeg). Run it again after changing the drawing; the result is committed.
"""

import math
import pathlib
import shutil
import struct
import subprocess
import sys

WIDTH, HEIGHT = 600, 150
OUTPUT = pathlib.Path(__file__).with_name("logo.jpg")

WINDOW_GREY = (234, 234, 234)
BEZEL = (19, 66, 117)  # the windows' text colour
SCREEN_TOP = (16, 44, 76)
SCREEN_BOTTOM = (6, 20, 38)
UNLIT = (28, 58, 88)
NAME_LIT = (120, 222, 255)
LINE_LIT = (255, 196, 90)
METER_LOW = (110, 230, 170)
METER_HIGH = (255, 170, 80)

# 5 x 7 dot-matrix glyphs, rows from the top.
GLYPHS = {
    "K": ["X...X", "X..X.", "X.X..", "XX...", "X.X..", "X..X.", "X...X"],
    "A": [".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"],
    "V": ["X...X", "X...X", "X...X", "X...X", "X...X", ".X.X.", "..X.."],
    "R": ["XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"],
    "E": ["XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"],
    "N": ["X...X", "XX..X", "X.X.X", "X..XX", "X...X", "X...X", "X...X"],
    "L": ["X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"],
    "T": ["XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "..X.."],
    "I": [".XXX.", "..X..", "..X..", "..X..", "..X..", "..X..", ".XXX."],
    "И": ["X...X", "X...X", "X..XX", "X.X.X", "XX..X", "X...X", "X...X"],
    "Р": ["XXXX.", "X...X", "X...X", "XXXX.", "X....", "X....", "X...."],
    "Л": ["..XXX", ".X..X", ".X..X", ".X..X", ".X..X", ".X..X", "X...X"],
    "Ц": ["X..X.", "X..X.", "X..X.", "X..X.", "X..X.", "XXXXX", "....X"],
    "→": [".....", "..X..", "...X.", "XXXXX", "...X.", "..X..", "....."],
    " ": ["....."] * 7,
}
GLYPHS["К"] = GLYPHS["K"]
GLYPHS["А"] = GLYPHS["A"]


class Canvas:
    def __init__(self, width, height, colour):
        self.width, self.height = width, height
        self.pixels = [list(colour) for _ in range(width * height)]

    def blend(self, x, y, colour, alpha):
        if 0 <= x < self.width and 0 <= y < self.height and alpha > 0:
            pixel = self.pixels[y * self.width + x]
            for channel in range(3):
                pixel[channel] += (colour[channel] - pixel[channel]) * min(alpha, 1.0)

    def rounded_rect(self, left, top, right, bottom, radius, colour_at):
        """Fills with an edge smoothed over one pixel; colour_at(y) gives the colour of a row."""
        for y in range(int(top), int(math.ceil(bottom))):
            colour = colour_at(y)
            for x in range(int(left), int(math.ceil(right))):
                cx = min(max(x + 0.5, left + radius), right - radius)
                cy = min(max(y + 0.5, top + radius), bottom - radius)
                outside = math.hypot(x + 0.5 - cx, y + 0.5 - cy) - radius
                self.blend(x, y, colour, 0.5 - outside)

    def dot(self, cx, cy, radius, colour, alpha=1.0):
        for y in range(int(cy - radius - 1), int(cy + radius + 2)):
            for x in range(int(cx - radius - 1), int(cx + radius + 2)):
                distance = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                self.blend(x, y, colour, alpha * (radius + 0.5 - distance))

    def ppm(self):
        body = bytes(max(0, min(255, round(c))) for pixel in self.pixels for c in pixel)
        return b"P6 %d %d 255\n" % (self.width, self.height) + body


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def dot_text(canvas, text, left, top, pitch, lit):
    """Every dot of the matrix shows, faintly when unlit; lit dots carry a soft glow."""
    radius = pitch * 0.38
    for index, character in enumerate(text):
        for row, pattern in enumerate(GLYPHS[character]):
            for column, mark in enumerate(pattern):
                cx = left + (index * 6 + column) * pitch + pitch / 2
                cy = top + row * pitch + pitch / 2
                if mark == "X":
                    canvas.dot(cx, cy, radius * 1.9, lit, 0.18)
                    canvas.dot(cx, cy, radius, lit)
                else:
                    canvas.dot(cx, cy, radius, UNLIT)


def level_meter(canvas, left, bottom, levels):
    segment, gap, bar, spacing = 6, 3, 14, 20
    most = max(levels)
    for index, level in enumerate(levels):
        x = left + index * spacing
        for step in range(most):
            y = bottom - (step + 1) * (segment + gap) + gap
            if step < level:
                colour = METER_HIGH if step >= most - 3 else mix(METER_LOW, NAME_LIT, step / most)
            else:
                colour = UNLIT
            canvas.rounded_rect(x, y, x + bar, y + segment, 1.5, lambda _y, c=colour: c)


def draw():
    canvas = Canvas(WIDTH, HEIGHT, WINDOW_GREY)
    canvas.rounded_rect(0, 0, WIDTH, HEIGHT, 16, lambda y: BEZEL)
    canvas.rounded_rect(4, 4, WIDTH - 4, HEIGHT - 4, 12,
                        lambda y: mix(SCREEN_TOP, SCREEN_BOTTOM, (y - 4) / (HEIGHT - 8)))
    level_meter(canvas, 22, 130, [5, 9, 12, 8, 11, 6])
    dot_text(canvas, "KAVRENA", 158, 24, 10, NAME_LIT)
    dot_text(canvas, "КИРИЛЛИЦА → LATIN", 158, 104, 4, LINE_LIT)
    return canvas


def jpeg_frame(data):
    """(baseline, width, height, components) from the JPEG's frame header."""
    position = 2
    while position + 4 <= len(data):
        marker = data[position + 1]
        length = struct.unpack(">H", data[position + 2:position + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width, components = struct.unpack(">HHB", data[position + 5:position + 10])
            return marker == 0xC0, width, height, components
        position += 2 + length
    raise ValueError("no frame header")


def main():
    cjpeg = shutil.which("cjpeg")
    if not cjpeg:
        sys.exit("make_logo.py: cjpeg is missing; scripts/bootstrap.sh libjpeg-turbo-progs installs it")
    # No chroma subsampling: the small coloured dots would bleed into each other.
    jpeg = subprocess.run([cjpeg, "-quality", "92", "-sample", "1x1", "-optimize"],
                          input=draw().ppm(), stdout=subprocess.PIPE, check=True).stdout
    frame = jpeg_frame(jpeg)
    if frame != (True, WIDTH, HEIGHT, 3):
        sys.exit(f"make_logo.py: cjpeg made {frame}, not a baseline {WIDTH}x{HEIGHT} RGB picture")
    OUTPUT.write_bytes(jpeg)
    print(f"{OUTPUT}: {len(jpeg)} bytes")


if __name__ == "__main__":
    main()
