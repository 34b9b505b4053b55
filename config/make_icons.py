#!/usr/bin/env python3
"""Draws the application icons from the page's logo. Run by hand when the logo changes and
commit the results: config/icons/<size>.png, icon.png (512), icon.ico, icon.icns.

Needs rsvg-convert (Debian package librsvg2-bin)."""
import pathlib
import struct
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
LOGO = HERE.parent / "frontend" / "public" / "mark.svg"
ICONS = HERE / "icons"
# The Windows icon group holds these six images, in this order.
ICO_SIZES = [16, 24, 32, 48, 64, 256]
# Mac icon types that hold PNG data, by pixel size.
ICNS_TYPES = {16: b"icp4", 32: b"icp5", 64: b"icp6", 128: b"ic07", 256: b"ic08", 512: b"ic09"}


def render(size: int) -> bytes:
    return subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), str(LOGO)],
                          check=True, capture_output=True).stdout


def ico(images: list[tuple[int, bytes]]) -> bytes:
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, data = b"", b""
    for size, png in images:
        dim = 0 if size >= 256 else size  # 0 stands for 256 in an icon directory
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(png), offset + len(data))
        data += png
    return header + entries + data


def icns(images: dict[int, bytes]) -> bytes:
    body = b"".join(ICNS_TYPES[s] + struct.pack(">I", 8 + len(png)) + png for s, png in sorted(images.items()))
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main() -> int:
    ICONS.mkdir(exist_ok=True)
    pngs = {size: render(size) for size in sorted(set(ICO_SIZES) | set(ICNS_TYPES))}
    for size in ICO_SIZES:
        (ICONS / f"{size}.png").write_bytes(pngs[size])
    (ICONS / "icon.png").write_bytes(pngs[512])
    (ICONS / "icon.ico").write_bytes(ico([(s, pngs[s]) for s in ICO_SIZES]))
    (ICONS / "icon.icns").write_bytes(icns({s: pngs[s] for s in ICNS_TYPES}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
