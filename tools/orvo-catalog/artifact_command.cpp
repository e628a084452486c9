// artifact: fills a payload's url, size, sha256 and ed_signature from the installer file, so that
// nobody computes them by hand.
#include <iostream>
#include <optional>
#include <string>

#include "base64.h"
#include "commands.h"
#include "crypto.h"
#include "document_writer.h"
#include "failure.h"
#include "files.h"
#include "inputs.h"
#include "options.h"
#include "rules.h"
#include "secret_key.h"
#include "trust_limits.h"

namespace orvo::catalog {

namespace {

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
    "Every other field is kept. The result is written to --out (which may be the payload file).\n"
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

int run_artifact(CommandArguments arguments) {
  const Options options = Options::parse(arguments, kOptions);
  if (options.help()) {
    std::cout << kHelp;
    return kExitOk;
  }
  const SecretSeed seed = read_secret_key(utf8_path(options.value("secret")));
  if (const std::optional<std::string> policy_file = options.get("policy")) {
    require_policy_key(seed, load_policy(utf8_path(*policy_file)));
  }
  PayloadFile file = load_payload(utf8_path(options.value("payload")));
  trust::Payload& payload = file.payload;

  const std::string& prefix = options.value("prefix");
  if (!trust::safe_prefix(prefix)) {
    throw ToolError("--prefix \"" + prefix +
                    "\" is not an artifact prefix the library accepts: \"https://\", a host of "
                    "letters, digits, '-' and '.', a path of safe names, ending in \"/\"");
  }
  const std::filesystem::path installer_path = utf8_path(options.value("file"));
  const std::string name = options.get("name").value_or(path_utf8(installer_path.filename()));
  if (!trust::safe_identifier(name) || name.starts_with('.')) {
    throw ToolError("file name \"" + name +
                    "\" must be 1 to 128 bytes of letters, digits, '-', '.', '_' and not begin "
                    "with '.' (choose one with --name)");
  }
  const std::optional<std::string_view> extension =
      trust::lane_extension(payload.platform, payload.architecture);
  if (extension && !name.ends_with(*extension)) {
    throw ToolError("file name \"" + name + "\" must end with \"" + std::string(*extension) +
                    "\" for platform \"" + payload.platform + "\"");
  }

  const Bytes installer = read_whole_file(installer_path, trust::kMaxArtifactSize, "installer");
  if (installer.empty()) {
    throw ToolError("installer \"" + options.value("file") + "\" is empty");
  }
  const std::string_view context = trust::kSignatureContext;
  if (installer.size() >= context.size() &&
      std::equal(context.begin(), context.end(), installer.begin())) {
    throw ToolError("installer \"" + options.value("file") +
                    "\" begins with the catalog signature's context line; refusing to sign it");
  }
  const std::optional<std::array<std::uint8_t, 64>> signature =
      trust::ed25519_sign(seed.bytes(), installer);
  if (!signature) {
    throw ToolError("signing the installer failed");
  }
  payload.sha256 = trust::digest(installer);
  payload.size = installer.size();
  payload.url = prefix + payload.sha256 + "/" + name;
  payload.ed_signature = trust::base64_encode(*signature);

  const std::string text = payload_json(payload);
  if (text.size() > trust::kMaxPayloadBytes) {
    throw ToolError("the payload would be longer than " + std::to_string(trust::kMaxPayloadBytes) +
                    " bytes");
  }
  replace_file(utf8_path(options.value("out")),
               std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                             text.size()),
               "payload file");
  std::cout << "payload written to \"" << options.value("out") << "\"\n"
            << "url           " << payload.url << "\n"
            << "size          " << payload.size << "\n"
            << "sha256        " << payload.sha256 << "\n"
            << "ed_signature  " << payload.ed_signature << "\n";
  return kExitOk;
}

}  // namespace orvo::catalog
