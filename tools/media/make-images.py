#!/usr/bin/env python3
"""Draws the program's images and icons.

Writes, from drawings in this file:
  ui/assets/tavrel-zil-logo.svg   product logo: the bell mark and "Tavrel Zil"
  ui/assets/tavrel-banner.png     the maker's banner, 600 x 200
  ui/assets/vuntaris-banner.png   the partner's banner, 600 x 200
  ui/assets/us.svg, ui/assets/tr.svg   the flags of the language menu
  public/vite.svg                 the page icon that index.html names
  public/template.svg             a template image that nothing references
  icons/32x32.png, 128x128.png, 128x128@2x.png, icon.icns, icon.ico
  icons/window-icon.rgba          the default window icon, raw RGBA 128 x 128
  config/window_icon_data.inc     the same bytes as a C array initialiser

Every icon size is rendered from the one icon drawing below with
rsvg-convert (Debian package librsvg2-bin), which the script installs with
apt-get when it is missing; the PNG files are read back and packed with the
standard library only. The outputs are committed, so the build needs none of
this.

Usage: tools/media/make-images.py
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINDOW_ICON_SIZE = 128

FONT = "'Google Sans', 'DejaVu Sans', Arial, sans-serif"


def as_root(command):
    if os.geteuid() == 0:
        return command
    if shutil.which("sudo"):
        return ["sudo"] + command
    sys.exit("make-images: need root or sudo to install " + command[-1])


def ensure_tools():
    missing = [pkg for tool, pkg in (("rsvg-convert", "librsvg2-bin"),) if not shutil.which(tool)]
    # The banners' lettering needs a font that rsvg-convert can find.
    if not os.path.exists("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"):
        missing.append("fonts-dejavu-core")
    if not missing:
        return
    print("make-images: installing " + " ".join(missing), file=sys.stderr)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(as_root(["apt-get", "update", "-qq"]), check=True, env=env)
    subprocess.run(as_root(["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing),
                   check=True, env=env)


# --------------------------------------------------------------------------
# The bell mark. One path, drawn in a 512-unit square, serves the icon, the
# logo and the page icon, so the program shows the same bell everywhere.

BELL = ("M256 76c-11 0-20 9-20 20v10c-54 9-86 54-86 112v62c0 34-16 58-46 80"
        "c-8 6-4 20 6 20h292c10 0 14-14 6-20c-30-22-46-46-46-80v-62"
        "c0-58-32-103-86-112v-10c0-11-9-20-20-20z"
        "M214 396a42 42 0 0 0 84 0z")


def icon_svg(size=512):
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" viewBox="0 0 512 512">
  <defs>
    <linearGradient id="tile" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#b47cff"/>
      <stop offset="0.5" stop-color="#8b3dff"/>
      <stop offset="1" stop-color="#5a17b8"/>
    </linearGradient>
  </defs>
  <rect width="512" height="512" rx="112" fill="url(#tile)"/>
  <path d="{BELL}" fill="#000"/>
</svg>
"""


def logo_svg():
    # The mark on the left, the name beside it; both words in the brand's
    # violet so that the logo reads on the light and the dark theme alike.
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="496" height="120" viewBox="0 0 496 120">
  <title>Tavrel Zil</title>
  <defs>
    <linearGradient id="tile" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#b47cff"/>
      <stop offset="0.5" stop-color="#8b3dff"/>
      <stop offset="1" stop-color="#5a17b8"/>
    </linearGradient>
    <linearGradient id="word" x1="0" y1="0" x2="1" y2="0">
      <stop offset="0" stop-color="#8b3dff"/>
      <stop offset="1" stop-color="#b47cff"/>
    </linearGradient>
  </defs>
  <g transform="translate(4 4) scale(0.2188)">
    <rect width="512" height="512" rx="112" fill="url(#tile)"/>
    <path d="{BELL}" fill="#000"/>
  </g>
  <!-- textLength keeps the name the same width whichever font draws it. -->
  <g font-family="{FONT}" font-size="72">
    <text x="136" y="86" font-weight="700" fill="#7c3aed" textLength="240"
          lengthAdjust="spacingAndGlyphs">Tavrel</text>
    <text x="396" y="86" font-weight="500" fill="url(#word)" textLength="90"
          lengthAdjust="spacingAndGlyphs">Zil</text>
  </g>
