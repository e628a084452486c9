#!/usr/bin/env python3
"""The README's install commands, run as a studio would right after the demo.

A scratch build of the tree is configured and given only what the demo builds natively (the
targets scripts/demo-setup.sh names for the native build, read from the script), then the
commands of the README block marked `<!-- install-commands: ... -->` run in order from a folder
whose build/native is that scratch build, <prefix> replaced by a scratch prefix. The install must
succeed and hold the libraries, the header, the tool, the pkg-config files and the policy.

  readme_install.py --source <tree> --work <scratch folder>
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import unittest

ARGS = None
MARKER = re.compile(r"^<!--\s*install-commands:.*-->\s*$")


def readme_commands():
    """The lines of the fenced block right after the marker, without comments."""
    with open(os.path.join(ARGS.source, "README.md"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    starts = [i for i, line in enumerate(lines) if MARKER.match(line)]
    assert len(starts) == 1, "README.md: %d install-commands markers, expected one" % len(starts)
    i = starts[0] + 1
    assert i < len(lines) and lines[i].startswith("```"), "the marker is not followed by a block"
    commands = []
    for line in lines[i + 1:]:
        if line.startswith("```"):
            return commands
        command = line.split("#", 1)[0].strip()
        if command:
            commands.append(command)
    raise AssertionError("README.md: the install-commands block is never closed")


def demo_native_targets():
    """The targets the demo builds in the native build folder, as scripts/demo-setup.sh says."""
    with open(os.path.join(ARGS.source, "scripts", "demo-setup.sh"), encoding="utf-8") as f:
        script = f.read()
    found = re.findall(r'cmake --build "\$demo_native" --target ((?:[A-Za-z0-9_-]+ ?)+)', script)
    assert len(found) == 1, "scripts/demo-setup.sh: the native build command was not found"
    return found[0].split()


def run(command, cwd=None, shell=False):
    env = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL=os.environ.get("ORVO_JOBS", "4"))
    result = subprocess.run(command, cwd=cwd, shell=shell, capture_output=True, text=True,
                            env=env, timeout=580)
    if result.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (command, result.returncode,
                                                          result.stdout[-4000:],
                                                          result.stderr[-4000:]))
    return result


class InstallAfterTheDemo(unittest.TestCase):
    def test_readme_install_commands_work_after_the_demos_build(self):
        commands = readme_commands()
        self.assertTrue(any(c.startswith("cmake --install build/native") for c in commands),
                        commands)
        shutil.rmtree(ARGS.work, ignore_errors=True)
        build = os.path.join(ARGS.work, "build", "native")
        prefix = os.path.join(ARGS.work, "prefix")
        # The tree as the native preset configures it, without its tests (which the install
        # does not take and would only lengthen the build).
        run(["cmake", "-S", ARGS.source, "-B", build, "-G", "Ninja",
             "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DORVO_BUILD_TESTS=OFF"])
        run(["cmake", "--build", build, "--target"] + demo_native_targets())
        for command in commands:
            print("$ " + command, file=sys.stderr)
            run(command.replace("<prefix>", prefix), cwd=ARGS.work, shell=True)
        for installed in ["include/orvo_update_trust.h", "lib/liborvo_update_trust.a",
                          "lib/liborvo_update_trust.so", "bin/orvo-catalog",
                          "lib/pkgconfig/orvo_update_trust.pc",
                          "lib/pkgconfig/orvo_update_trust_static.pc",
                          "lib/cmake/orvo/orvoConfig.cmake", "share/orvo/policy.json"]:
            with self.subTest(installed):
                self.assertTrue(os.path.exists(os.path.join(prefix, installed)), installed)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.work = os.path.abspath(ARGS.work)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
