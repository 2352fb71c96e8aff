#!/usr/bin/env python3
"""The include graph of the project's sources, room by room.

Reads every #include of the sources (C and C++) and prints each arrow
between rooms with its count, or, with --dot, the graph in Graphviz's
language. Fails (exit 1) when an arrow points up or sideways (a room
includes one that ARCHITECTURE.md does not put below it) or when a room
above the system seam includes a system header.
"""
import argparse
import re
import sys
from collections import Counter
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# Each room and the rooms it may include besides itself.
BELOW = {
    "programs": {"launcher", "paths", "payload", "base", "platform", "posix", "windows"},
    "launcher": {"payload", "paths", "base", "platform"},
    "payload": {"paths", "base", "platform"},
    "paths": {"base", "platform"},
    "base": {"platform"},
    "platform": set(),
    # The systems implement the seam: they include it and themselves only.
    "posix": {"platform"},
    "windows": {"platform"},
    "adapters": {"include", "platform"},
    "packer": {"payload", "paths", "base", "platform", "adapters", "include"},
    "include": set(),
}
ABOVE_THE_SEAM = {"programs", "launcher", "paths", "payload", "base", "platform"}
# Headers of a system (not of the C or C++ standard library).
SYSTEM_HEADER = re.compile(
    r"^(windows|winternl|shlobj|aclapi|sddl|unistd|fcntl|pthread|dlfcn|spawn|dirent|poll|"
    r"sched|termios|pwd|grp|link|elf)\.h$|^(sys|linux|asm)/")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def room_of(path):
    return path.relative_to(ROOT).parts[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dot", action="store_true", help="print the graph for Graphviz")
    options = parser.parse_args()

    arrows = Counter()
    faults = []
    for room in BELOW:
        for source in sorted((ROOT / room).rglob("*")):
            if source.suffix not in {".h", ".c", ".cpp"}:
                continue
            for kind, name in INCLUDE.findall(source.read_text(errors="replace")):
                where = source.relative_to(ROOT)
                if kind == "<":
                    if room in ABOVE_THE_SEAM and SYSTEM_HEADER.search(name):
                        faults.append(f"{where}: <{name}> is a system header above the seam")
                    continue
                target = (source.parent / name).resolve()
                if not target.exists():
                    target = ROOT / name
                if not target.exists() or ROOT not in target.parents:
                    continue  # a header of a library (zstd, Python)
                to = room_of(target)
                if to == room:
                    continue
                arrows[(room, to)] += 1
                if to not in BELOW[room]:
                    faults.append(f"{where}: includes {name}, which is not below {room}/")

    if options.dot:
        print("digraph rooms {")
        for (source, target), count in sorted(arrows.items()):
            print(f'  "{source}" -> "{target}" [label={count}];')
        print("}")
    else:
        for (source, target), count in sorted(arrows.items()):
            print(f"{source} -> {target} ({count})")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
