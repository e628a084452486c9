// artifact: fills a payload's url, size, sha256 and ed_signature from the installer file, so that
// nobody computes them by hand.
#include <iostream>
#include <optional>
#include <string>

#include "artifact_fields.h"
#include "catalog_envelope.h"
#include "commands.h"
#include "failure.h"
#include "files.h"
#include "inputs.h"
#include "options.h"
#include "output_file.h"
#include "secret_key.h"

namespace orvo::catalog {

namespace {

// The entries marked true are read below with value(), the ones marked false with get(), which
// yields an optional. An option that changes its mark needs its reading changed too.
constexpr OptionSpec kOptions[] = {{"secret", true}, {"file", true},  {"payload", true},
                                   {"prefix", true}, {"name", false}, {"out", true},
                                   {"policy", false}};

constexpr const char* kHelp =
    "usage: orvo-catalog artifact --secret <file> --file <installer> --payload <payload.json>\n"
    "                             --prefix <artifact prefix> [--name <file name>]\n"
    "                             [--policy <policy.json>] --out <payload.json>\n"
    "\n"
    "Reads the payload, and sets from the installer file:\n"
    "  url           prefix + sha256 + \"/\" + name\n"
    "  size          the file's size in bytes\n"
    "  sha256        SHA-256 of the file, lower-case hex\n"
    "  ed_signature  Base64 of the Ed25519 signature over the file's bytes with the secret key,\n"
    "                as the update framework checks it\n"
    "Every other field is kept. The result is written to --out (which may be the payload file);\n"
    "a file already at --out must be a payload document, anything else is refused.\n"
    "  --prefix  the policy's artifact_prefix (\"https://host/path/\")\n"
    "  --name    the file name in the URL (default: the installer's own name); it must end with\n"
    "            the extension of the payload's platform (.exe for windows)\n"
    "  --policy  the policy the update helper is built with: the secret key must be its\n"
    "            public_key, the key the update framework checks the installer's signature with\n"
    "            (an installer signed with any other key, a retired one included, would only\n"
    "            fail on the players' machines)\n"
    "A file that begins with the catalog signature's context line is refused, so that an\n"
    "installer signature can never double as a catalog signature.\n";

}  // namespace

// Reads and checks every input before the single write at the end, so a refusal on the way leaves
// the file at --out as it was. Failures leave as exceptions; nothing is caught here.
int run_artifact(CommandArguments arguments) {
  const Options options = Options::parse(arguments, kOptions);
  if (options.help()) {
    std::cout << kHelp;
    return kExitOk;
  }
  const SecretSeed seed = read_secret_key(utf8_path(options.value("secret")));
  // Without --policy the key is not compared with anything. With it, a mismatch ends the command
  // before the payload and the installer are read.
  if (const std::optional<std::string> policy_file = options.get("policy")) {
    require_policy_key(seed, load_policy(utf8_path(*policy_file)));
  }
  PayloadFile file = load_payload(utf8_path(options.value("payload")));
  // A reference into `file`, not a copy: fill_artifact_fields changes the loaded payload in place,
  // and the same object is written and printed below.
  trust::Payload& payload = file.payload;

  const std::filesystem::path installer_path = utf8_path(options.value("file"));
  // The initializers must keep the order in which ArtifactSource declares its members. With --file
  // build/OrvoSetup.exe and no --name, the name becomes OrvoSetup.exe. value_or evaluates its
  // argument even when --name is given, so the installer's own name is converted to UTF-8 either
  // way.
  fill_artifact_fields(payload, seed,
                       {.installer = installer_path,
                        .option = "file",
                        .prefix = options.value("prefix"),
                        .name = options.get("name").value_or(path_utf8(installer_path.filename())),
                        .name_hint = "choose one with --name"});

  const std::filesystem::path out = utf8_path(options.value("out"));
  // Must come before write_output, which is told that the output is replaceable: this check is
  // what keeps a mistyped --out from overwriting an unrelated file. The payload has already been
  // loaded by now, so --out may name the same file as --payload.
  require_payload_or_nothing_at_out(out);
  write_output(out, payload_document(payload), OutputKind::replaceable, option_label("out", out));
  // Reached only once write_output has returned, so the report never announces a payload whose
  // writing threw.
  std::cout << "payload written to \"" << options.value("out") << "\"\n"
            << "url           " << payload.url << "\n"
            << "size          " << payload.size << "\n"
            << "sha256        " << payload.sha256 << "\n"
            << "ed_signature  " << payload.ed_signature << "\n";
  return kExitOk;
}

}  // namespace orvo::catalog
