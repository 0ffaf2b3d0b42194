#!/usr/bin/python3
"""Draws the program's pictures from one drawing: a player's dot-matrix display.

- logo.jpg beside this script, the About window's logo: the display shows the program's name
  above "КИРИЛЛИЦА → LATIN", with a level meter on its left. A baseline JPEG of 600 x 150
  pixels with three components, compressed by cjpeg (scripts/bootstrap.sh libjpeg-turbo-progs
  installs it).
- The icon, data/icons/hicolor: the same display, square, showing a level meter and a "K"
  (one letter in both alphabets). scalable/apps/kavrena.svg, and a PNG for each size in
  ICON_SIZES, drawn here at four times the size and scaled down, so small sizes stay smooth.

Everything is drawn with the standard library. Run it again after changing the drawing; the
results are committed.
"""

import math
import pathlib
import shutil
import struct
import subprocess
import sys
import zlib

WIDTH, HEIGHT = 600, 150
OUTPUT = pathlib.Path(__file__).with_name("logo.jpg")
ICON_THEME = pathlib.Path(__file__).resolve().parents[2] / "data" / "icons" / "hicolor"
ICON_NAME = "kavrena"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
ICON_DESIGN = 256  # the icon is drawn in these units and scaled to each size
SUPERSAMPLING = 4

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


class Gradient:
    """A fill running from one colour at a shape's top to another at its bottom."""

    def __init__(self, top, bottom):
        self.top, self.bottom = top, bottom


class Canvas:
    """Pixels with coverage: every shape's edge is smoothed over one pixel. Coordinates are
    multiplied by scale, so one drawing serves every size."""

    def __init__(self, width, height, colour, opacity=1.0, scale=1.0):
        self.width, self.height, self.scale = width, height, scale
        self.pixels = [[*colour, opacity] for _ in range(width * height)]

    def blend(self, x, y, colour, alpha):
        if 0 <= x < self.width and 0 <= y < self.height and alpha > 0:
            pixel = self.pixels[y * self.width + x]
            alpha = min(alpha, 1.0)
            opacity = alpha + pixel[3] * (1 - alpha)
            weight = alpha / opacity
            for channel in range(3):
                pixel[channel] += (colour[channel] - pixel[channel]) * weight
            pixel[3] = opacity

    def rounded_rect(self, left, top, right, bottom, radius, fill):
        left, top, right, bottom, radius = (v * self.scale for v in (left, top, right, bottom, radius))
        for y in range(int(top), int(math.ceil(bottom))):
            colour = mix(fill.top, fill.bottom, (y - top) / (bottom - top)) if isinstance(fill, Gradient) else fill
            for x in range(int(left), int(math.ceil(right))):
                cx = min(max(x + 0.5, left + radius), right - radius)
                cy = min(max(y + 0.5, top + radius), bottom - radius)
                outside = math.hypot(x + 0.5 - cx, y + 0.5 - cy) - radius
                self.blend(x, y, colour, 0.5 - outside)

    def dot(self, cx, cy, radius, colour, alpha=1.0):
        """Opaque inside, fading to nothing over 1 / alpha units at the rim: alpha well below
        one makes a soft glow."""
        reach = radius + 0.5
        for y in range(int((cy - reach) * self.scale - 1), int((cy + reach) * self.scale + 2)):
            for x in range(int((cx - reach) * self.scale - 1), int((cx + reach) * self.scale + 2)):
                distance = math.hypot((x + 0.5) / self.scale - cx, (y + 0.5) / self.scale - cy)
                self.blend(x, y, colour, alpha * (reach - distance))

    def shrunk(self, factor):
        """Each factor x factor block becomes one pixel, colours weighted by their opacity."""
        small = Canvas(self.width // factor, self.height // factor, (0, 0, 0), 0.0)
        for y in range(small.height):
            for x in range(small.width):
                block = [self.pixels[(y * factor + j) * self.width + x * factor + i]
                         for j in range(factor) for i in range(factor)]
                opacity = sum(p[3] for p in block)
                if opacity > 0:
                    colour = [sum(p[c] * p[3] for p in block) / opacity for c in range(3)]
                    small.pixels[y * small.width + x] = [*colour, opacity / len(block)]
        return small

    def ppm(self):
        body = bytes(max(0, min(255, round(c))) for pixel in self.pixels for c in pixel[:3])
        return b"P6 %d %d 255\n" % (self.width, self.height) + body

    def png(self):
        def byte(value):
            return max(0, min(255, round(value)))

        rows = b"".join(
            b"\0" + bytes(byte(c) for pixel in self.pixels[y * self.width:(y + 1) * self.width]
                          for c in (*pixel[:3], pixel[3] * 255))
            for y in range(self.height))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)  # 8-bit RGBA
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
                + chunk(b"IEND", b""))


