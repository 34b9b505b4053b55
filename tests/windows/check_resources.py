#!/usr/bin/env python3
"""Checks the resources of Windows executables with wrestool (icoutils): icon group 32512 with
six 32-bit PNG images of 16 to 256 pixels, the version block and the Common Controls 6 manifest,
all in English (United States)."""
import struct
import subprocess
import sys

ENGLISH_US = 1033
SIZES = [16, 24, 32, 48, 64, 256]
STRINGS = {
    "CompanyName": "Keldrith LLC",
    "FileDescription": "Sorvane AI",
    "FileVersion": "0.1.0",
    "ProductName": "Sorvane AI",
    "ProductVersion": "0.1.0",
}


def resource(exe, kind, name):
    out = subprocess.run(["wrestool", "-x", "--raw", f"--type={kind}", f"--name={name}",
                          f"--language={ENGLISH_US}", exe], capture_output=True, check=True)
    return out.stdout


def check_icons(exe, problems):
    group = resource(exe, 14, 32512)
    if len(group) < 6:
        problems.append("no icon group 32512")
        return
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    if (kind, count) != (1, len(SIZES)):
        problems.append(f"icon group 32512 holds {count} images of type {kind}")
        return
    for index, size in enumerate(SIZES):
        width, height, _, _, _, bits, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * index)
        stated = 256 if width == 0 else width
        if (stated, bits, icon_id) != (size, 32, index + 1):
            problems.append(f"image {index + 1}: {stated} px, {bits} bits, id {icon_id}")
        image = resource(exe, 3, index + 1)
        if not image.startswith(b"\x89PNG\r\n\x1a\n"):
            problems.append(f"icon {index + 1} is not stored as PNG")
            continue
        png_width, png_height, depth, colour = struct.unpack_from(">IIBB", image, 16)
        if (png_width, png_height, depth, colour) != (size, size, 8, 6):
            problems.append(f"icon {index + 1}: {png_width}x{png_height}, depth {depth}, colour type {colour}")


def check_version(exe, problems):
    block = resource(exe, 16, 1)
    fixed = block.find(struct.pack("<I", 0xFEEF04BD))
    if fixed < 0:
        problems.append("no fixed version information")
        return
    (_, file_ms, file_ls, product_ms, product_ls, _, flags, os_kind, file_type) = struct.unpack_from(
        "<IIIIIIIII", block, fixed + 4)
    if (file_ms, file_ls, product_ms, product_ls) != (1, 0, 1, 0):
        problems.append("the fixed versions are not 0.1.0.0")
    if (flags, os_kind, file_type) != (0, 0x40004, 1):
        problems.append(f"file flags {flags}, operating system {os_kind:#x}, file type {file_type}")
    text = block.decode("utf-16-le", "replace")
    for key, value in STRINGS.items():
        if f"{key}\0{value}\0" not in text.replace("\0\0", "\0"):
            problems.append(f"version string {key} is not {value!r}")
    if "000004b0" not in text:
        problems.append("no language-neutral string table 000004b0")
    if struct.pack("<HH", 0x0000, 1200) not in block[block.find("Translation".encode("utf-16-le")):]:
        problems.append("the translation is not 0x0000 with code page 1200")


def check_manifest(exe, problems):
    manifest = resource(exe, 24, 1).decode("utf-8")
    for needed in ('name="Microsoft.Windows.Common-Controls"', 'version="6.0.0.0"', 'type="win32"',
                   'processorArchitecture="*"', 'publicKeyToken="6595b64144ccf1df"', 'language="*"'):
        if needed not in manifest:
            problems.append(f"the manifest lacks {needed}")
    for absent in ("dpiAware", "requestedExecutionLevel"):
        if absent in manifest:
            problems.append(f"the manifest holds {absent}")


def main():
    failed = 0
    for exe in sys.argv[1:]:
        problems = []
        for part in (check_icons, check_version, check_manifest):
            try:
                part(exe, problems)
            except subprocess.CalledProcessError as error:
                problems.append(f"{part.__name__}: wrestool failed: {error.stderr.decode(errors='replace')}")
        for problem in problems:
            print(f"FAILED {exe}: {problem}")
        failed += bool(problems)
    print(f"{len(sys.argv) - 1 - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
