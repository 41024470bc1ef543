#!/usr/bin/env python3
"""Writes the boundary code of one side from the interface table.

  generate_boundary.py --table core/api/interface.json --side core --out DIR
  generate_boundary.py --table core/api/interface.json --side app --out DIR

Core side: ovelmerecore/ovelmerecore.h (the C interface), boundary/CoreApiRecords.h,
boundary/CoreApiCodec.h/.cpp, boundary/CoreOperationBodies.h (bodies of bound
operations), boundary/CoreEntryPoints.cpp, boundary/CoreValueEcho.cpp.
App side: app/ovelmerecore/OvelmereCoreRecords.h, OvelmereCoreCodec.h/.cpp,
OvelmereCoreApi.h/.cpp, OvelmereCoreChecksums.cpp, OvelmereCoreSamples.h/.cpp.
Every file is written on each run; the build runs this only when the table or
the generator changed."""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from interface_model import Interface  # noqa: E402


def write_file(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as handle:
        handle.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--table', required=True)
    parser.add_argument('--side', choices=['core', 'app'], required=True)
    parser.add_argument('--out', required=True)
    args = parser.parse_args()
    interface = Interface(args.table)
    if args.side == 'core':
        import core_side
        files = core_side.generate(interface)
    else:
        import app_side
        files = app_side.generate(interface)
    for relative, text in files.items():
        write_file(os.path.join(args.out, relative), text)


if __name__ == '__main__':
    main()
