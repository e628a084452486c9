#!/usr/bin/env python3
"""Makes a build's package with CPack and checks what it holds.

The archive must hold the files a studio needs (the helper on Windows, the headers, the library,
the CMake package, the guides) and nothing else: every file is either required or of a known kind,
so a test program, a stand-in or a key that gained an install rule fails the check with its name.
The build's throwaway signing key must not appear in any file, under any name. No shipped program
or library (a PE or ELF file) may carry debug sections: the build keeps them in a file beside it
(cmake/DebugInfo.cmake), which must not ship either. The section reader is shown to see debug
sections on that very file of the build tree.

  package_contents.py --build <tree> --out <folder> --cpack <cpack> --flavour native|windows
                      --version <project version> [--secret <key file>]

The demo package's name is orvo-<version>-demo-win64.zip (windows) or
orvo-<version>-demo-Linux.tar.gz (native).
"""
import argparse
import fnmatch
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import unittest
import zipfile

ARGS = None

GUIDES = ["share/doc/orvo/integrating.md", "share/doc/orvo/publishing.md",
          "share/doc/orvo/key-rotation.md", "share/doc/orvo/security.md"]
PACKAGE = ["lib/cmake/orvo/orvoConfig.cmake", "lib/cmake/orvo/orvoConfigVersion.cmake",
           "lib/pkgconfig/orvo_update_trust.pc", "lib/pkgconfig/orvo_update_trust_static.pc",
           "include/orvo_update_trust.h", "lib/liborvo_update_trust.a", "share/orvo/policy.json"]
# (flavour: archive name's system part, archive extension, files that must be there, patterns every other file must match)
LAYOUTS = {
    "windows": ("win64", ".zip", GUIDES + PACKAGE + [
        "bin/orvo_updater_helper.exe", "bin/orvo-catalog.exe", "bin/orvo_update_trust.dll",
        "lib/liborvo_update_trust.dll.a", "bin/orvo_parent.dll", "lib/liborvo_parent.dll.a",
        "lib/liborvo_parent.a", "include/helper/orvo_shared.h", "include/parent/orvo_parent.h",
        "include/parent/orvo_parent_c.h", "include/orvo/block.h", "include/orvo/command_line.h",
        "include/orvo/exit_code.h", "include/orvo/mode.h"], ["lib/cmake/orvo/*.cmake"]),
    "native": ("Linux", ".tar.gz", GUIDES + PACKAGE + [
        "bin/orvo-catalog", "lib/liborvo_update_trust.so"],
        ["lib/cmake/orvo/*.cmake", "lib/liborvo_update_trust.so.*"]),
}
# (what, pattern) for files that must never ship, whatever install rule brought them.
FORBIDDEN = [
    ("a key", "*.pem"), ("a key", "*.key"), ("a key", "*secret*"), ("a key", "*.pub"),
    ("a stand-in", "*winsparkle*.dll"), ("a stand-in", "*webview2loader*.dll"),
    ("a stand-in", "*installer*.exe"), ("a stand-in", "*standin*"),
    ("a test program", "*_test*"), ("a test program", "*tests/*"), ("a test program", "*gtest*"),
    ("a test program", "*gmock*"), ("a test build of the helper", "*seam*"),
    ("debug information", "*.debug"),
]
# Section names of debug information (DWARF, also compressed).
DEBUG_SECTIONS = (".debug", ".zdebug")
# The build tree's debug file that the section reader must see debug sections in.
DEBUG_FILE = {"windows": "tools/orvo-catalog/orvo-catalog.exe.debug",
              "native": "tools/orvo-catalog/orvo-catalog.debug"}


def pe_sections(data):
    """Section names of a PE image (long names resolved through the COFF string table)."""
    (header,) = struct.unpack_from("<I", data, 0x3C)
    if data[header:header + 4] != b"PE\0\0":
        raise AssertionError("not a PE image")
    count, symbols, symbol_count, optional = struct.unpack_from("<2xH4xIIH", data, header + 4)
    strings = symbols + 18 * symbol_count
    names = []
    for i in range(count):
        entry = header + 24 + optional + 40 * i
        raw = data[entry:entry + 8].rstrip(b"\0")
        if raw.startswith(b"/"):
            start = strings + int(raw[1:])
            raw = data[start:data.index(b"\0", start)]
        names.append(raw.decode("ascii", "replace"))
    return names


def elf_sections(data):
    """Section names of a 64-bit little-endian ELF file."""
    if data[4] != 2 or data[5] != 1:
        raise AssertionError("not a 64-bit little-endian ELF file")
    (table,) = struct.unpack_from("<Q", data, 0x28)
    size, count, names_index = struct.unpack_from("<HHH", data, 0x3A)
    (names_offset,) = struct.unpack_from("<Q", data, table + size * names_index + 0x18)
    names = []
    for i in range(count):
        (name,) = struct.unpack_from("<I", data, table + size * i)
        start = names_offset + name
        names.append(data[start:data.index(b"\0", start)].decode("ascii", "replace"))
    return names