class Svg:
    """The same shapes as Canvas draws, as SVG elements."""

    def __init__(self, size):
        self.size = size
        self.definitions, self.shapes = [], []
        self.fades = {}

    def rounded_rect(self, left, top, right, bottom, radius, fill):
        if isinstance(fill, Gradient):
            name = "g%d" % len(self.definitions)
            self.definitions.append(
                f'<linearGradient id="{name}" gradientUnits="userSpaceOnUse" x1="0" y1="{top:g}" '
                f'x2="0" y2="{bottom:g}"><stop offset="0" stop-color="{hex_colour(fill.top)}"/>'
                f'<stop offset="1" stop-color="{hex_colour(fill.bottom)}"/></linearGradient>')
            paint = f"url(#{name})"
        else:
            paint = hex_colour(fill)
        self.shapes.append(f'<rect x="{left:g}" y="{top:g}" width="{right - left:g}" '
                           f'height="{bottom - top:g}" rx="{radius:g}" fill="{paint}"/>')

    def dot(self, cx, cy, radius, colour, alpha=1.0):
        reach = radius + 0.5
        if alpha < 1:
            # Canvas.dot's fade, as a gradient over the circle: full up to `solid`, none at the rim.
            solid = max(0.0, 1 - 1 / (alpha * reach))
            centre = min(1.0, alpha * reach)
            key = (hex_colour(colour), round(solid, 4), round(centre, 4))
            if key not in self.fades:
                self.fades[key] = "f%d" % len(self.fades)
                self.definitions.append(
                    f'<radialGradient id="{self.fades[key]}"><stop offset="{key[1]:g}" '
                    f'stop-color="{key[0]}" stop-opacity="{key[2]:g}"/><stop offset="1" '
                    f'stop-color="{key[0]}" stop-opacity="0"/></radialGradient>')
            paint, reach_drawn = f"url(#{self.fades[key]})", reach
        else:
            paint, reach_drawn = hex_colour(colour), radius
        self.shapes.append(f'<circle cx="{cx:g}" cy="{cy:g}" r="{reach_drawn:.3f}" fill="{paint}"/>')

    def text(self):
        lines = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{self.size}" height="{self.size}" '
                 f'viewBox="0 0 {self.size} {self.size}">', "<defs>", *self.definitions, "</defs>",
                 *self.shapes, "</svg>"]
        return "\n".join(lines) + "\n"


def hex_colour(colour):
    return "#" + "".join("%02x" % max(0, min(255, round(c))) for c in colour)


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


def level_meter(canvas, left, bottom, levels, segment=6, gap=3, bar=14, spacing=20):
    most = max(levels)
    for index, level in enumerate(levels):
        x = left + index * spacing
        for step in range(most):
            y = bottom - (step + 1) * (segment + gap) + gap
            if step < level:
                colour = METER_HIGH if step >= most - 3 else mix(METER_LOW, NAME_LIT, step / most)
            else:
                colour = UNLIT
            canvas.rounded_rect(x, y, x + bar, y + segment, 1.5 * segment / 6, colour)


def draw():
    canvas = Canvas(WIDTH, HEIGHT, WINDOW_GREY)
    canvas.rounded_rect(0, 0, WIDTH, HEIGHT, 16, BEZEL)
    canvas.rounded_rect(4, 4, WIDTH - 4, HEIGHT - 4, 12, Gradient(SCREEN_TOP, SCREEN_BOTTOM))
    level_meter(canvas, 22, 130, [5, 9, 12, 8, 11, 6])
    dot_text(canvas, "KAVRENA", 158, 24, 10, NAME_LIT)
    dot_text(canvas, "КИРИЛЛИЦА → LATIN", 158, 104, 4, LINE_LIT)
    return canvas


def draw_icon(surface):
    """The logo's display made square, in ICON_DESIGN units."""
    surface.rounded_rect(8, 8, 248, 248, 40, BEZEL)
    surface.rounded_rect(18, 18, 238, 238, 30, Gradient(SCREEN_TOP, SCREEN_BOTTOM))
    level_meter(surface, 38, 198, [6, 10, 8], segment=9, gap=5, bar=18, spacing=25)
    dot_text(surface, "K", 116, 58, 20, NAME_LIT)
    return surface


def icon_png(size):
    factor = max(1, min(SUPERSAMPLING, ICON_DESIGN // size))
    canvas = Canvas(size * factor, size * factor, (0, 0, 0), 0.0, size * factor / ICON_DESIGN)
    draw_icon(canvas)
    return (canvas.shrunk(factor) if factor > 1 else canvas).png()


def write(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    print(f"{path}: {len(data)} bytes")


def write_icons():
    write(ICON_THEME / "scalable" / "apps" / f"{ICON_NAME}.svg",
          draw_icon(Svg(ICON_DESIGN)).text().encode())
    for size in ICON_SIZES:
        write(ICON_THEME / f"{size}x{size}" / "apps" / f"{ICON_NAME}.png", icon_png(size))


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
    write_icons()
    cjpeg = shutil.which("cjpeg")
    if not cjpeg:
        sys.exit("make_logo.py: cjpeg is missing; scripts/bootstrap.sh libjpeg-turbo-progs installs it")
    # No chroma subsampling: the small coloured dots would bleed into each other.
    jpeg = subprocess.run([cjpeg, "-quality", "92", "-sample", "1x1", "-optimize"],
                          input=draw().ppm(), stdout=subprocess.PIPE, check=True).stdout
    frame = jpeg_frame(jpeg)
    if frame != (True, WIDTH, HEIGHT, 3):
        sys.exit(f"make_logo.py: cjpeg made {frame}, not a baseline {WIDTH}x{HEIGHT} RGB picture")
    write(OUTPUT, jpeg)


if __name__ == "__main__":
    main()
