#!/usr/bin/env python3
"""The C# declarations of docs/integrating.md against the C header they mirror.

Builds cs_layout.c (the header's structures: sizes and field offsets) with the host's C compiler
and cs_layout.cs together with the guide's extracted C# file with Mono's compiler, runs both, and
fails unless they print the same lines: every structure the C# declares, of the same size, with
the same fields at the same offsets, and none missing on either side. Before that, every
StructLayout and DllImport must state its CharSet and every bool its MarshalAs, so that no
default of a runtime decides the marshalling.

  cs_layout.py --cc <cc> --mcs <mcs> --mono <mono> --source <tree> --example <file.cs> --work <dir>
"""
import argparse
import os
import re
import subprocess
import sys


def run(command):
    result = subprocess.run(command, capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        sys.exit("%s failed (%d):\n%s%s" % (" ".join(command), result.returncode, result.stdout,
                                             result.stderr))
    return result.stdout


def unstated_marshalling(text):
    """The declarations' attributes and bools that leave marshalling to a default: every
    StructLayout and DllImport must state its CharSet, every bool its MarshalAs."""
    found = []
    for attribute in re.findall(r"\[(?:StructLayout|DllImport)\([^\]]*\)\]", text):
        if "CharSet" not in attribute:
            found.append("no CharSet: " + " ".join(attribute.split()))
    for line in text.splitlines():
        code = line.split("//", 1)[0]
        for match in re.finditer(r"\bbool\b", code):
            if not re.search(r"\[MarshalAs\(UnmanagedType\.\w+\)\]\s*(?:out |ref )?$",
                             code[:match.start()]):
                found.append("a bool without MarshalAs: " + line.strip())
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--cc", "--mcs", "--mono", "--source", "--example", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    os.makedirs(args.work, exist_ok=True)
    with open(args.example, encoding="utf-8") as f:
        unstated = unstated_marshalling(f.read())
    if unstated:
        print("\n".join(unstated))
        return 1
    c_program = os.path.join(args.work, "cs_layout_c")
    run([args.cc, "-std=c11", "-Wall", "-Wextra", "-Werror", "-I", args.source,
         os.path.join(here, "cs_layout.c"), "-o", c_program])
    cs_program = os.path.join(args.work, "cs_layout.exe")
    run([args.mcs, "-warnaserror+", "-out:" + cs_program, args.example,
         os.path.join(here, "cs_layout.cs")])
    c_lines = run([c_program]).splitlines()
    cs_lines = run([args.mono, cs_program]).splitlines()
    print("C header:\n  " + "\n  ".join(c_lines))
    print("C# declarations (Mono's marshaller):\n  " + "\n  ".join(cs_lines))
    only_c = sorted(set(c_lines) - set(cs_lines))
    only_cs = sorted(set(cs_lines) - set(c_lines))
    if only_c or only_cs:
        print("only in the C header: %s\nonly in the C# declarations: %s" % (only_c, only_cs))
        return 1
    print("%d lines agree" % len(c_lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
