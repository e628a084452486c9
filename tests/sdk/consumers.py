#!/usr/bin/env python3
"""The installed package as a studio uses it.

Installs a build tree to a prefix inside it (cmake --install), signs a real catalog with the
installed orvo-catalog and a throwaway key, and checks that programs built only against the
install verify it:

  native:   the shared library exports exactly the header's functions (nm -D); a C-only CMake
            project with each library (orvo::update_trust_shared, orvo::update_trust), a C++
            project (orvo::update_trust, static),
            `cc $(pkg-config --cflags --libs orvo_update_trust)` (found at run time without
            LD_LIBRARY_PATH) and `pkg-config --static ... orvo_update_trust_static` (the archive)
            each verify the catalog; and a
            project that adds the tree as a subdirectory is configured (not built): it gets only
            the libraries, no key generation, no -Werror, and only the header's include folder.
  windows:  the DLL exports exactly the header's functions (objdump -p); C-only projects (shared
            and static) and a C++ project cross-built with the toolchain file (package found through orvo_DIR) verify
            the catalog under Wine; a C++ project links orvo::parent, orvo::shared and
            orvo::parent_shared and creates a block under Wine through each client.

  consumers.py --build <tree> --source <tree> [--toolchain <file> --runner <wine-run>]
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

NOW = 1_800_000_000
PREFIX = "https://artifacts.example.test/orvo/"
VERSION = "0.1.241"
RELEASE_ID = "r-0.1.241"
INSTALLER = b"MZ this stands in for the next release's installer\x00" * 11

ARGS = None


def run(command, env=None, check=True):
    result = subprocess.run(command, capture_output=True, text=True, env=env, timeout=300)
    if check and result.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (command, result.returncode, result.stdout,
                                                          result.stderr))
    return result


def windows(path):
    """A Linux path as a Windows program under Wine sees it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def interface_functions():
    """The functions the public header declares: what the shared library must export, no more."""
    header = os.path.join(ARGS.source, "trust", "include", "orvo_update_trust.h")
    with open(header, encoding="utf-8") as f:
        names = re.findall(r"^[a-z0-9_]+ (orvo_update_trust_[a-z_]+)\(", f.read(), re.M)
    assert len(names) >= 1, "no function found in " + header
    return sorted(names)


class InstalledPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = os.path.join(ARGS.build, "sdk")
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        cls.prefix = os.path.join(cls.work, "prefix")
        run(["cmake", "--install", ARGS.build, "--prefix", cls.prefix])
        cls.make_catalog()

    @classmethod
    def tool(cls, *arguments):
        exe = os.path.join(cls.prefix, "bin", "orvo-catalog" + (".exe" if ARGS.runner else ""))
        command = ([ARGS.runner] if ARGS.runner else []) + [exe] + [
            windows(a) if ARGS.runner and a.startswith(cls.work) else a for a in arguments]
        return run(command).stdout.replace("\r\n", "\n")

    @classmethod
    def write(cls, name, data):
        path = os.path.join(cls.work, name)
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else json.dumps(data).encode())
        return path

    @classmethod
    def make_catalog(cls):
        secret = os.path.join(cls.work, "catalog.secret")
        keygen = cls.tool("keygen", "--secret", secret)
        public = re.search(r"^public_key \(policy JSON\):\s*(\[.*\])$", keygen, re.M)
        assert public, keygen
        cls.policy = cls.write("policy.json", {
            "environment": "production", "channel": "stable", "platform": "windows",
            "architecture": "x86_64", "current_version": "0.1.240", "current_build": "240",
            "artifact_prefix": PREFIX, "public_key": json.loads(public.group(1))})
        template = cls.write("template.json", {
            "schema": 1, "product": "varnoki-orvo", "environment": "production",
            "channel": "stable", "platform": "windows", "architecture": "x86_64",
            "release_id": RELEASE_ID, "version": VERSION, "build": "241", "sequence": 7,
            "issued_at": NOW - 60, "expires_at": NOW + 86400, "url": "", "size": 0, "sha256": "",
            "ed_signature": "", "notes": "A release for the package's consumers"})
        installer = cls.write("OrvoSetup.exe", INSTALLER)
        payload = os.path.join(cls.work, "payload.json")
        cls.tool("artifact", "--secret", secret, "--file", installer, "--payload", template,
                 "--prefix", PREFIX, "--out", payload)
        cls.catalog = os.path.join(cls.work, "release.catalog")
        cls.tool("sign", "--secret", secret, "--policy", cls.policy, "--payload", payload,
                 "--now", str(NOW), "--out", cls.catalog)

    def state_directory(self, name):
        if ARGS.runner:
            # Wine shows the root of drive Z: as a reparse point, below which the trust store
            # refuses every directory; drive C: has none.
            return "C:\\users\\Public\\orvo-sdk-%d-%s" % (os.getpid(), name)
        return os.path.join(self.work, "state-" + name)

    def assert_verifies(self, program, name, env=None):
        command = [program, self.catalog, self.policy, self.state_directory(name), str(NOW)]
        if ARGS.runner:
            command = [ARGS.runner, program, windows(self.catalog), windows(self.policy),
                       command[3], str(NOW)]
        result = run(command, env=env, check=False)
        output = result.stdout.replace("\r\n", "\n")
        self.assertEqual(result.returncode, 0, output + result.stderr)
        self.assertIn("result 0\n", output)
        self.assertIn("version %s\n" % VERSION, output)
        self.assertIn("release_id %s\n" % RELEASE_ID, output)
        self.assertIn("size %d\n" % len(INSTALLER), output)

    def build_project(self, name, executable="verify_catalog", binary_name=None, options=()):
        source = os.path.join(ARGS.source, "tests", "sdk", name)
        binary = os.path.join(self.work, binary_name or name)
        extra = list(options)
        if ARGS.toolchain:
            options = ["-DCMAKE_TOOLCHAIN_FILE=" + ARGS.toolchain,
                       "-Dorvo_DIR=" + os.path.join(self.prefix, "lib", "cmake", "orvo")]
        else:
            options = ["-DCMAKE_PREFIX_PATH=" + self.prefix]
        run(["cmake", "-S", source, "-B", binary, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"]
            + options + extra)
        run(["cmake", "--build", binary])
        program = os.path.join(binary, executable + (".exe" if ARGS.runner else ""))
        self.assertTrue(os.path.isfile(program), program)
        return program

    def test_shared_library_exports_exactly_the_interface(self):
        if ARGS.runner:
            library = os.path.join(self.prefix, "bin", "orvo_update_trust.dll")
            dump = run(["x86_64-w64-mingw32-objdump", "-p", library]).stdout
            table = dump.split("[Ordinal/Name Pointer] Table", 1)
            self.assertEqual(len(table), 2, "no export table in " + library)
            exported = re.findall(r"^\s*\[\s*\d+\]\s+(\S+)\s*$", table[1].split("\n\n", 1)[0],
                                  re.M)
        else:
            library = os.path.join(self.prefix, "lib", "liborvo_update_trust.so")
            dump = run(["nm", "-D", "--defined-only", library]).stdout
            exported = [line.split()[-1] for line in dump.splitlines() if line.strip()]
        print("%s exports: %s" % (os.path.basename(library), " ".join(sorted(exported))),
              file=sys.stderr)
        self.assertEqual(sorted(exported), interface_functions())

    def test_c_only_project_verifies_with_the_shared_library(self):
        program = self.build_project("c_consumer")
        if ARGS.runner:
            # The import library binds the program to orvo_update_trust.dll, found beside it.
            shutil.copy(os.path.join(self.prefix, "bin", "orvo_update_trust.dll"),
                        os.path.dirname(program))
        else:
            linked = run(["ldd", program]).stdout
            self.assertIn(os.path.join(self.prefix, "lib"), linked, "the installed .so is used")
        self.assert_verifies(program, "c")

    def test_c_only_project_verifies_with_the_static_library(self):
        # The C driver links the program: the target brings the C++ runtime of the archive.
        program = self.build_project("c_consumer", binary_name="c_static_consumer",
                                     options=["-DCONSUMER_LIBRARY=orvo::update_trust"])
        commands = run(["ninja", "-C", os.path.dirname(program), "-t", "commands",
                        "verify_catalog"]).stdout
        lines = [line.split("&&")[1].split() if "&&" in line else line.split()
                 for line in commands.splitlines() if line.strip()]
        compilers = {line[0] for line in lines if "-c" in line}
        linkers = {line[0] for line in lines if "-c" not in line}
        self.assertEqual((len(compilers), linkers), (1, compilers), commands)
        if not ARGS.runner:
            self.assertNotIn("orvo_update_trust", run(["ldd", program]).stdout)
        self.assert_verifies(program, "c-static")

    def test_cxx_project_verifies_with_the_static_library(self):
        program = self.build_project("cxx_consumer")
        # The project asks for C++17; a standard required by the library would replace it.
        commands = run(["ninja", "-C", os.path.dirname(program), "-t", "commands",
                        "verify_catalog"]).stdout
        compile_line = [line for line in commands.splitlines() if " -c " in line]
        self.assertEqual(len(compile_line), 1, commands)
        self.assertRegex(compile_line[0], r" -std=(c|gnu)\+\+17 ")
        if not ARGS.runner:
            self.assertNotIn("orvo_update_trust", run(["ldd", program]).stdout)
        self.assert_verifies(program, "cxx")

    def test_parent_client_project_builds_and_creates_a_block(self):
        if not ARGS.runner:
            self.skipTest("the parent client: Windows build only")
        program = self.build_project("parent_consumer", executable="parent_consumer")
        result = run([ARGS.runner, program], check=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("block closed", result.stdout)

    def test_pkg_config_consumers_verify(self):
        if ARGS.runner:
            self.skipTest("pkg-config consumers: native build only")
        # No LD_LIBRARY_PATH: the README's command must give a program that finds its library.
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(self.prefix, "lib", "pkgconfig"))
        env.pop("LD_LIBRARY_PATH", None)
        # (name, pkg-config arguments, whether the program loads the shared library, whether the
        # archive takes the place of -lorvo_update_trust): the README's commands, and a build
        # script that links the archive with the shared package's --static flags, which name what
        # the archive needs in a C link (Libs.private).
        rows = [
            ("shared", ["--cflags", "--libs", "orvo_update_trust"], True, False),
            ("static", ["--cflags", "--libs", "orvo_update_trust_static"], False, False),
            ("static-flag", ["--static", "--cflags", "--libs", "orvo_update_trust_static"],
             False, False),
            ("shared-package-static-flags", ["--static", "--cflags", "--libs", "orvo_update_trust"],
             False, True),
        ]
        for name, arguments, shared, archive in rows:
            with self.subTest(name):
                flags = run(["pkg-config"] + arguments, env=env).stdout.split()
                if archive:
                    flags = ["-l:liborvo_update_trust.a" if f == "-lorvo_update_trust" else f
                             for f in flags]
                program = os.path.join(self.work, "pkg_config_" + name)
                run(["cc", "-std=c11", "-Wall", "-Wextra", "-Werror",
                     os.path.join(ARGS.source, "tests", "sdk", "verify_catalog.c"), "-o",
                     program] + flags, env=env)
                linked = run(["ldd", program], env=env).stdout
                self.assertNotIn("not found", linked)
                if shared:
                    found = re.search(r"liborvo_update_trust\.so\S* => (\S+)", linked)
                    self.assertTrue(found, linked)
                    self.assertEqual(os.path.dirname(os.path.realpath(found.group(1))),
                                     os.path.realpath(os.path.join(self.prefix, "lib")), linked)
                else:
                    self.assertNotIn("liborvo_update_trust", linked)
                self.assert_verifies(program, "pkg-config-" + name, env=env)

    def test_subproject_defines_only_the_libraries_and_passes_only_the_header_folder(self):
        if ARGS.runner:
            self.skipTest("the subproject's configure: native build only")
        binary = os.path.join(self.work, "subproject")
        # Its CMakeLists.txt stops the configure when a tool, the helper, the deployment values or
        # a test target is defined, or a trust library is missing.
        run(["cmake", "-S", os.path.join(ARGS.source, "tests", "sdk", "subproject"), "-B", binary,
             "-G", "Ninja", "-DORVO_SOURCE=" + ARGS.source])
        self.assertFalse(os.path.exists(os.path.join(binary, "deployment")),
                         "no throwaway signing key is made")
        commands = run(["ninja", "-C", binary, "-t", "commands", "verify_catalog"]).stdout
        self.assertFalse("-Werror" in commands, "warnings are errors only at the top level")
        consumer = [line for line in commands.splitlines()
                    if line.endswith("verify_catalog.c") and " -c " in line]
        self.assertEqual(len(consumer), 1, commands)
        include = os.path.join(ARGS.source, "trust", "include")
        self.assertEqual(re.findall(r"(?:^| )-(?:I|isystem) ?(\S+)", consumer[0]), [include],
                         consumer[0])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--toolchain")
    parser.add_argument("--runner")
    ARGS, rest = parser.parse_known_args()
    ARGS.build = os.path.abspath(ARGS.build)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
