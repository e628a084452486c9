#!/usr/bin/env python3
"""orvo-catalog as a studio's release pipeline runs it.

keygen -> artifact -> sign -> verify round trip, the one-command release (its catalog verified,
its defaults, its sequence kept above the catalog it replaces), the trust-state view, a change of
signing key rehearsed against one state directory, and the refusals: a payload the update helper
would refuse is refused by sign and by release with the field named, a key file others can read
is refused, a key that does not belong to the policy is refused (by sign, release, and artifact
given the policy), a refused release leaves its output as it was, and nothing secret appears in
any output. The staged roll-out: release writes rollout_permille only for a partial roll-out,
sign and artifact take it, release --from re-signs a release for a halt that sticks, and verify
and state show where an installation stands.

  release_pipeline.py --tool <orvo-catalog> --library-verify <program> [--runner <wine-run>]

--library-verify names a C program that verifies a catalog through the trust library's C
interface alone (verify_with_library.c).

With --runner the tool is a Windows program run through Wine; paths are then given as Z:\\...
"""
import argparse
import base64
import copy
import datetime
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

NOW = 1_800_000_000
PREFIX = "https://artifacts.example.test/orvo/"
INSTALLER_NAME = "OrvoSetup.exe"
INSTALLER_BYTES = b"MZ this stands in for release 0.1.241's installer\x00\x01\x02" * 37
CONTEXT = b"varnoki-orvo desktop update catalog/1\n"  # the signed message's first line
SEVEN_DAYS = 604800
NOTES = "Fixes <crashes> & \"hangs\"\n\tand more \u2014 caf\u00e9\n".encode("utf-8")

ARGS = None  # the parsed command line


class Tool:
    """Runs the tool and keeps every output, to check that no secret ever appears in one."""

    outputs = []

    @staticmethod
    def path(path):
        if ARGS.runner:
            return "Z:" + os.path.abspath(path).replace("/", "\\")
        return path

    @staticmethod
    def state_directory(unix_parent, name):
        """A state directory for --state. Under Wine it lies on drive C: (created by the tool):
        Wine shows the root of drive Z: as a reparse point (a link to "/"), and the trust store
        refuses every directory below a reparse point."""
        if ARGS.runner:
            return "C:\\users\\Public\\orvo-pipeline-%d-%s" % (os.getpid(), name)
        return os.path.join(unix_parent, name)

    @classmethod
    def run(cls, *arguments):
        return cls.run_program(ARGS.tool, *arguments)

    @classmethod
    def run_program(cls, program, *arguments, preexec_fn=None):
        command = ([ARGS.runner] if ARGS.runner else []) + [program] + list(arguments)
        result = subprocess.run(command, capture_output=True, timeout=120, preexec_fn=preexec_fn)
        return cls.kept(result.returncode, result.stdout, result.stderr)

    @classmethod
    def kept(cls, code, stdout, stderr):
        stdout = stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        stderr = stderr.decode("utf-8", "replace").replace("\r\n", "\n")
        cls.outputs.append(stdout + stderr)
        return code, stdout, stderr

    @classmethod
    def start(cls, *arguments):
        """The tool started, not waited for: finish() collects it."""
        command = ([ARGS.runner] if ARGS.runner else []) + [ARGS.tool] + list(arguments)
        return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    @classmethod
    def finish(cls, process):
        stdout, stderr = process.communicate(timeout=120)
        return cls.kept(process.returncode, stdout, stderr)


def fields(text):
    """The "name  value" lines of the tool's output as a dict."""
    out = {}
    for line in text.splitlines():
        parts = line.split(None, 1)
        if len(parts) == 2:
            out.setdefault(parts[0], parts[1].strip())
    return out


def ed25519_key(public_array, otherwise):
    """The public key for checking signatures independently of the tool, or None (with a note
    saying what is checked `otherwise`) when python's 'cryptography' is missing."""
    try:
        from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey
    except ImportError:
        print("note: python 'cryptography' missing; " + otherwise, file=sys.stderr)
        return None
    return Ed25519PublicKey.from_public_bytes(bytes(public_array))


def keygen_refusal(path):
    """What keygen says when the name it is to write exists."""
    return ('orvo-catalog keygen: --secret "%s": refusing to overwrite: the name exists already '
            "(a secret key file is never replaced); nothing was written\n" % path)


def base_payload():
    return {
        "schema": 1, "product": "varnoki-orvo", "environment": "production",
        "channel": "stable", "platform": "windows", "architecture": "x86_64",
        "release_id": "r-0.1.241", "version": "0.1.241", "build": "241", "sequence": 1,
        "issued_at": NOW - 60, "expires_at": NOW + 86400, "url": "", "size": 0, "sha256": "",
        "ed_signature": "", "notes": "Fixes <crashes> & \"hangs\"\n\tand more",
    }