</svg>
"""


def tavrel_banner_svg():
    # Violet band with the bell and sound rings, the maker's name in white.
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="600" height="200" viewBox="0 0 600 200">
  <defs>
    <linearGradient id="bg" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#9d5cff"/>
      <stop offset="1" stop-color="#4c1d95"/>
    </linearGradient>
  </defs>
  <rect width="600" height="200" rx="24" fill="url(#bg)"/>
  <g fill="none" stroke="#fff" stroke-opacity="0.16" stroke-width="10">
    <circle cx="100" cy="100" r="70"/>
    <circle cx="100" cy="100" r="104"/>
    <circle cx="100" cy="100" r="140"/>
  </g>
  <g transform="translate(44 44) scale(0.21875)">
    <path d="{BELL}" fill="#fff"/>
  </g>
  <text x="196" y="118" font-family="{FONT}" font-size="84" font-weight="700" fill="#fff"
        textLength="300" lengthAdjust="spacingAndGlyphs">Tavrel</text>
  <text x="200" y="156" font-family="{FONT}" font-size="24" fill="#fff" fill-opacity="0.8" textLength="296" lengthAdjust="spacingAndGlyphs">OKUL ZİL SİSTEMİ</text>
</svg>
"""


def vuntaris_banner_svg():
    # Teal band with a row of rising bars, the partner's name in white.
    bars = "".join(
        f'<rect x="{40 + i * 26}" y="{150 - h}" width="16" height="{h}" rx="8" fill="#fff" fill-opacity="{0.35 + i * 0.13:.2f}"/>'
        for i, h in enumerate((40, 64, 92, 120, 100)))
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="600" height="200" viewBox="0 0 600 200">
  <defs>
    <linearGradient id="bg" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#14b8a6"/>
      <stop offset="1" stop-color="#1e3a8a"/>
    </linearGradient>
  </defs>
  <rect width="600" height="200" rx="24" fill="url(#bg)"/>
  <path d="M0 170C150 120 300 210 600 140V176a24 24 0 0 1-24 24H24A24 24 0 0 1 0 176z" fill="#fff" fill-opacity="0.12"/>
  {bars}
  <text x="196" y="116" font-family="{FONT}" font-size="80" font-weight="700" fill="#fff"
        textLength="360" lengthAdjust="spacingAndGlyphs">Vuntaris</text>
  <text x="200" y="154" font-family="{FONT}" font-size="24" fill="#fff" fill-opacity="0.8" textLength="356" lengthAdjust="spacingAndGlyphs">EĞİTİM TEKNOLOJİLERİ</text>
</svg>
"""


def star_points(cx, cy, r_outer, first_angle_deg):
    """A five-pointed star as one path in pentagram order; the non-zero fill
    rule fills its centre."""
    import math
    pts = []
    for k in range(5):
        a = math.radians(first_angle_deg + 144 * k)
        pts.append(f"{cx + r_outer * math.cos(a):.2f},{cy + r_outer * math.sin(a):.2f}")
    return "M" + "L".join(pts) + "Z"


def us_flag_svg():
    # Proportions of the flag's official specification, hoist A = 1000:
    # fly 1900, thirteen stripes of 1000/13, canton 7 stripes high and 760
    # wide, star rows 54 apart starting 54 down, columns 63 apart starting
    # 63 in, star diameter 61.6; nine rows of six and five stars.
    stripe = 1000 / 13
    reds = "".join(f"M0 {2 * i * stripe:.3f}h1900v{stripe:.3f}H0z" for i in range(7))
    star = star_points(0, 0, 30.8, -90)
    uses = []
    for row in range(9):
        y = 54 + row * 54
        cols = range(6) if row % 2 == 0 else range(5)
        x0 = 63 if row % 2 == 0 else 126
        for c in cols:
            uses.append(f'<use href="#s" x="{x0 + c * 126}" y="{y}"/>')
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="1900" height="1000" viewBox="0 0 1900 1000">
  <title>United States</title>
  <rect width="1900" height="1000" fill="#fff"/>
  <path d="{reds}" fill="#b22234"/>
  <rect width="760" height="{7 * stripe:.3f}" fill="#3c3b6e"/>
  <defs><path id="s" d="{star}" fill="#fff"/></defs>
  {chr(10).join("  " + u for u in uses).strip()}
</svg>
"""


def tr_flag_svg():
    # Proportions of the Turkish flag law, hoist G = 600: fly 1.5 G; the
    # crescent's outer circle centred G/2 from the hoist with diameter G/2,
    # its inner circle G/16 further out with diameter 0.4 G; the star's
    # circle, diameter G/4, begins G/3 beyond the inner circle's edge and one
    # point of the star faces the hoist.
    g = 600.0
    outer_cx, outer_r = g / 2, g / 4
    inner_cx, inner_r = outer_cx + g / 16, 0.2 * g
    star_r = g / 8
    star_cx = inner_cx - inner_r + g / 3 + star_r
    star = star_points(star_cx, g / 2, star_r, 180)
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="900" height="600" viewBox="0 0 900 600">
  <title>Türkiye</title>
  <rect width="900" height="600" fill="#e30a17"/>
  <circle cx="{outer_cx:g}" cy="300" r="{outer_r:g}" fill="#fff"/>
  <circle cx="{inner_cx:g}" cy="300" r="{inner_r:g}" fill="#e30a17"/>
  <path d="{star}" fill="#fff"/>
