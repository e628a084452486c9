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
                    script that configures a build to read its policy), after the harness's own
                    prologue (run_sh_prologue.sh: `refused`, a command that must fail); it fails
                    when a command fails
    compile-cs      C# (.cs) compiled on Linux with Mono's compiler (mcs) into a library, warnings
                    as errors; the structures it declares are then laid out by Mono's marshaller
                    and compared with the C header's (tests/docs/cs_layout.py)
    check-framework a shell script that checks the update framework's files before they ship, run
                    from the windows build on the Linux host as run-sh runs its scripts, in a
                    folder holding the framework stand-in as WinSparkle.dll and the
                    WebView2Loader.dll stand-in, with ORVO_WINSPARKLE_SHA256 and
                    ORVO_WEBVIEW2LOADER_SHA256 set to their digests (the pins a build is given);
                    it must succeed, and fail, naming the missing export, when WinSparkle.dll is
                    the stand-in without the bridge-version export (a build that is not the
                    extended one), and fail when its pin is another file's digest

Blocks without the comment (output listings) are not examples.

References. A backticked `path::Test` in a guide names a test the tree must hold: the file (from
the repository root) must exist and contain the test. `Suite.Name` is a GoogleTest test, found as
TEST*(Suite, Name); `Prefix/Suite.Name/row` is a row of a parameterized suite, found as the
instantiation's prefix and suite, the TEST_P and `"row"` in the file; a name without a dot is a
CTest test, found as `NAME <name>` or `<name>` in the file (a CMakeLists.txt).
The check also fails when the guides name no test at all: a reference written in another form
would otherwise go unchecked without a word.

Links. A Markdown link to a file of the tree, `[text](file.md)` or `[text](file.md#section)`
(relative to the guide), or to a section of the guide itself, `[text](#section)`, must name a
file that exists and, with `#section`, a heading of that file (its anchor as GitHub makes it:
lower case, punctuation other than `-` and `_` dropped, spaces as `-`). The references command
checks them too.

