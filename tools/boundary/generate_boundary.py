#!/usr/bin/env python3
"""Writes the boundary code of one side from the interface table.

  generate_boundary.py --table core/api/interface.json --side core --out DIR
  generate_boundary.py --table core/api/interface.json --side app --out DIR

Core side: ovelmerecore/ovelmerecore.h (the C interface), boundary/CoreApiRecords.h,
boundary/CoreApiCodec.h/.cpp, boundary/CoreOperationBodies.h (bodies of bound
operations), boundary/CoreEntryPoints.cpp, boundary/CoreValueEcho.cpp.
App side: app/ovelmerecore/OvelmereCoreRecords.h, OvelmereCoreCodec.h/.cpp,
OvelmereCoreApi.h, OvelmereCoreApi<Area>.cpp (one per bodies file given with --areas,
named by its stem, and Other), OvelmereCoreChecksums.cpp, OvelmereCoreSamples.h/.cpp.
A file is rewritten only when its text changes; the build runs this when the table,
the generator or a bodies file changed."""

import argparse
import glob
import os
import re
import sys

sys.dont_write_bytecode = True  # keep the source tree clean

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from interface_model import Interface  # noqa: E402


def write_file(path, text):
    """Writes the file unless it already holds the text, so that what includes it is not rebuilt."""
    try:
        with open(path, encoding='utf-8') as handle:
            if handle.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as handle:
        handle.write(text)


def operation_areas(interface, folder):
    """The operations each <Area>Bodies.cpp file of the folder defines, by the file's Area
    (an operation defined twice counts in the first file)."""
    areas = {}
    placed = set()
    for path in sorted(glob.glob(os.path.join(folder, '*Bodies.cpp'))):
        with open(path, encoding='utf-8') as handle:
            text = handle.read()
        area = os.path.basename(path)[:-len('Bodies.cpp')]
        areas[area] = [op['name'] for op in interface.operations if op['name'] not in placed
                       and re.search(r'^\S[^\n;]*\b%s\(' % re.escape(op['name']), text, re.M)]
        placed.update(areas[area])
    return areas


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--table', required=True)
    parser.add_argument('--side', choices=['core', 'app'], required=True)
    parser.add_argument('--out', required=True)
    parser.add_argument('--areas', help='app side: the folder of the core\'s *Bodies.cpp files')
    args = parser.parse_args()
    interface = Interface(args.table)
    if args.side == 'core':
        import core_side
        files = core_side.generate(interface)
    else:
        import app_side
        files = app_side.generate(interface, operation_areas(interface, args.areas) if args.areas else None)
    for relative, text in files.items():
        write_file(os.path.join(args.out, relative), text)


if __name__ == '__main__':
    main()