class ReleasePipeline(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="orvo-pipeline-")
        cls.dir = cls.work.name
        cls.secret = os.path.join(cls.dir, "catalog.secret")
        code, out, err = Tool.run("keygen", "--secret", Tool.path(cls.secret))
        assert code == 0, err
        cls.keygen_output = out
        with open(cls.secret, "rb") as f:
            cls.secret_text = f.read()
        lines = {}
        for line in out.splitlines():
            if ":" in line and line.startswith(("public", "key id")):
                label, value = line.split(":", 1)
                lines[label.strip()] = value.strip()
        cls.public_array = json.loads(lines["public_key (policy JSON)"])
        cls.public_base64 = lines["public key (Base64)"]
        cls.public_hex = lines["public key (hex)"]
        cls.key_id = lines["key id"]
        cls.policy = {
            "environment": "production", "channel": "stable", "platform": "windows",
            "architecture": "x86_64", "current_version": "0.1.240", "current_build": "240",
            "artifact_prefix": PREFIX, "public_key": cls.public_array,
        }
        cls.policy_path = cls.write_json("policy.json", cls.policy)
        cls.installer = os.path.join(cls.dir, INSTALLER_NAME)
        with open(cls.installer, "wb") as f:
            f.write(INSTALLER_BYTES)
        template = cls.write_json("payload-template.json", base_payload())
        cls.payload_path = os.path.join(cls.dir, "payload.json")
        code, out, err = Tool.run(
            "artifact", "--secret", Tool.path(cls.secret), "--file", Tool.path(cls.installer),
            "--payload", Tool.path(template), "--prefix", PREFIX,
            "--out", Tool.path(cls.payload_path))
        assert code == 0, err
        with open(cls.payload_path, "rb") as f:
            cls.payload = json.loads(f.read())

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    @classmethod
    def write_json(cls, name, document):
        path = os.path.join(cls.dir, name)
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            json.dump(document, f, ensure_ascii=False)
        return path

    def sign(self, payload, name, *extra, secret=None, policy_path=None):
        payload_path = self.write_json(name + ".json", payload)
        out_path = os.path.join(self.dir, name + ".catalog")
        code, out, err = Tool.run(
            "sign", "--secret", Tool.path(secret or self.secret),
            "--policy", Tool.path(policy_path or self.policy_path),
            "--payload", Tool.path(payload_path), "--now", str(NOW),
            "--out", Tool.path(out_path), *extra)
        return code, out, err, out_path

    def verify(self, catalog, *extra):
        return Tool.run("verify", "--catalog", Tool.path(catalog), "--policy",
                        Tool.path(self.policy_path), "--now", str(NOW), *extra)

    # -- keygen ----------------------------------------------------------------------------------

    def test_keygen_writes_an_owner_only_key_and_prints_agreeing_public_forms_and_key_id(self):
        self.assertRegex(self.secret_text.decode("ascii"), r"\A[0-9a-f]{64}\n\Z")
        if not ARGS.runner:
            self.assertEqual(os.stat(self.secret).st_mode & 0o777, 0o600)
        self.assertEqual(len(self.public_array), 32)
        self.assertTrue(all(isinstance(b, int) and 0 <= b <= 255 for b in self.public_array))
        self.assertEqual(len(self.public_base64), 44)
        self.assertEqual(base64.b64decode(self.public_base64, validate=True),
                         bytes(self.public_array))
        self.assertEqual(self.public_hex, bytes(self.public_array).hex())
        self.assertEqual(self.key_id, hashlib.sha256(bytes(self.public_array)).hexdigest())

    def test_keygen_never_overwrites(self):
        code, _, err = Tool.run("keygen", "--secret", Tool.path(self.secret))
        self.assertEqual(code, 1)
        self.assertIn("refusing to overwrite", err)
        with open(self.secret, "rb") as f:
            self.assertEqual(f.read(), self.secret_text)

    # -- artifact --------------------------------------------------------------------------------

    def test_artifact_fills_url_size_digest_and_signature_from_the_file(self):
        digest = hashlib.sha256(INSTALLER_BYTES).hexdigest()
        self.assertEqual(self.payload["sha256"], digest)
        self.assertEqual(self.payload["size"], len(INSTALLER_BYTES))
        self.assertEqual(self.payload["url"], PREFIX + digest + "/" + INSTALLER_NAME)
        signature = base64.b64decode(self.payload["ed_signature"], validate=True)
        self.assertEqual(len(signature), 64)
        self.assertEqual(base64.b64encode(signature).decode(), self.payload["ed_signature"])
        key = ed25519_key(self.public_array, "the artifact signature is checked for form only")
        if key:
            key.verify(signature, INSTALLER_BYTES)  # raises when it does not verify
        kept = {k: v for k, v in base_payload().items()
                if k not in ("url", "size", "sha256", "ed_signature")}
        self.assertEqual({k: self.payload[k] for k in kept}, kept, "other fields are kept")

    def test_artifact_refuses_a_name_of_the_wrong_kind(self):
        code, _, err = Tool.run(
            "artifact", "--secret", Tool.path(self.secret), "--file", Tool.path(self.installer),
            "--payload", Tool.path(self.payload_path), "--prefix", PREFIX, "--name", "setup.zip",
            "--out", Tool.path(os.path.join(self.dir, "never.json")))
        self.assertEqual(code, 1)
        self.assertIn(".exe", err)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "never.json")))

    def test_artifact_given_the_policy_signs_only_with_the_policys_key(self):
        other, _ = self.new_key("artifact-other.secret")
        for name, secret, code, message in (
                ("policy key", self.secret, 0, "ed_signature"),
                ("other key", other, 1, "does not belong to the policy's public_key"),
        ):
            with self.subTest(key=name):
                out_path = os.path.join(self.dir, "artifact-%s.json" % name.replace(" ", "-"))
                result, out, err = Tool.run(
                    "artifact", "--secret", Tool.path(secret), "--file",
                    Tool.path(self.installer), "--payload", Tool.path(self.payload_path),
                    "--prefix", PREFIX, "--policy", Tool.path(self.policy_path),
                    "--out", Tool.path(out_path))
                self.assertEqual(result, code, err)
                self.assertIn(message, out + err)
                self.assertEqual(os.path.exists(out_path), code == 0)

    # -- sign and verify -------------------------------------------------------------------------

    def test_sign_then_verify_round_trip(self):
        code, _, err, catalog = self.sign(self.payload, "round-trip")
        self.assertEqual(code, 0, err)
        with open(catalog, "rb") as f:
            envelope = json.loads(f.read())
        self.assertEqual(list(envelope), ["schema", "payload", "signature"])
        with open(os.path.join(self.dir, "round-trip.json"), "rb") as f:
            self.assertEqual(base64.b64decode(envelope["payload"], validate=True), f.read(),
                             "the payload file's exact bytes are signed")

        code, out, err = self.verify(catalog)
        self.assertEqual(code, 0, err)
        self.assertIn("result: 0 (verified)", out)
        shown = fields(out)
        for key in ("release_id", "version", "build", "url", "size", "sha256", "ed_signature"):
            self.assertEqual(shown[key], str(self.payload[key]), key)
        self.assertTrue(shown["appcast"].endswith("bytes"))

    def test_verify_against_a_state_directory_then_rollback_and_state_view(self):
        state = Tool.state_directory(self.dir, "state-rollback")
        _, _, _, first = self.sign(self.payload, "sequence-1")
        later = copy.deepcopy(self.payload)
        later["sequence"] = 2
        _, _, _, second = self.sign(later, "sequence-2")

        code, out, err = self.verify(first, "--state", state)
        self.assertEqual(code, 0, err)
        code, out, err = self.verify(second, "--state", state)
        self.assertEqual(code, 0, err)
        code, out, err = self.verify(first, "--state", state)
        self.assertEqual(code, 1)
        self.assertIn("result: 8 (rollback_rejected)", err)

        code, out, err = Tool.run("state", "--dir", state)
        self.assertEqual(code, 0, err)
        shown = fields(out)
        self.assertEqual(shown["initialized"], "present")
        self.assertEqual(shown["lane"], "production/stable/windows/x86_64")
        self.assertEqual(shown["sequence"], "2")
        key_id = hashlib.sha256(bytes(self.public_array)).hexdigest()
        self.assertRegex(out, r"key id\s+" + key_id)
        self.assertIn("2027-01-15 08:00:00 UTC", out)  # 1,800,000,000 s after 1970
        self.assertIn("release_id r-0.1.241  version 0.1.241  build 241", out)

    def test_verify_reports_a_release_that_is_not_newer(self):
        policy = dict(self.policy, current_version="0.1.241", current_build="241")
        newer_policy = self.write_json("policy-at-241.json", policy)
        _, _, _, catalog = self.sign(self.payload, "not-newer")
        code, _, err = Tool.run("verify", "--catalog", Tool.path(catalog),
                                "--policy", Tool.path(newer_policy), "--now", str(NOW))
        self.assertEqual(code, 1)
        self.assertIn("result: 6 (version_not_newer)", err)

    def test_sign_refuses_what_the_helper_would_refuse_and_names_the_field(self):
        digest = self.payload["sha256"]
        cases = [
            # (what to change, extra arguments, error, field)
            ({"sha256": digest.upper()}, [], "invalid_payload", "sha256"),
            ({"sequence": 0}, [], "invalid_payload", "sequence"),
            ({"notes": "line\r\nbreak"}, [], "invalid_payload", "notes"),
            ({"ed_signature": "AAAA"}, [], "invalid_payload", "ed_signature"),
            ({"release_id": "r/1"}, [], "invalid_payload", "release_id"),
            ({"product": "another-game"}, [], "identity_mismatch", "product"),
            ({"schema": 2}, [], "identity_mismatch", "schema"),
            ({"platform": "linux"}, [], "identity_mismatch", "platform"),
            ({"url": PREFIX + digest + "/setup.EXE"}, [], "invalid_artifact_url", "url"),
            ({"url": "https://elsewhere.example.test/" + digest + "/" + INSTALLER_NAME}, [],
             "invalid_artifact_url", "url"),
            ({"expires_at": NOW - 60 + 604801}, [], "catalog_expired", "expires_at"),
            ({}, ["--now", str(NOW + 86400)], "catalog_expired", "expires_at"),
            ({"issued_at": NOW + 301}, [], "catalog_expired", "issued_at"),
            ({"version": "0.1.240"}, [], "version_not_newer", "version"),
            ({"build": "240"}, [], "version_not_newer", "build"),
        ]
        for index, (change, extra, error, field) in enumerate(cases):
            with self.subTest(field=field, change=change, extra=extra):
                payload = dict(self.payload, **change)
                payload_path = self.write_json("refused-%d.json" % index, payload)
                out_path = os.path.join(self.dir, "refused-%d.catalog" % index)
                now = extra[1] if extra else str(NOW)
                code, _, err = Tool.run(
                    "sign", "--secret", Tool.path(self.secret), "--policy",
                    Tool.path(self.policy_path), "--payload", Tool.path(payload_path),
                    "--now", now, "--out", Tool.path(out_path))
                self.assertEqual(code, 1, err)
                self.assertIn("(" + error + ")", err)
                self.assertIn('field "%s"' % field, err)
                self.assertFalse(os.path.exists(out_path), "nothing is written")

    def test_sign_names_the_key_of_an_unreadable_payload(self):
        cases = [
            (dict(self.payload, extras=1), 'key "extras" is not a field'),
            ({k: v for k, v in self.payload.items() if k != "notes"}, 'key "notes" is missing'),
            (dict(self.payload, size=str(self.payload["size"])), 'key "size" must be'),
            (dict(self.payload, schema=2**32), 'key "schema" must fit in 32 bits'),
        ]
        for index, (payload, message) in enumerate(cases):
            with self.subTest(message=message):
                code, _, err, out_path = self.sign(payload, "unreadable-%d" % index)
                self.assertEqual(code, 1)
                self.assertIn("not a payload document", err)
                self.assertIn(message, err)
                self.assertFalse(os.path.exists(out_path))

    def test_sign_refuses_a_policy_the_library_refuses_naming_the_field(self):
        policy_path = self.write_json("policy-bad-channel.json", dict(self.policy, channel="beta"))
        payload_path = self.write_json("for-bad-policy.json", self.payload)
        code, _, err = Tool.run(
            "sign", "--secret", Tool.path(self.secret), "--policy", Tool.path(policy_path),
            "--payload", Tool.path(payload_path), "--now", str(NOW),
            "--out", Tool.path(os.path.join(self.dir, "bad-policy.catalog")))
        self.assertEqual(code, 1)
        self.assertIn("(unconfigured)", err)
        self.assertIn('field "channel"', err)

    def new_key(self, name):
        """Another key pair: its secret file and its public key as the policy's JSON array."""
        path = os.path.join(self.dir, name)
        code, out, err = Tool.run("keygen", "--secret", Tool.path(path))
        self.assertEqual(code, 0, err)
        for line in out.splitlines():
            if line.startswith("public_key (policy JSON):"):
                return path, json.loads(line.split(":", 1)[1])
        raise AssertionError("no public key in " + out)

    def test_sign_accepts_a_policy_retiring_keys_and_refuses_a_malformed_list(self):
        retired = [hashlib.sha256(b"retired key %d" % i).hexdigest() for i in range(16)]
        accepted = [
            ("object form", dict(self.policy, retired_key_ids=retired)),
            ("empty list", dict(self.policy, retired_key_ids=[])),
            ("array form of 9", [self.policy[k] for k in self.policy] + [retired[:1]]),
        ]
        for name, policy in accepted:
            with self.subTest(policy=name):
                file_name = "retiring-" + name.replace(" ", "-")
                path = self.write_json(file_name + "-policy.json", policy)
                code, _, err, catalog = self.sign(self.payload, file_name, policy_path=path)
                self.assertEqual(code, 0, err)
                code, out, err = Tool.run("verify", "--catalog", Tool.path(catalog),
                                          "--policy", Tool.path(path), "--now", str(NOW))
                self.assertEqual(code, 0, err)
                self.assertIn("result: 0 (verified)", out)
        refused = [
            # (list, what the refusal says)
            ([self.key_id], 'field "retired_key_ids"'),
            (retired + [hashlib.sha256(b"one too many").hexdigest()], 'field "retired_key_ids"'),
            ([retired[0], retired[0]], 'field "retired_key_ids"'),
            ([retired[0].upper()], 'field "retired_key_ids"'),
            ([retired[0][:63]], 'field "retired_key_ids"'),
            (retired[0], 'key "retired_key_ids" must be an array of JSON strings'),
            ([1], 'key "retired_key_ids" must be an array of JSON strings'),
        ]
        for index, (ids, message) in enumerate(refused):
            with self.subTest(ids=ids):
                path = self.write_json("policy-refused-%d.json" % index,
                                       dict(self.policy, retired_key_ids=ids))
                code, _, err, out_path = self.sign(self.payload, "refused-policy-%d" % index,
                                                   policy_path=path)
                self.assertEqual(code, 1)
                self.assertIn(message, err)
                self.assertFalse(os.path.exists(out_path))

    def test_a_change_of_key_rehearsed_against_one_state_directory(self):
        """Key A (this class's key) signs for the old build; the new build has key B and retires
        A. B's first catalog moves the state to B; A's catalogs and the old build stay out."""
        new_secret, new_public = self.new_key("rotation-b.secret")
        new_id = hashlib.sha256(bytes(new_public)).hexdigest()
        new_policy = dict(self.policy, public_key=new_public, retired_key_ids=[self.key_id])
        new_policy_path = self.write_json("rotation-policy-b.json", new_policy)
        not_retiring_path = self.write_json(
            "rotation-policy-b-only.json",
            {k: v for k, v in new_policy.items() if k != "retired_key_ids"})
        state = Tool.state_directory(self.dir, "state-rotation")

        pushed = dict(self.payload, sequence=2**53 - 1)
        _, _, err, old_catalog = self.sign(pushed, "rotation-a")
        code, _, err = self.verify(old_catalog, "--state", state)
        self.assertEqual(code, 0, err)

        payload_path = self.write_json("rotation-b.json", dict(self.payload, sequence=1))
        code, _, err = Tool.run(
            "artifact", "--secret", Tool.path(new_secret), "--file", Tool.path(self.installer),
            "--payload", Tool.path(payload_path), "--prefix", PREFIX,
            "--policy", Tool.path(new_policy_path), "--out", Tool.path(payload_path))
        self.assertEqual(code, 0, err)
        with open(payload_path, "rb") as f:
            signed_by_b = json.loads(f.read())
        code, _, err, new_catalog = self.sign(signed_by_b, "rotation-b-signed",
                                              secret=new_secret, policy_path=new_policy_path)
        self.assertEqual(code, 0, err)

        def verify_with(policy_path, catalog):
            return Tool.run("verify", "--catalog", Tool.path(catalog), "--policy",
                            Tool.path(policy_path), "--now", str(NOW), "--state", state)

        code, _, err = verify_with(not_retiring_path, new_catalog)
        self.assertEqual(code, 1)
        self.assertIn("result: 9", err)
        code, out, err = verify_with(new_policy_path, new_catalog)
        self.assertEqual(code, 0, err)
        code, out, err = Tool.run("state", "--dir", state)
        self.assertEqual(code, 0, err)
        self.assertRegex(out, r"key id\s+" + new_id)
        self.assertEqual(fields(out)["sequence"], "1")

        code, _, err = verify_with(new_policy_path, old_catalog)
        self.assertEqual(code, 1)
        self.assertIn("result: 4 (invalid_signature)", err)
        code, _, err = self.verify(old_catalog, "--state", state)
        self.assertEqual(code, 1)
        self.assertIn("result: 9", err)

    # -- release ---------------------------------------------------------------------------------

    @classmethod
    def notes_file(cls):
        path = os.path.join(cls.dir, "notes.txt")
        with open(path, "wb") as f:
            f.write(NOTES)
        return path

    def release_arguments(self, **changes):
        """release's options (without --out); a change replaces one, None leaves it out."""
        options = {
            "secret": self.secret, "policy": self.policy_path, "installer": self.installer,
            "prefix": PREFIX, "release-id": "r-0.1.241", "version": "0.1.241", "build": "241",
            "notes-file": self.notes_file(),
        }
        options.update(changes)
        paths = ("secret", "policy", "installer", "notes-file")
        arguments = []
        for name, value in options.items():
            if value is not None:
                arguments += ["--" + name, Tool.path(value) if name in paths else str(value)]
        return arguments

    def release(self, out_path, **changes):
        return Tool.run("release", *self.release_arguments(**changes),
                        "--out", Tool.path(out_path))

    def library_verify(self, catalog, policy_path, state_name):
        """The trust library's own verdict at the current time, through its C interface."""
        return Tool.run_program(ARGS.library_verify, Tool.path(catalog), Tool.path(policy_path),
                                Tool.state_directory(self.dir, state_name),
                                str(int(time.time())))

    @staticmethod
    def read_catalog(path):
        """The envelope, the payload's exact bytes and the payload as a dict."""
        with open(path, "rb") as f:
            envelope = json.loads(f.read())
        payload_bytes = base64.b64decode(envelope["payload"], validate=True)
        return envelope, payload_bytes, json.loads(payload_bytes)

    def test_release_writes_a_catalog_that_verifies_with_its_defaults(self):
        """No --sequence, --issued-at or --expires-at: the current time, and seven days on. The
        lane comes from the policy (a staging one here), the product is the system's own."""
        policy_path = self.write_json("release-staging-policy.json",
                                      dict(self.policy, environment="staging"))
        out_path = os.path.join(self.dir, "release-defaults.catalog")
        before = int(time.time())
        code, out, err = self.release(out_path, policy=policy_path)
        after = int(time.time()) + 1
        self.assertEqual(code, 0, err)
        envelope, payload_bytes, payload = self.read_catalog(out_path)
        self.assertEqual(list(envelope), ["schema", "payload", "signature"])
        self.assertEqual(list(payload), list(base_payload()), "the 17 fields, in field order")
        digest = hashlib.sha256(INSTALLER_BYTES).hexdigest()
        expected = {
            "schema": 1, "product": "varnoki-orvo", "environment": "staging",
            "channel": "stable", "platform": "windows", "architecture": "x86_64",
            "release_id": "r-0.1.241", "version": "0.1.241", "build": "241",
            "url": PREFIX + digest + "/" + INSTALLER_NAME, "size": len(INSTALLER_BYTES),
            "sha256": digest, "notes": NOTES.decode("utf-8"),
        }
        self.assertEqual({k: payload[k] for k in expected}, expected)
        self.assertTrue(before <= payload["sequence"] <= after, payload["sequence"])
        self.assertTrue(before <= payload["issued_at"] <= after, payload["issued_at"])
        self.assertEqual(payload["expires_at"], payload["issued_at"] + SEVEN_DAYS)
        self.assertRegex(out, r"payload sha256\s+" + hashlib.sha256(payload_bytes).hexdigest())
        key = ed25519_key(self.public_array, "the signatures are checked by verify only")
        if key:  # each verify raises when the signature does not verify
            key.verify(base64.b64decode(envelope["signature"], validate=True),
                       CONTEXT + payload_bytes)
            key.verify(base64.b64decode(payload["ed_signature"], validate=True), INSTALLER_BYTES)

        code, out, err = Tool.run("verify", "--catalog", Tool.path(out_path),
                                  "--policy", Tool.path(policy_path))
        self.assertEqual(code, 0, err)
        self.assertIn("result: 0 (verified)", out)
        shown = fields(out)
        for key in ("release_id", "version", "build", "sequence", "url", "sha256",
                    "ed_signature"):
            self.assertEqual(shown[key], str(payload[key]), key)
        self.assertEqual(shown["lane"], "staging/stable/windows/x86_64")
        code, out, err = self.library_verify(out_path, policy_path, "state-release-library")
        self.assertEqual(code, 0, out + err)
        shown = fields(out)
        self.assertEqual(shown["result"], "0")
        for key in ("release_id", "version", "build", "url", "size", "sha256", "ed_signature"):
            self.assertEqual(shown[key], str(payload[key]), key)

        # A production build refuses the staging catalog.
        code, _, err = Tool.run("verify", "--catalog", Tool.path(out_path),
                                "--policy", Tool.path(self.policy_path))
        self.assertEqual(code, 1)
        self.assertIn("result: 5 (identity_mismatch)", err)
        code, out, _ = self.library_verify(out_path, self.policy_path, "state-release-production")
        self.assertEqual(code, 1)
        self.assertEqual(fields(out)["result"], "5")

    def test_release_sequence_rises_above_the_catalog_it_replaces(self):
        out_path = os.path.join(self.dir, "release-sequence.catalog")
        code, _, err = self.release(out_path, sequence=1000)
        self.assertEqual(code, 0, err)
        code, _, err = self.release(out_path)  # the default, the current time, is above 1000
        self.assertEqual(code, 0, err)
        self.assertGreater(self.read_catalog(out_path)[2]["sequence"], 1000)
        rows = [
            # (--sequence relative to the catalog at --out, accepted); None: the default, with
            # the catalog at --out put ahead of the clock first.
            ("equal", 0, False),
            ("lower", -1, False),
            ("one above", 1, True),
            ("default behind the catalog's", None, False),
        ]
        for name, offset, accepted in rows:
            with self.subTest(sequence=name):
                if offset is None:
                    code, _, err = self.release(out_path, sequence=int(time.time()) + 10**6)
                    self.assertEqual(code, 0, err)
                with open(out_path, "rb") as f:
                    before = f.read()
                previous = self.read_catalog(out_path)[2]["sequence"]
                sequence = None if offset is None else previous + offset
                code, _, err = self.release(out_path, sequence=sequence)
                with open(out_path, "rb") as f:
                    after = f.read()
                if accepted:
                    self.assertEqual(code, 0, err)
                    self.assertEqual(self.read_catalog(out_path)[2]["sequence"], sequence)
                    code, _, err = Tool.run("verify", "--catalog", Tool.path(out_path),
                                            "--policy", Tool.path(self.policy_path))
                    self.assertEqual(code, 0, err)
                else:
                    self.assertEqual(code, 1, err)
                    self.assertIn('field "sequence"', err)
                    self.assertIn("is not above the sequence of the catalog at --out", err)
                    self.assertIn("(%d, release r-0.1.241)" % previous, err)
                    self.assertEqual(after, before, "the catalog at --out is left as it was")
                self.assertFalse(os.path.exists(out_path + ".partial"))

    def test_re_signing_a_release_before_it_expires(self):
        """The catalog of the same release, signed again with a later sequence, is accepted by
        an installation that took the first one; a different installer under the same release id
        is not."""
        state = Tool.state_directory(self.dir, "state-re-signing")
        out_path = os.path.join(self.dir, "re-signing.catalog")
        changed = os.path.join(self.dir, "changed", INSTALLER_NAME)
        os.makedirs(os.path.dirname(changed))
        with open(changed, "wb") as f:
            f.write(INSTALLER_BYTES + b"\x00")
        rows = [
            # (what is signed, installer, --sequence, verify's result at the installation)
            ("first signing", self.installer, 10, "result: 0 (verified)"),
            ("signed again", self.installer, 11, "result: 0 (verified)"),
            ("another installer, same release id", changed, 12, "result: 8 (rollback_rejected)"),
        ]
        for name, installer, sequence, result in rows:
            with self.subTest(release=name):
                code, _, err = self.release(out_path, installer=installer, sequence=sequence)
                self.assertEqual(code, 0, err)
                code, out, err = Tool.run("verify", "--catalog", Tool.path(out_path), "--policy",
                                          Tool.path(self.policy_path), "--state", state)
                self.assertIn(result, out + err)
                self.assertEqual(code, 0 if result.endswith("(verified)") else 1)

    def test_release_refuses_what_sign_refuses_naming_the_field(self):
        now = int(time.time())
        crlf_notes = os.path.join(self.dir, "notes-crlf.txt")
        with open(crlf_notes, "wb") as f:
            f.write(b"Fixes crashes.\r\n")
        long_notes = os.path.join(self.dir, "notes-long.txt")
        with open(long_notes, "wb") as f:
            f.write(b"n" * 16385)
        cases = [
            # (option changes, error, field)
            ({"release-id": "r/1"}, "invalid_payload", "release_id"),
            ({"version": "v0.1.241"}, "invalid_payload", "version"),
            ({"build": "0241"}, "invalid_payload", "build"),
            ({"notes-file": crlf_notes}, "invalid_payload", "notes"),
            ({"notes-file": long_notes}, "invalid_payload", "notes"),
            ({"sequence": 0}, "invalid_payload", "sequence"),
            ({"sequence": 2**53}, "invalid_payload", "sequence"),
            ({"prefix": "https://elsewhere.example.test/"}, "invalid_artifact_url", "url"),
            ({"issued-at": now + 3600}, "catalog_expired", "issued_at"),
            ({"issued-at": now - 60, "expires-at": now - 60 + SEVEN_DAYS + 1}, "catalog_expired",
             "expires_at"),
            ({"issued-at": now - SEVEN_DAYS - 60}, "catalog_expired", "expires_at"),
            ({"version": "0.1.240"}, "version_not_newer", "version"),
            ({"build": "240"}, "version_not_newer", "build"),
        ]
        out_path = os.path.join(self.dir, "release-refused.catalog")
        code, _, err = self.release(out_path, sequence=1)
        self.assertEqual(code, 0, err)
        with open(out_path, "rb") as f:
            published = f.read()
        for change, error, field in cases:
            with self.subTest(field=field, change=change):
                code, _, err = self.release(out_path, **change)
                self.assertEqual(code, 1, err)
                self.assertIn("(" + error + ")", err)
                self.assertIn('field "%s"' % field, err)
                with open(out_path, "rb") as f:
                    self.assertEqual(f.read(), published, "the catalog at --out is unchanged")
                self.assertFalse(os.path.exists(out_path + ".partial"))

    def test_release_refusals_leave_the_output_as_it_was(self):
        """A wrong key, installer name, prefix, or an --out that is not a catalog: refused
        before anything is written, whether --out exists or not."""
        other, _ = self.new_key("release-other.secret")
        renamed = os.path.join(self.dir, "OrvoSetup.zip")
        with open(renamed, "wb") as f:
            f.write(INSTALLER_BYTES)
        not_a_catalog = os.path.join(self.dir, "release-not-a-catalog.json")
        with open(not_a_catalog, "wb") as f:
            f.write(json.dumps(self.payload).encode())
        cases = [
            # (name, option changes, --out, message)
            ("other key", {"secret": other}, None, "does not belong to the policy's public_key"),
            ("installer name", {"installer": renamed}, None, 'must end with ".exe"'),
            ("prefix", {"prefix": "http://artifacts.example.test/"}, None,
             "is not an artifact prefix the library accepts"),
            ("out is not a catalog", {}, not_a_catalog, "is not a catalog envelope"),
            ("out is the installer", {}, self.installer, "is not a catalog envelope"),
        ]
        existing = os.path.join(self.dir, "release-kept.catalog")
        code, _, err = self.release(existing, sequence=1)
        self.assertEqual(code, 0, err)
        for name, change, out_path, message in cases:
            targets = [out_path] if out_path else [
                existing, os.path.join(self.dir, "release-never.catalog")]
            for target in targets:
                with self.subTest(refusal=name, out=os.path.basename(target)):
                    before = None
                    if os.path.exists(target):
                        with open(target, "rb") as f:
                            before = f.read()
                    code, _, err = self.release(target, **change)
                    self.assertEqual(code, 1, err)
                    self.assertIn(message, err)
                    if before is None:
                        self.assertFalse(os.path.exists(target))
                    else:
                        with open(target, "rb") as f:
                            self.assertEqual(f.read(), before)
                    self.assertFalse(os.path.exists(target + ".partial"))

    # -- staged roll-out ------------------------------------------------------------------------

    def test_release_writes_the_rollout_permille_only_for_a_partial_roll_out(self):
        rows = [
            # (--rollout-permille, exit status, the payload's field afterwards; None: absent)
            (None, 0, None),
            ("1000", 0, None),
            ("0", 0, 0),
            ("1", 0, 1),
            ("250", 0, 250),
            ("999", 0, 999),
            ("1001", 2, None),
            ("4294967296", 2, None),
            ("-1", 2, None),
            ("5e2", 2, None),
            ("abc", 2, None),
        ]
        for permille, status, field in rows:
            with self.subTest(permille=permille):
                out_path = os.path.join(self.dir, "rollout-%s.catalog" % permille)
                code, out, err = self.release(out_path, sequence=1,
                                              **{"rollout-permille": permille})
                self.assertEqual(code, status, err)
                if status != 0:
                    self.assertIn("--rollout-permille", err)
                    self.assertFalse(os.path.exists(out_path))
                    continue
                _, _, payload = self.read_catalog(out_path)
                if field is None:
                    self.assertEqual(list(payload), list(base_payload()), "the 17 fields only")
                    self.assertIn("rollout         1000 of 1000 (everyone)", out)
                else:
                    self.assertEqual(list(payload), list(base_payload()) + ["rollout_permille"])
                    self.assertEqual(payload["rollout_permille"], field)
                    self.assertIn("rollout         %d of 1000" % field, out)

    def test_sign_and_artifact_accept_the_field_and_sign_names_it_in_a_refusal(self):
        rows = [
            # (value of "rollout_permille", sign's exit status, text of the refusal)
            (0, 0, None),
            (500, 0, None),
            (1000, 0, None),
            (1001, 1, 'field "rollout_permille"'),
            ("500", 1, 'key "rollout_permille" must be a plain unsigned decimal integer'),
            (-1, 1, 'key "rollout_permille"'),
            (2**32, 1, 'key "rollout_permille" must fit in 32 bits'),
        ]
        for value, status, refusal in rows:
            with self.subTest(value=value):
                payload = dict(self.payload, rollout_permille=value)
                code, out, err, _ = self.sign(payload, "rollout-sign-%s" % value)
                self.assertEqual(code, status, err)
                if refusal:
                    self.assertIn(refusal, err)
        # artifact keeps the field of the payload it fills in.
        template = self.write_json("rollout-template.json",
                                   dict(base_payload(), rollout_permille=300))
        filled = os.path.join(self.dir, "rollout-filled.json")
        code, _, err = Tool.run(
            "artifact", "--secret", Tool.path(self.secret), "--file", Tool.path(self.installer),
            "--payload", Tool.path(template), "--prefix", PREFIX, "--out", Tool.path(filled))
        self.assertEqual(code, 0, err)
        with open(filled, "rb") as f:
            self.assertEqual(json.loads(f.read())["rollout_permille"], 300)

    def test_a_halt_through_release_from_sticks_and_a_later_catalog_resumes(self):
        """The same release re-signed with --from keeps its 13 fingerprinted fields, so an
        installation that records the halt refuses the wider catalog replayed."""
        state = Tool.state_directory(self.dir, "state-halt")
        fingerprinted = ("product", "environment", "channel", "platform", "architecture",
                         "release_id", "version", "build", "url", "size", "sha256",
                         "ed_signature", "notes")
        wide = os.path.join(self.dir, "halt-wide.catalog")
        code, _, err = self.release(wide, sequence=100)
        self.assertEqual(code, 0, err)
        _, _, wide_payload = self.read_catalog(wide)
        base = ["release", "--secret", Tool.path(self.secret), "--policy",
                Tool.path(self.policy_path)]
        steps = [
            # (step, catalog, --from, --sequence, --rollout-permille, permille written,
            #  verify's result at the installation)
            ("published to everyone", wide, None, None, None, None, "result: 0 (verified)"),
            ("halted", "halt-halted.catalog", wide, 101, "0", 0, "result: 6 (not_in_rollout)"),
            ("the wider catalog replayed", wide, None, None, None, None,
             "result: 8 (rollback_rejected)"),
            ("re-signed from the halt, its permille kept", "halt-kept.catalog",
             "halt-halted.catalog", 102, None, 0, "result: 6 (not_in_rollout)"),
            ("resumed to everyone", "halt-resumed.catalog", "halt-kept.catalog", 103, "1000",
             None, "result: 0 (verified)"),
        ]
        for name, catalog, source, sequence, permille, written, result in steps:
            with self.subTest(step=name):
                catalog = os.path.join(self.dir, catalog)
                if source:
                    arguments = base + ["--from", Tool.path(os.path.join(self.dir, source)),
                                        "--sequence", str(sequence)]
                    if permille is not None:
                        arguments += ["--rollout-permille", permille]
                    code, _, err = Tool.run(*arguments, "--out", Tool.path(catalog))
                    self.assertEqual(code, 0, err)
                    _, _, payload = self.read_catalog(catalog)
                    for key in fingerprinted:
                        self.assertEqual(payload[key], wide_payload[key], key)
                    self.assertEqual(payload["sequence"], sequence)
                    self.assertEqual(payload.get("rollout_permille"), written)
                code, out, err = Tool.run("verify", "--catalog", Tool.path(catalog), "--policy",
                                          Tool.path(self.policy_path), "--state", state)
                self.assertIn(result, out + err)
                self.assertEqual(code, 0 if result.endswith("(verified)") else 1)
                if written == 0:
                    self.assertIn("rollout         0 of 1000 (halted: no installation)", out)
        code, out, err = Tool.run("state", "--dir", state)
        self.assertEqual(code, 0, err)
        self.assertEqual(fields(out)["sequence"], "103")
        # At 0 and 1000 the seed is never made.
        self.assertIn("rollout seed     absent", out)

        # --from keeps the release's facts: giving one of them is a command-line error.
        code, _, err = Tool.run(*base, "--from", Tool.path(wide), "--build", "242",
                                "--out", Tool.path(os.path.join(self.dir, "halt-never.catalog")))
        self.assertEqual(code, 2, err)
        self.assertIn("--build cannot be combined with --from", err)

    def test_verify_and_state_show_where_an_installation_stands_in_a_roll_out(self):
        state = Tool.state_directory(self.dir, "state-partial")
        catalog = os.path.join(self.dir, "partial.catalog")
        code, _, err = self.release(catalog, sequence=200, **{"rollout-permille": "500"})
        self.assertEqual(code, 0, err)
        code, out, err = Tool.run("verify", "--catalog", Tool.path(catalog), "--policy",
                                  Tool.path(self.policy_path), "--state", state)
        verdict = out + err
        code, shown, err = Tool.run("state", "--dir", state, "--release-id", "r-0.1.241")
        self.assertEqual(code, 0, err)
        seed = fields(shown)["rollout"]  # "seed <hex>": the first "rollout" line
        self.assertRegex(shown, r"rollout seed     [0-9a-f]{64}\n")
        seed_hex = shown.split("rollout seed     ", 1)[1][:64]
        # The bucket computed here, independently of the tool.
        bucket = int.from_bytes(
            hashlib.sha256(bytes.fromhex(seed_hex) + b"r-0.1.241").digest()[:8], "big") % 1000
        self.assertIn("rollout bucket   %d for r-0.1.241" % bucket, shown, seed)
        if bucket < 500:
            self.assertIn("result: 0 (verified)", verdict)
            self.assertIn("500 of 1000; this installation is in, bucket %d" % bucket, verdict)
        else:
            self.assertIn("result: 6 (not_in_rollout)", verdict)
            self.assertIn("500 of 1000; this installation is not in, bucket %d" % bucket,
                          verdict)
        # Without --state the temporary directory stands for no installation.
        code, out, err = Tool.run("verify", "--catalog", Tool.path(catalog), "--policy",
                                  Tool.path(self.policy_path))
        self.assertIn("a fresh temporary state directory stands for no real installation", out)
        if ARGS.runner:
            return  # the directory below is made from the host, where the native run has it
        # A seed that is not a regular file ends the decision itself with 9, after the state's
        # update: the line says so instead of blaming an earlier step.
        state = Tool.state_directory(self.dir, "state-seed-directory")
        os.makedirs(os.path.join(state, "rollout_seed"))
        code, out, err = Tool.run("verify", "--catalog", Tool.path(catalog), "--policy",
                                  Tool.path(self.policy_path), "--state", state)
        self.assertEqual(code, 1, out + err)
        self.assertIn("result: 9 (invalid_state)", out + err)
        self.assertIn("500 of 1000 (not decided: the installation's \"rollout_seed\" is not a "
                      "regular file", out)
        self.assertTrue(os.path.isdir(os.path.join(state, "rollout_seed")))
        code, shown, err = Tool.run("state", "--dir", state)
        self.assertEqual(code, 0, err)
        self.assertEqual(fields(shown)["sequence"], "200")
        self.assertIn("rollout seed     present but unusable (invalid_state", shown)

    def test_sign_refuses_a_key_that_does_not_belong_to_the_policy(self):
        other, _ = self.new_key("other.secret")
        payload_path = self.write_json("other-key.json", self.payload)
        out_path = os.path.join(self.dir, "other-key.catalog")
        code, _, err = Tool.run(
            "sign", "--secret", Tool.path(other), "--policy", Tool.path(self.policy_path),
            "--payload", Tool.path(payload_path), "--now", str(NOW), "--out", Tool.path(out_path))
        self.assertEqual(code, 1)
        self.assertIn("does not belong to the policy's public_key", err)
        self.assertFalse(os.path.exists(out_path))

    @unittest.skipIf(os.name != "posix", "POSIX file modes")
    def test_sign_refuses_a_key_file_others_can_read(self):
        if ARGS.runner:
            self.skipTest("the Windows build does not read POSIX modes (Wine maps no ACLs)")
        exposed = os.path.join(self.dir, "exposed.secret")
        with open(exposed, "wb") as f:
            f.write(self.secret_text)
        for mode in (0o644, 0o640, 0o604, 0o620):
            with self.subTest(mode=oct(mode)):
                os.chmod(exposed, mode)
                payload_path = self.write_json("exposed.json", self.payload)
                out_path = os.path.join(self.dir, "exposed.catalog")
                code, _, err = Tool.run(
                    "sign", "--secret", exposed, "--policy", self.policy_path,
                    "--payload", payload_path, "--now", str(NOW), "--out", out_path)
                self.assertEqual(code, 1)
                self.assertIn("refusing secret key file", err)
                self.assertIn("%04o" % mode, err)
                self.assertFalse(os.path.exists(out_path))
        os.chmod(exposed, 0o600)
        code, _, err, _ = self.sign(self.payload, "owner-only-copy")
        self.assertEqual(code, 0, err)

    def test_command_line_errors_exit_two(self):
        for arguments in (["sign"], ["keygen"], ["keygen", "--secret"], ["nonsense"],
                          ["verify", "--catalog", "x", "--policy", "y", "--bogus", "z"],
                          ["release", "--secret", "x"],
                          ["release", *self.release_arguments(sequence="12x"),
                           "--out", "never.catalog"]):
            with self.subTest(arguments=arguments):
                code, _, err = Tool.run(*arguments)
                self.assertEqual(code, 2, err)
                self.assertTrue(err.strip())
        for command in ("keygen", "artifact", "sign", "release", "verify", "state"):
            with self.subTest(help=command):
                code, out, _ = Tool.run(command, "--help")
                self.assertEqual(code, 0)
                self.assertIn("usage: orvo-catalog " + command, out)

    # -- how every output is written, and how every refusal reads ---------------------------------

    def fresh_folder(self, name):
        folder = os.path.join(self.dir, name)
        os.makedirs(folder)
        return folder

    def folder_with_installer(self, name):
        """A fresh folder holding only a copy of the installer, GameSetup.exe."""
        folder = self.fresh_folder(name)
        installer = os.path.join(folder, "GameSetup.exe")
        with open(installer, "wb") as f:
            f.write(INSTALLER_BYTES)
        return folder, installer

    def writing_commands(self, out_path, sequence=None):
        """Each command that writes a file, as (name, arguments) writing `out_path`."""
        payload_path = self.write_json("writer-payload.json", self.payload)
        return [
            ("release", ["release", *self.release_arguments(sequence=sequence), "--out",
                         Tool.path(out_path)]),
            ("sign", ["sign", "--secret", Tool.path(self.secret), "--policy",
                      Tool.path(self.policy_path), "--payload", Tool.path(payload_path),
                      "--now", str(NOW), "--out", Tool.path(out_path)]),
            ("artifact", ["artifact", "--secret", Tool.path(self.secret), "--file",
                          Tool.path(self.installer), "--payload", Tool.path(payload_path),
                          "--prefix", PREFIX, "--out", Tool.path(out_path)]),
        ]

    def check_written(self, command, out_path):
        """The file a command wrote is a regular file of what that command writes."""
        self.assertTrue(os.path.isfile(out_path) and not os.path.islink(out_path))
        if command == "artifact":
            with open(out_path, "rb") as f:
                self.assertEqual(json.loads(f.read())["sha256"], self.payload["sha256"])
        else:
            self.assertEqual(self.read_catalog(out_path)[2]["release_id"], "r-0.1.241")

    def test_a_link_planted_at_the_old_temporary_name_is_never_followed(self):
        folder = self.fresh_folder("planted-link")
        victim = os.path.join(folder, "victim.bin")
        victim_bytes = b"the publisher's other file\n"
        for command, arguments in self.writing_commands(os.path.join(folder, "out.json")):
            with self.subTest(command=command):
                out_path = os.path.join(folder, command + ".out")
                arguments[-1] = Tool.path(out_path)
                with open(victim, "wb") as f:
                    f.write(victim_bytes)
                os.symlink(victim, out_path + ".partial")
                code, _, err = Tool.run(*arguments)
                self.assertEqual(code, 0, err)
                with open(victim, "rb") as f:
                    self.assertEqual(f.read(), victim_bytes, "the link's target is untouched")
                self.check_written(command, out_path)
                self.assertEqual(os.readlink(out_path + ".partial"), victim)

    def test_concurrent_releases_to_one_out_leave_one_whole_catalog(self):
        folder = self.fresh_folder("concurrent")
        out_path = os.path.join(folder, "catalog.json")
        runs = 6
        for round_index in range(3):
            with self.subTest(round=round_index):
                sequences = [1000 * (round_index + 1) + i for i in range(runs)]
                processes = [Tool.start("release", *self.release_arguments(sequence=sequence),
                                        "--out", Tool.path(out_path)) for sequence in sequences]
                results = [Tool.finish(process) for process in processes]
                accepted = [sequence for sequence, (code, _, _) in zip(sequences, results)
                            if code == 0]
                for code, _, err in results:
                    # A run that starts after a higher sequence is in place refuses its own (and
                    # on Windows one may find the catalog busy while another replaces it): a
                    # refusal, never a broken output.
                    self.assertTrue(code == 0 or err.endswith("; nothing was written\n"), err)
                self.assertTrue(accepted)
                self.assertEqual(os.listdir(folder), ["catalog.json"], "no temporary is left")
                self.assertIn(self.read_catalog(out_path)[2]["sequence"], accepted)
                code, out, err = Tool.run("verify", "--catalog", Tool.path(out_path),
                                          "--policy", Tool.path(self.policy_path))
                self.assertEqual(code, 0, err)

    @unittest.skipIf(os.name != "posix", "a file-size limit (RLIMIT_FSIZE)")
    def test_a_failed_write_leaves_the_old_target_byte_for_byte(self):
        if ARGS.runner:
            self.skipTest("the file-size limit is set for the native tool's own process")
        import resource
        import signal

        def limited(size):
            def apply():
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write then fails with EFBIG
                resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
            return apply

        folder = self.fresh_folder("write-failure")
        commands = zip(self.writing_commands("first", sequence=10),
                       self.writing_commands("second", sequence=11))
        for (command, first), (_, second) in commands:
            with self.subTest(command=command):
                out_path = os.path.join(folder, command + ".out")
                first[-1] = second[-1] = out_path
                code, _, err = Tool.run(*first)  # a real output first
                self.assertEqual(code, 0, err)
                with open(out_path, "rb") as f:
                    old_bytes = f.read()
                code, _, err = Tool.run_program(ARGS.tool, *second, preexec_fn=limited(256))
                self.assertEqual(code, 1, err)
                self.assertEqual(
                    err, 'orvo-catalog %s: --out "%s" cannot be written (File too large); the '
                    "temporary file was removed; nothing was written\n" % (command, out_path))
                with open(out_path, "rb") as f:
                    self.assertEqual(f.read(), old_bytes)
                self.assertFalse([n for n in os.listdir(folder) if not n.endswith(".out")])
        with self.subTest(command="keygen"):
            key_path = os.path.join(folder, "limited.secret")
            code, _, err = Tool.run_program(ARGS.tool, "keygen", "--secret", key_path,
                                            preexec_fn=limited(32))
            self.assertEqual(code, 1, err)
            self.assertEqual(
                err, 'orvo-catalog keygen: --secret "%s" cannot be written (File too large); the '
                "temporary file was removed; nothing was written\n" % key_path)
            self.assertFalse(os.path.lexists(key_path))
            self.assertFalse([n for n in os.listdir(folder) if n.endswith(".tmp")])

    def test_keygen_refuses_every_existing_name(self):
        folder, victim = self.folder_with_installer("keygen-existing")
        rows = [
            # (what is at the name, how to make it)
            ("a secret key", lambda path: self.new_key(os.path.relpath(path, self.dir))),
            ("an installer", lambda path: os.link(victim, path)),
            ("a link to the installer", lambda path: os.symlink(victim, path)),
            ("a dangling link", lambda path: os.symlink(os.path.join(folder, "none"), path)),
        ]
        for index, (what, make) in enumerate(rows):
            with self.subTest(existing=what):
                if ARGS.runner and "link" in what:
                    self.skipTest("Wine shows a link to a file as that file")
                path = os.path.join(folder, "key-%d.secret" % index)
                make(path)
                before = None
                if os.path.exists(path):
                    with open(path, "rb") as f:
                        before = f.read()
                code, out, err = Tool.run("keygen", "--secret", Tool.path(path))
                self.assertEqual(code, 1, out + err)
                self.assertEqual(err, keygen_refusal(Tool.path(path)))
                if before is not None:
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), before)
                with open(victim, "rb") as f:
                    self.assertEqual(f.read(), INSTALLER_BYTES)
                self.assertFalse([n for n in os.listdir(folder) if n.endswith(".tmp")])

    def test_refusals_name_the_option_and_say_nothing_was_written(self):
        folder, installer_copy = self.folder_with_installer("refusals")
        long_key = os.path.join(folder, "long.secret")
        short_key = os.path.join(folder, "short.secret")
        for path, text in ((long_key, self.secret_text.strip() + b"00\n"),
                           (short_key, b"not a key\n")):
            with open(path, "wb") as f:
                f.write(text)
            os.chmod(path, 0o600)
        payload_path = self.write_json("refusal-payload.json", self.payload)
        out_path = os.path.join(folder, "never.catalog")

        def sign(secret, out):
            return ["sign", "--secret", Tool.path(secret), "--policy",
                    Tool.path(self.policy_path), "--payload", Tool.path(payload_path),
                    "--now", str(NOW), "--out", Tool.path(out)]

        empty = os.path.join(self.dir, "refusals-empty", "Empty.exe")
        os.makedirs(os.path.dirname(empty))
        open(empty, "wb").close()
        other, other_public = self.new_key("refusals-other.secret")
        installer = Tool.path(installer_copy)
        not_a_catalog = ("--out \"%s\" is not a catalog envelope the library reads; a file at "
                         "--out is only ever replaced by a catalog; nothing was written\n")
        key_form = ("is not a secret key file: it must hold exactly 64 hexadecimal digits and a "
                    "line feed, as `orvo-catalog keygen --secret <file>` writes one; nothing was "
                    "written\n")
        rows = [
            # (name, arguments, exit status, the whole of stderr)
            ("sign over an installer", sign(self.secret, installer_copy), 1,
             "orvo-catalog sign: " + not_a_catalog % installer),
            ("release over an installer",
             ["release", *self.release_arguments(), "--out", installer], 1,
             "orvo-catalog release: " + not_a_catalog % installer),
            ("artifact over an installer",
             ["artifact", "--secret", Tool.path(self.secret), "--file", Tool.path(self.installer),
              "--payload", Tool.path(payload_path), "--prefix", PREFIX, "--out", installer], 1,
             "orvo-catalog artifact: --out \"%s\" is not a payload document the library reads; a "
             "file at --out is only ever replaced by a payload; nothing was written\n" % installer),
            ("keygen over an installer", ["keygen", "--secret", installer], 1,
             keygen_refusal(installer)),
            ("a key file one byte pair too long", sign(long_key, out_path), 1,
             "orvo-catalog sign: --secret \"%s\" %s" % (Tool.path(long_key), key_form)),
            ("a key file of other text", sign(short_key, out_path), 1,
             "orvo-catalog sign: --secret \"%s\" %s" % (Tool.path(short_key), key_form)),
            ("an empty installer for release",
             ["release", *self.release_arguments(installer=empty), "--out", Tool.path(out_path)],
             1, "orvo-catalog release: --installer \"%s\" is empty; nothing was written\n"
             % Tool.path(empty)),
            ("an empty installer for artifact",
             ["artifact", "--secret", Tool.path(self.secret), "--file", Tool.path(empty),
              "--payload", Tool.path(payload_path), "--prefix", PREFIX, "--out",
              Tool.path(out_path)], 1,
             "orvo-catalog artifact: --file \"%s\" is empty; nothing was written\n"
             % Tool.path(empty)),
            ("a key of another policy", sign(other, out_path), 1,
             "orvo-catalog sign: the secret key of --secret does not belong to the policy's "
             "public_key (--policy); its public key is %s, key id %s; the policy names %s, key "
             "id %s; nothing was written\n"
             % (bytes(other_public).hex(), hashlib.sha256(bytes(other_public)).hexdigest(),
                self.public_hex, self.key_id)),
            ("state of a file", ["state", "--dir", installer], 1,
             "orvo-catalog state: --dir \"%s\" is not a directory\n" % installer),
            ("a relative state directory",
             ["verify", "--catalog", installer, "--policy", Tool.path(self.policy_path),
              "--state", "relative-state"], 2,
             "orvo-catalog verify: --state \"relative-state\" is not an absolute path: a trust "
             "state lives in one absolute directory, as the update helper keeps it; nothing was "
             "verified\n(orvo-catalog verify --help shows the options)\n"),
        ]
        for name, arguments, status, message in rows:
            with self.subTest(refusal=name):
                code, _, err = Tool.run(*arguments)
                self.assertEqual(code, status, err)
                self.assertEqual(err, message)
                with open(installer_copy, "rb") as f:
                    self.assertEqual(f.read(), INSTALLER_BYTES, "the installer is untouched")
                self.assertFalse(os.path.exists(out_path))
                self.assertEqual(sorted(os.listdir(folder)),
                                 ["GameSetup.exe", "long.secret", "short.secret"])
        self.assertFalse(os.path.exists(os.path.join(os.getcwd(), "relative-state")))

    def test_verify_names_the_policys_keys_when_another_key_signed(self):
        other_secret, other_public = self.new_key("verify-other.secret")
        other_policy = self.write_json("verify-other-policy.json",
                                       dict(self.policy, public_key=other_public))
        code, _, err, foreign = self.sign(self.payload, "verify-foreign", secret=other_secret,
                                          policy_path=other_policy)
        self.assertEqual(code, 0, err)
        _, _, _, own = self.sign(self.payload, "verify-own")
        retired = hashlib.sha256(b"an earlier key").hexdigest()
        retiring = self.write_json("verify-retiring-policy.json",
                                   dict(self.policy, retired_key_ids=[retired]))
        names = "the policy names %s, key id %s" % (self.public_hex, self.key_id)
        another = ("the catalog's signature verifies under no key this policy can check: it was "
                   "signed with another key than the policy's public_key\n")
        rows = [
            # (name, catalog, policy, exit status, the whole of stderr)
            ("another key", foreign, self.policy_path, 1,
             "result: 4 (invalid_signature)\n" + names + "\n" + another),
            ("another key, a policy retiring one", foreign, retiring, 1,
             "result: 4 (invalid_signature)\n" + names + " and retires key id " + retired +
             "\n" + another),
            ("the policy's own key", own, self.policy_path, 0, ""),
        ]
        for name, catalog, policy, status, message in rows:
            with self.subTest(catalog=name):
                code, out, err = Tool.run("verify", "--catalog", Tool.path(catalog), "--policy",
                                          Tool.path(policy), "--now", str(NOW))
                self.assertEqual(code, status, out + err)
                self.assertEqual(err, message)

    def test_version_times_with_dates_and_the_product_word_in_help(self):
        for flag in ("--version", "-V"):
            with self.subTest(flag=flag):
                code, out, err = Tool.run(flag)
                self.assertEqual(code, 0, err)
                self.assertEqual(out, "orvo-catalog %s\n" % ARGS.project_version)

        def shown(seconds):
            date = datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)
            return "%d (%s UTC)" % (seconds, date.strftime("%Y-%m-%d %H:%M:%S"))

        issued, expires = self.payload["issued_at"], self.payload["expires_at"]
        later = NOW + 86400
        rows = [
            # (name, payload change, --now, the field's line)
            ("expired", {}, later, 'field "expires_at": has passed (it is %s, now is %s)'
             % (shown(expires), shown(later))),
            ("issued in the future", {"issued_at": NOW + 301}, NOW,
             'field "issued_at": lies more than 300 seconds after now (it is %s, now is %s)'
             % (shown(NOW + 301), shown(NOW))),
            ("valid too long", {"expires_at": issued + SEVEN_DAYS + 1}, NOW,
             'field "expires_at": must be after issued_at by at most 604800 seconds (it is %s, '
             "issued_at is %s)" % (shown(issued + SEVEN_DAYS + 1), shown(issued))),
        ]
        for index, (name, change, now, line) in enumerate(rows):
            with self.subTest(time=name):
                payload_path = self.write_json("dated-%d.json" % index,
                                               dict(self.payload, **change))
                code, _, err = Tool.run(
                    "sign", "--secret", Tool.path(self.secret), "--policy",
                    Tool.path(self.policy_path), "--payload", Tool.path(payload_path),
                    "--now", str(now), "--out", Tool.path(payload_path + ".catalog"))
                self.assertEqual(code, 1, err)
                self.assertIn("\n  " + line + "\n", err)

        code, out, err = Tool.run("release", "--help")
        self.assertEqual(code, 0, err)
        self.assertIn('  product       "varnoki-orvo", the system\'s product identifier', out)

    def test_sign_refuses_notes_no_appcast_can_carry_naming_the_field(self):
        rows = [
            # (name, notes, accepted)
            ("U+FFFF", "Fixes \uffff", False),
            ("U+FFFE", "\ufffe Fixes", False),
            ("U+FFFD, U+FDD0, U+10FFFD", "\ufffd \ufdd0 \U0010fffd", True),
        ]
        for escaped in (False, True):
            for index, (name, notes, accepted) in enumerate(rows):
                with self.subTest(notes=name, escaped=escaped):
                    payload_path = os.path.join(self.dir, "notes-%d-%d.json" % (escaped, index))
                    with open(payload_path, "w", encoding="utf-8", newline="\n") as f:
                        json.dump(dict(self.payload, notes=notes), f, ensure_ascii=escaped)
                    out_path = payload_path + ".catalog"
                    code, out, err = Tool.run(
                        "sign", "--secret", Tool.path(self.secret), "--policy",
                        Tool.path(self.policy_path), "--payload", Tool.path(payload_path),
                        "--now", str(NOW), "--out", Tool.path(out_path))
                    if accepted:
                        self.assertEqual(code, 0, err)
                        code, out, err = self.verify(out_path)
                        self.assertEqual(code, 0, err)
                        self.assertRegex(out, r"appcast\s+\d+ bytes")
                        continue
                    self.assertEqual(code, 1, err)
                    self.assertEqual(
                        err, "orvo-catalog sign: the payload would be refused by the update "
                        "helper (invalid_payload):\n  field \"notes\": must hold no control "
                        "character but tab and line feed (no carriage return), and neither "
                        "U+FFFE nor U+FFFF (no appcast can carry them)\nnothing was written\n")
                    self.assertFalse(os.path.exists(out_path))

    def test_zz_nothing_secret_in_any_output(self):
        secret_hex = self.secret_text.decode("ascii").strip()
        seed = bytes.fromhex(secret_hex)
        forms = {secret_hex, secret_hex.upper(), base64.b64encode(seed).decode(),
                 ",".join(str(b) for b in seed)}
        self.assertGreater(len(Tool.outputs), 10)
        for output in Tool.outputs:
            for form in forms:
                self.assertNotIn(form, output)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--library-verify", required=True)
    parser.add_argument("--runner")
    parser.add_argument("--project-version", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