Commands:
    guides.py extract --out DIR --manifest FILE GUIDE...   write the examples and a CMake list
    guides.py references --root DIR GUIDE...               check every test reference
    guides.py run-sh --tool DIR --source DIR SCRIPT        run one shell example
    guides.py check-framework --framework DLL --webview DLL [--other-pin]
              --expect pass|TEXT SCRIPT                    run one framework check: it must pass,
                                                           or fail with TEXT in its output
                                                           (--other-pin: WinSparkle.dll's pin is
                                                           another file's digest)
"""
import argparse
import hashlib
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

CHECKS = ("compile-native", "compile-mingw", "run-wine", "run-sh", "compile-cs", "check-framework")
EXTENSIONS = {
    "compile-native": (".c", ".cpp"),
    "compile-mingw": (".c", ".cpp"),
    "run-wine": (".cpp",),
    "run-sh": (".sh",),
    "compile-cs": (".cs",),
    "check-framework": (".sh",),
}
MARKER = re.compile(r"^<!--\s*example:\s*(\S+)\s+(\S+)\s*-->\s*$")
FENCE = re.compile(r"^(```+|~~~+)")
FILE_NAME = re.compile(r"^[A-Za-z0-9_]+\.(c|cpp|sh|cs)$")
REFERENCE = re.compile(r"`([A-Za-z0-9_./-]+\.[A-Za-z0-9]+)::([A-Za-z0-9_./-]+)`")
LINK = re.compile(r"\]\(([^()\s]+)\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")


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
        if not name.endswith(".sh"):  # a compiler's messages then name the guide's lines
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


def anchors_of(document: Path):
    """The anchors of a Markdown file's headings, as GitHub makes them (outside code blocks)."""
    found = set()
    fenced = False
    for line in document.read_text(encoding="utf-8").splitlines():
        if FENCE.match(line):
            fenced = not fenced
            continue
        heading = None if fenced else HEADING.match(line)
        if heading:
            words = re.sub(r"[^\w\- ]", "", heading.group(1).replace("`", "").lower())
            slug = words.replace(" ", "-")
            number = 0
            while (slug if number == 0 else f"{slug}-{number}") in found:
                number += 1
            found.add(slug if number == 0 else f"{slug}-{number}")
    return found


def broken_links(guide: Path):
    """(line number, link, why) for each link of `guide` to a missing file or section."""
    found = []
    fenced = False
    for number, line in enumerate(guide.read_text(encoding="utf-8").splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
        if fenced:
            continue
        for link in LINK.findall(line):
            if re.match(r"^[a-z]+:", link):
                continue  # a web address or mail link: not checked
            target, _, section = link.partition("#")
            document = (guide.parent / target).resolve() if target else guide.resolve()
            if not document.exists():
                found.append((number, link, "no such file"))
            elif section and document.suffix == ".md" and section not in anchors_of(document):
                found.append((number, link, f"{document.name} has no section '{section}'"))
    return found


def references(root: Path, guides) -> int:
    failures = 0
    count = 0
    for guide in guides:
        for number, link, why in broken_links(Path(guide)):
            print(f"{guide}:{number}: link {link}: {why}")
            failures += 1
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
    print(f"{count} test references, {failures} not found (links included)")
    return 1 if failures or count == 0 else 0


PROLOGUE = Path(__file__).resolve().parent / "run_sh_prologue.sh"


def run_sh(tool: Path, source: Path, script: Path) -> int:
    """Runs the prologue, then the example, in one `sh -eu` in an empty temporary folder."""
    environment = dict(os.environ)
    environment["PATH"] = f"{tool}{os.pathsep}{environment.get('PATH', '')}"
    environment["ORVO_SOURCE_DIR"] = str(source.resolve())
    with tempfile.TemporaryDirectory(prefix="orvo-guide-") as folder:
        # `.` of the two files keeps the example's own line numbers in the shell's messages.
        command = '. "$1"; . "$2"'
        return subprocess.run(["sh", "-eu", "-c", command, "sh", str(PROLOGUE),
                               str(script.resolve())], cwd=folder, env=environment).returncode


def check_framework(framework: Path, webview: Path, other_pin: bool, expect: str,
                    script: Path) -> int:
    """Runs a framework check beside copies of the two libraries, pinned to their digests (or,
    with `other_pin`, WinSparkle.dll to the digest of other bytes)."""
    environment = dict(os.environ)
    with tempfile.TemporaryDirectory(prefix="orvo-guide-") as folder:
        for source, name, pin in ((framework, "WinSparkle.dll", "ORVO_WINSPARKLE_SHA256"),
                                  (webview, "WebView2Loader.dll", "ORVO_WEBVIEW2LOADER_SHA256")):
            data = source.read_bytes()
            (Path(folder) / name).write_bytes(data)
            environment[pin] = hashlib.sha256(data).hexdigest()
        if other_pin:
            environment["ORVO_WINSPARKLE_SHA256"] = hashlib.sha256(b"another file").hexdigest()
        result = subprocess.run(["sh", "-eu", "-c", '. "$1"; . "$2"', "sh", str(PROLOGUE),
                                 str(script.resolve())], cwd=folder, env=environment,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    sys.stdout.write(result.stdout)
    sys.stdout.write(result.stderr)
    if expect == "pass":
        return result.returncode
    if result.returncode == 0:
        print(f"the check passed, but a failure showing '{expect}' was expected")
        return 1
    if expect not in result.stdout + result.stderr:
        print(f"the check failed, but its output does not show '{expect}'")
        return 1
    print(f"the check failed showing '{expect}', as it must")
    return 0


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
    framework = commands.add_parser("check-framework")
    framework.add_argument("--framework", type=Path, required=True)
    framework.add_argument("--webview", type=Path, required=True)
    framework.add_argument("--other-pin", action="store_true")
    framework.add_argument("--expect", required=True)
    framework.add_argument("script", type=Path)
    arguments = parser.parse_args()
    try:
        if arguments.command == "extract":
            extract(arguments.out, arguments.manifest, arguments.guides)
            return 0
        if arguments.command == "references":
            return references(arguments.root, arguments.guides)
        if arguments.command == "check-framework":
            return check_framework(arguments.framework, arguments.webview, arguments.other_pin,
                                   arguments.expect, arguments.script)
        return run_sh(arguments.tool, arguments.source, arguments.script)
    except GuideError as error:
        print(error, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