</svg>
"""


def page_icon_svg():
    # The browser tab's icon: the bell mark, small.
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 512 512">
  <defs>
    <linearGradient id="t" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#b47cff"/>
      <stop offset="1" stop-color="#5a17b8"/>
    </linearGradient>
  </defs>
  <rect width="512" height="512" rx="112" fill="url(#t)"/>
  <path d="{BELL}" fill="#000"/>
</svg>
"""


def template_svg():
    # A neutral picture placeholder: frame, sun and hills.
    return """<svg xmlns="http://www.w3.org/2000/svg" width="256" height="192" viewBox="0 0 256 192">
  <title>Image</title>
  <defs>
    <linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#ede9fe"/>
      <stop offset="1" stop-color="#ddd6fe"/>
    </linearGradient>
    <clipPath id="frame"><rect x="4" y="4" width="248" height="184" rx="16"/></clipPath>
  </defs>
  <g clip-path="url(#frame)">
    <rect width="256" height="192" fill="url(#sky)"/>
    <circle cx="188" cy="56" r="20" fill="#c4b5fd"/>
    <path d="M0 172l64-76 40 44 28-28 72 80H0z" fill="#8b5cf6"/>
    <path d="M112 192l60-68 84 68z" fill="#7c3aed"/>
  </g>
  <rect x="4" y="4" width="248" height="184" rx="16" fill="none" stroke="#a78bfa" stroke-width="8"/>
</svg>
"""


# --------------------------------------------------------------------------
# PNG and icon containers

def render(svg_text, width, height, tmp):
    src = os.path.join(tmp, "in.svg")
    with open(src, "w", encoding="utf-8") as f:
        f.write(svg_text)
    out = os.path.join(tmp, f"out-{width}x{height}.png")
    subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), "-f", "png", "-o", out, src],
                   check=True)
    with open(out, "rb") as f:
        return f.read()


def png_rgba(data):
    """Decodes an 8-bit RGBA, non-interlaced PNG (what rsvg-convert writes)
    into raw bytes, rows from the top."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (8, 6, 0):
                raise ValueError(f"unexpected PNG format {depth}/{colour}/{interlace}")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    out = bytearray()
    prev = bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line
        prev = line
    return bytes(out), width, height


def ico(pngs):
    """An ICO holding PNG images (the form Windows reads since Vista)."""
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = 6 + 16 * len(pngs)
    entries, blobs = b"", b""
    for size, data in pngs:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs += data
    return header + entries + blobs


def icns(elements):
    """An Apple icon file holding PNG images under their size type codes."""
    body = b"".join(struct.pack(">4sI", kind.encode(), 8 + len(data)) + data for kind, data in elements)
    return struct.pack(">4sI", b"icns", 8 + len(body)) + body


def c_array(data, per_line=16):
    lines = []
    for i in range(0, len(data), per_line):
        lines.append(", ".join(f"0x{b:02x}" for b in data[i:i + per_line]) + ",")
    return "\n".join(lines) + "\n"


def write(path, content):
    full = os.path.join(ROOT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    mode = "w" if isinstance(content, str) else "wb"
    with open(full, mode, **({"encoding": "utf-8"} if mode == "w" else {})) as f:
        f.write(content)
    print(f"{path}: {os.path.getsize(full)} bytes")


def main():
    ensure_tools()
    write("ui/assets/tavrel-zil-logo.svg", logo_svg())
    write("ui/assets/us.svg", us_flag_svg())
    write("ui/assets/tr.svg", tr_flag_svg())
    write("public/vite.svg", page_icon_svg())
    write("public/template.svg", template_svg())
    with tempfile.TemporaryDirectory() as tmp:
        write("ui/assets/tavrel-banner.png", render(tavrel_banner_svg(), 600, 200, tmp))
        write("ui/assets/vuntaris-banner.png", render(vuntaris_banner_svg(), 600, 200, tmp))
        icon = {size: render(icon_svg(), size, size, tmp) for size in (16, 32, 48, 64, 128, 256, 512, 1024)}
        write("icons/32x32.png", icon[32])
        write("icons/128x128.png", icon[128])
        write("icons/128x128@2x.png", icon[256])
        write("icons/icon.ico", ico([(s, icon[s]) for s in (16, 32, 48, 64, 128, 256)]))
        write("icons/icon.icns", icns([("icp4", icon[16]), ("icp5", icon[32]), ("icp6", icon[64]),
                                       ("ic07", icon[128]), ("ic08", icon[256]), ("ic09", icon[512]),
                                       ("ic10", icon[1024])]))
        rgba, w, h = png_rgba(icon[WINDOW_ICON_SIZE])
        assert (w, h) == (WINDOW_ICON_SIZE, WINDOW_ICON_SIZE) and len(rgba) == w * h * 4
        write("icons/window-icon.rgba", rgba)
        write("config/window_icon_data.inc",
              "// Generated by tools/media/make-images.py from icons/window-icon.rgba; do not edit.\n"
              + c_array(rgba))


if __name__ == "__main__":
    main()
