#!/usr/bin/env python3
"""Fails when a room of src/ includes a room on a higher floor.

Floors, top to bottom:
  api > decoder > parse, noiseless, spectral, synthesis > state, bitstream, simd
A file may include its own room and any room on a lower floor. Rooms on the
same floor stay apart, with one listed exception: noiseless reads ics_info
through parse/ics_info.h (the channel stream carries it when there is no
common window). The ground rooms include no room of the project but simd's
own headers, and state/ includes nothing of the project at all. Every header
also keeps the include guard its path gives (src/state/band_tables.h:
FIXAAC_STATE_BAND_TABLES_H), so that a moved header shows.

Usage: scripts/check_layers.py [SRC_DIR]   (default: the src/ of this tree)
"""
import os
import re
import sys

FLOOR = {
    "api": 3,
    "decoder": 2,
    "parse": 1, "noiseless": 1, "spectral": 1, "synthesis": 1,
    "state": 0, "bitstream": 0, "simd": 0,
}
SIDEWAYS = {("noiseless", "parse")}   # (from room, to room) allowed at one floor

GUARD = re.compile(r'^#ifndef (\w+)', re.M)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"', re.M)


def violations(src):
    found = []
    for room in sorted(os.listdir(src)):
        path = os.path.join(src, room)
        if not os.path.isdir(path):
            continue
        if room not in FLOOR:
            found.append(f"{room}/: a room with no floor (add it to FLOOR)")
            continue
        for name in sorted(os.listdir(path)):
            if not name.endswith((".h", ".cpp")):
                continue
            text = open(os.path.join(path, name), encoding="utf-8").read()
            if name.endswith(".h"):
                want = "FIXAAC_" + (room + "_" + name[:-2]).upper() + "_H"
                guard = GUARD.search(text)
                if guard is None or guard.group(1) != want:
                    found.append(f"{room}/{name}: include guard is not {want}")
            for target in INCLUDE.findall(text):
                if target == room or target not in FLOOR:
                    continue   # own room, or a public header such as fixaac/
                up = FLOOR[target] > FLOOR[room]
                side = FLOOR[target] == FLOOR[room] and (room, target) not in SIDEWAYS
                if up or side or room == "state":
                    found.append(f"{room}/{name} includes {target}/")
    return found


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "src")
    bad = violations(src)
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
