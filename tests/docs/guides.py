#!/usr/bin/env python3
"""Keeps the guides under docs/ honest: their examples build and run, their test references exist.

Examples. A fenced block is an example when the line right before its opening fence is

    <!-- example: <file name> <check> -->

The blocks of one guide that name the same file are joined in their order into that file, so a
guide can build one program up in steps. The check says what the test command does with it:

    compile-native  C (.c, C11) or C++ (.cpp, C++20) built on Linux against the trust library
    compile-mingw   C (.c, C11) built against orvo_parent.dll, or C++ (.cpp, C++20) against the
                    parent client, with mingw-w64
    run-wine        as compile-mingw for C++, then run under Wine beside the helper, against the
                    HTTPS test server serving a newer release
    run-sh          a shell script run by `sh -eu` in an empty temporary folder, with the built
                    orvo-catalog first on PATH and ORVO_SOURCE_DIR naming the source tree (for a
                    script that configures a build to read its policy); it fails when a command
                    fails

Blocks without the comment (output listings, C#) are not examples.

References. A backticked `path::Test` in a guide names a test the tree must hold: the file (from
the repository root) must exist and contain the test. `Suite.Name` is a GoogleTest test, found as
TEST*(Suite, Name); `Prefix/Suite.Name/row` is a row of a parameterized suite, found as the
instantiation's prefix and suite, the TEST_P and `"row"` in the file; a name without a dot is a
CTest test, found as `NAME <name>` or `<name>` in the file (a CMakeLists.txt).
The check also fails when the guides name no test at all: a reference written in another form
would otherwise go unchecked without a word.

Commands:
    guides.py extract --out DIR --manifest FILE GUIDE...   write the examples and a CMake list
    guides.py references --root DIR GUIDE...               check every test reference
    guides.py run-sh --tool DIR --source DIR SCRIPT        run one shell example
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

CHECKS = ("compile-native", "compile-mingw", "run-wine", "run-sh")
EXTENSIONS = {
    "compile-native": (".c", ".cpp"),
    "compile-mingw": (".c", ".cpp"),
    "run-wine": (".cpp",),
    "run-sh": (".sh",),
}
MARKER = re.compile(r"^<!--\s*example:\s*(\S+)\s+(\S+)\s*-->\s*$")
FENCE = re.compile(r"^(```+|~~~+)")
FILE_NAME = re.compile(r"^[A-Za-z0-9_]+\.(c|cpp|sh)$")
REFERENCE = re.compile(r"`([A-Za-z0-9_./-]+\.[A-Za-z0-9]+)::([A-Za-z0-9_./-]+)`")


class GuideError(Exception):
    pass


def examples_of(guide: Path):
    """Returns {file name: (check, text)} for one guide, joining blocks that name one file."""
    lines = guide.read_text(encoding="utf-8").splitlines()
    found = {}
    i = 0
    while i < len(lines):
        marker = MARKER.match(lines[i])
        if not marker:
            i += 1
            continue
        where = f"{guide}:{i + 1}"
        name, check = marker.group(1), marker.group(2)
        if check not in CHECKS:
            raise GuideError(f"{where}: unknown check '{check}' (one of {', '.join(CHECKS)})")
        if not FILE_NAME.match(name) or Path(name).suffix not in EXTENSIONS[check]:
            raise GuideError(f"{where}: '{name}' is not a file name that '{check}' takes")
        fence = FENCE.match(lines[i + 1]) if i + 1 < len(lines) else None
        if not fence:
            raise GuideError(f"{where}: the example comment is not followed by a fenced block")
        end = i + 2
        while end < len(lines) and not lines[end].startswith(fence.group(1)):
            end += 1
        if end == len(lines):
            raise GuideError(f"{where}: the block is never closed")
        block = "\n".join(lines[i + 2:end]) + "\n"
        if check != "run-sh":  # a compiler's messages then name the guide's lines
            block = f'#line {i + 3} "{guide.resolve()}"\n' + block
        if name in found and found[name][0] != check:
            raise GuideError(f"{where}: '{name}' was marked '{found[name][0]}' before")
        found[name] = (check, found[name][1] + block if name in found else block)
        i = end + 1
    return found


def write_if_changed(path: Path, text: str):
    if not path.exists() or path.read_text(encoding="utf-8") != text:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


def extract(out: Path, manifest: Path, guides):
    rows = []
    for guide in guides:
        guide = Path(guide)
        for name, (check, text) in examples_of(guide).items():
            path = out / guide.stem / name
            write_if_changed(path, text)
            rows.append(f'orvo_guide_example("{guide.stem}" "{name}" "{check}" "{path}")\n')
    write_if_changed(manifest, "# Written by tests/docs/guides.py extract.\n" + "".join(rows))


def reference_found(text: str, test: str) -> bool:
    row = re.fullmatch(r"([A-Za-z0-9_]+)/([A-Za-z0-9_]+)\.([A-Za-z0-9_]+)/([A-Za-z0-9_]+)", test)
    if row:
        prefix, suite, name, value = row.groups()
        return (re.search(rf"INSTANTIATE_TEST_SUITE_P\(\s*{prefix},\s*{suite}\s*,", text)
                is not None and re.search(rf"TEST_P\(\s*{suite},\s*{name}\s*\)", text) is not None
                and f'"{value}"' in text)
    plain = re.fullmatch(r"([A-Za-z0-9_]+)\.([A-Za-z0-9_]+)", test)
    if plain:
        suite, name = plain.groups()
        return re.search(rf"\bTEST(_F|_P)?\(\s*{suite},\s*{name}\s*\)", text) is not None
    if re.fullmatch(r"[A-Za-z0-9_]+", test):
        return re.search(rf"(NAME\s+|\b){re.escape(test)}\b", text) is not None
    return False


def references(root: Path, guides) -> int:
    failures = 0
    count = 0
    for guide in guides:
        for number, line in enumerate(Path(guide).read_text(encoding="utf-8").splitlines(), 1):
            for path, test in REFERENCE.findall(line):
                count += 1
                source = root / path
                if not source.is_file():
                    print(f"{guide}:{number}: {path}: no such file")
                    failures += 1
                elif not reference_found(source.read_text(encoding="utf-8"), test):
                    print(f"{guide}:{number}: {path} holds no test {test}")
                    failures += 1
    print(f"{count} test references, {failures} not found")
    return 1 if failures or count == 0 else 0


def run_sh(tool: Path, source: Path, script: Path) -> int:
    environment = dict(os.environ)
    environment["PATH"] = f"{tool}{os.pathsep}{environment.get('PATH', '')}"
    environment["ORVO_SOURCE_DIR"] = str(source.resolve())
    with tempfile.TemporaryDirectory(prefix="orvo-guide-") as folder:
        return subprocess.run(["sh", "-eu", str(script.resolve())], cwd=folder,
                              env=environment).returncode


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    extracting = commands.add_parser("extract")
    extracting.add_argument("--out", type=Path, required=True)
    extracting.add_argument("--manifest", type=Path, required=True)
    extracting.add_argument("guides", nargs="*")
    checking = commands.add_parser("references")
    checking.add_argument("--root", type=Path, required=True)
    checking.add_argument("guides", nargs="+")
    running = commands.add_parser("run-sh")
    running.add_argument("--tool", type=Path, required=True)
    running.add_argument("--source", type=Path, required=True)
    running.add_argument("script", type=Path)
    arguments = parser.parse_args()
    try:
        if arguments.command == "extract":
            extract(arguments.out, arguments.manifest, arguments.guides)
            return 0
        if arguments.command == "references":
            return references(arguments.root, arguments.guides)
        return run_sh(arguments.tool, arguments.source, arguments.script)
    except GuideError as error:
        print(error, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