def binary_sections(data):
    """Section names of a PE or ELF file, or None for any other file."""
    if data[:2] == b"MZ":
        return pe_sections(data)
    if data[:4] == b"\x7fELF":
        return elf_sections(data)
    return None


def debug_sections(data):
    return [name for name in binary_sections(data) or [] if name.startswith(DEBUG_SECTIONS)]


def make_archive():
    shutil.rmtree(ARGS.out, ignore_errors=True)
    os.makedirs(ARGS.out)
    config = os.path.join(ARGS.build, "CPackConfig.cmake")
    result = subprocess.run([ARGS.cpack, "--config", config, "-B", ARGS.out], capture_output=True,
                            text=True, timeout=280)
    if result.returncode != 0:
        raise AssertionError("cpack failed:\n" + result.stdout + result.stderr)
    made = sorted(name for name in os.listdir(ARGS.out) if name.startswith("orvo-") and
                  os.path.isfile(os.path.join(ARGS.out, name)))
    expected = ARGS.name + LAYOUTS[ARGS.flavour][1]
    if made != [expected]:
        raise AssertionError("cpack made %s, expected %s" % (made, expected))
    return os.path.join(ARGS.out, expected)


def members(archive):
    """{path below the archive's top folder: bytes} for every regular file."""
    found = {}
    top = ARGS.name + "/"
    if archive.endswith(".zip"):
        with zipfile.ZipFile(archive) as z:
            for info in z.infolist():
                if not info.is_dir():
                    found[info.filename] = z.read(info)
    else:
        with tarfile.open(archive) as t:
            for info in t.getmembers():
                if info.isfile() or info.issym():
                    data = t.extractfile(info).read() if info.isfile() else b""
                    found[info.name] = data
    outside = [name for name in found if not name.startswith(top)]
    if outside:
        raise AssertionError("files outside %s: %s" % (top, outside))
    return {name[len(top):]: data for name, data in found.items()}


class DemoPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.archive = make_archive()
        cls.files = members(cls.archive)
        print("%s (%d files):" % (os.path.basename(cls.archive), len(cls.files)), file=sys.stderr)
        for name in sorted(cls.files):
            print("  %s" % name, file=sys.stderr)

    def test_holds_what_a_studio_needs(self):
        _, _, required, _ = LAYOUTS[ARGS.flavour]
        missing = [name for name in required if name not in self.files]
        self.assertEqual(missing, [], "missing from " + self.archive)

    def test_holds_nothing_else(self):
        _, _, required, kinds = LAYOUTS[ARGS.flavour]
        for name in sorted(self.files):
            with self.subTest(name):
                for what, pattern in FORBIDDEN:
                    self.assertFalse(fnmatch.fnmatch(name.lower(), pattern),
                                     "%s is %s (%s)" % (name, what, pattern))
                self.assertTrue(name in required or
                                any(fnmatch.fnmatch(name, kind) for kind in kinds),
                                "%s: no file of this kind belongs in the package" % name)

    def test_never_holds_the_builds_signing_key(self):
        if not ARGS.secret:
            self.skipTest("this build has no signing key")
        with open(ARGS.secret, "rb") as f:
            seed = f.read().strip()
        self.assertEqual(len(seed), 64, ARGS.secret)
        forms = [seed, bytes.fromhex(seed.decode())]
        for name, data in sorted(self.files.items()):
            for form in forms:
                # Not assertNotIn: its message would print the key.
                self.assertFalse(form in data, "%s holds the build's secret signing key" % name)

    def test_carries_the_policy_the_builds_helper_carries(self):
        # The publisher signs against this file; it must be the build's own, byte for byte.
        with open(os.path.join(ARGS.build, "deployment", "policy.json"), "rb") as f:
            self.assertEqual(self.files["share/orvo/policy.json"], f.read())

    def test_shipped_programs_carry_no_debug_information(self):
        binaries = [name for name, data in sorted(self.files.items())
                    if binary_sections(data) is not None]
        self.assertIn("bin/orvo-catalog" + (".exe" if ARGS.flavour == "windows" else ""), binaries)
        for name in binaries:
            with self.subTest(name):
                print("  %s: %d bytes" % (name, len(self.files[name])), file=sys.stderr)
                self.assertEqual(debug_sections(self.files[name]), [],
                                 "%s carries debug sections" % name)

    def test_section_reader_sees_the_builds_debug_file(self):
        path = os.path.join(ARGS.build, DEBUG_FILE[ARGS.flavour])
        with open(path, "rb") as f:
            found = debug_sections(f.read())
        self.assertIn(".debug_info", found, path)

    def test_guides_are_the_trees_guides(self):
        for guide in GUIDES:
            with open(os.path.join(ARGS.source_docs, os.path.basename(guide)), "rb") as f:
                self.assertEqual(self.files[guide], f.read(), guide)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--flavour", choices=sorted(LAYOUTS), required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--secret", default="")
    ARGS, rest = parser.parse_known_args()
    ARGS.name = "orvo-%s-demo-%s" % (ARGS.version, LAYOUTS[ARGS.flavour][0])
    ARGS.source_docs = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                    "docs")
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
