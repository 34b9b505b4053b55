#!/usr/bin/env python3
"""Checks every back-end include against the layer table of docs/architecture.md.

A file in folder F may include F's own headers and those of the folders F's row names; "every
folder above" names all folders listed before F. The folder's library may link only the
libraries of those folders. Operating-system conditionals and the system's own headers (POSIX,
Linux, Win32) belong to src/platform only. Prints each offence and exits 1 when there is one.
"""
import pathlib
import re
import sys

top = pathlib.Path(__file__).resolve().parent.parent
OS_CONDITIONAL = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|__linux__|__APPLE__|__unix__|__FreeBSD__)\b")
OS_HEADER = re.compile(
    r"^\s*#\s*include\s+<((sys|linux|arpa|netinet)/[^>]+|unistd|fcntl|dirent|dlfcn|poll|pthread|pwd|grp|spawn"
    r"|termios|ucontext|windows|io|shlobj|shellapi|knownfolders|bcrypt)\.h>"
)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_layers():
    text = (top / "docs" / "architecture.md").read_text(encoding="utf-8")
    section = text.split("## Layers", 1)[1].split("\n## ", 1)[0]
    order, allowed, libraries = [], {}, {}
    for line in section.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 3 or not cells[0].startswith("`"):
            continue
        folder = cells[0].strip("`")
        name = folder.split("/")[-1]
        libraries[cells[1].strip("`")] = name
        may = cells[2]
        if may == "every folder above":
            allowed[name] = set(order)
        elif may == "nothing of the project":
            allowed[name] = set()
        else:
            allowed[name] = {m.strip() for m in may.split(",")}
        order.append(name)
        allowed[name].add(name)
        allowed.setdefault("_paths", {})[name] = top / folder
    paths = allowed.pop("_paths")
    for name, names in allowed.items():
        unknown = names - set(order)
        if unknown:
            sys.exit(f"docs/architecture.md: {name} names unknown folders {sorted(unknown)}")
    return order, allowed, paths, libraries


def library_offences(name, folder, allowed, libraries):
    """The project libraries named after DEPS in the folder's CMakeLists.txt that it may not link."""
    cmake = folder / "CMakeLists.txt"
    if not cmake.exists():
        return []
    text = cmake.read_text(encoding="utf-8")
    offences = []
    for deps in re.findall(r"DEPS([^)]*)\)", text):
        for lib in deps.split():
            owner = libraries.get(lib)
            if owner is not None and owner not in allowed[name]:
                offences.append(f"{cmake.relative_to(top)}: {name} may not link {lib}")
    return offences


def main():
    order, allowed, paths, libraries = read_layers()
    offences = []
    listed = {p.resolve() for p in paths.values()}
    for child in (top / "src").iterdir():
        if child.is_dir() and child.resolve() not in listed:
            offences.append(f"src/{child.name}: folder missing from the layer table")
    for name, folder in paths.items():
        offences += library_offences(name, folder, allowed, libraries)
        for source in sorted(folder.rglob("*")):
            if source.suffix not in {".h", ".cpp", ".in"}:
                continue
            rel = source.relative_to(top)
            for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
                if name != "platform" and OS_CONDITIONAL.match(line):
                    offences.append(f"{rel}:{number}: operating-system conditional outside src/platform")
                if name != "platform" and OS_HEADER.match(line):
                    offences.append(f"{rel}:{number}: operating-system header outside src/platform")
                match = INCLUDE.match(line)
                if not match or "/" not in match.group(1):
                    continue
                target = match.group(1).split("/")[0]
                if target in order and target not in allowed[name]:
                    offences.append(f"{rel}:{number}: {name} may not include {match.group(1)}")
    for offence in offences:
        print(offence)
    print(f"checked {len(order)} layers: {'ok' if not offences else str(len(offences)) + ' offences'}")
    return 1 if offences else 0


if __name__ == "__main__":
    sys.exit(main())
