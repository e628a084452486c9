// sign: the signed catalog of one payload file, after the trust library's own checks of the
// policy and the payload have accepted them, and only with the key that the policy names.
#include <filesystem>
#include <iostream>
#include <string>

#include "catalog_envelope.h"
#include "commands.h"
#include "failure.h"
#include "files.h"
#include "inputs.h"
#include "options.h"
#include "rules.h"
#include "secret_key.h"
#include "trust_limits.h"

namespace orvo::catalog {

namespace {

// There are no options for sequence or dates: those are part of the payload file and are signed as
// they stand there.
constexpr OptionSpec kOptions[] = {
    {"secret", true}, {"policy", true}, {"payload", true}, {"now", false}, {"out", true}};

constexpr const char* kHelp =
    "usage: orvo-catalog sign --secret <file> --policy <policy.json> --payload <payload.json>\n"
    "                         [--now <unix seconds>] --out <catalog.json>\n"
    "\n"
    "Signs the payload file's exact bytes into a catalog envelope. Refuses, naming the field,\n"
    "a payload the update helper built with this policy would refuse at the given time (default:\n"
    "now): product and lane, field forms, artifact URL, validity window, newer than the policy's\n"
    "running build. Checks against an installation's stored trust state (rollback, reused release\n"
    "ids) can only happen on the installation itself; see `verify --state`.\n"
    "  --secret  the secret key file (refused when others can read it)\n"
    "  --policy  the policy the update helper is built with (JSON; public_key as 32 integers,\n"
    "            retired_key_ids optional); the secret key must belong to its public_key\n"
    "  --payload the payload document (its bytes are signed unchanged)\n"
    "  --now     the time to check the validity window against (seconds since 1970 UTC)\n"
    "  --out     the catalog file to write; a file already there must be a catalog (any key's\n"
    "            signature), which is then replaced; anything else is refused\n";

}  // namespace

// Loads and checks everything before the envelope is made, and writes as the last step that can
// refuse, so an earlier refusal leaves --out untouched.
int run_sign(CommandArguments arguments) {
  const Options options = Options::parse(arguments, kOptions);
  if (options.help()) {
    std::cout << kHelp;
    return kExitOk;
  }
  // The --now value replaces the clock for the payload check only; it is not written into the
  // catalog.
  const std::uint64_t now =
      options.get("now") ? parse_unix_time(*options.get("now"), "now") : current_unix_time();
  const SecretSeed seed = read_secret_key(utf8_path(options.value("secret")));
  const trust::Policy policy = load_policy(utf8_path(options.value("policy")));
  // Has to come before signing: a key that does not belong to the policy's public_key would give a
  // catalog that helpers built with this policy reject.
  require_policy_key(seed, policy);
  // The result carries the parsed payload and the raw bytes. The checks use the first and the
  // signature covers the second, so spacing and field order in the file survive unchanged.
  const PayloadFile file = load_payload(utf8_path(options.value("payload")));
  require_acceptable_payload(policy, file.payload, now);

  const std::filesystem::path out = utf8_path(options.value("out"));
  // Called only for its refusal of a file that is not a catalog. The previous catalog is dropped,
  // and unlike in `release` its sequence is not compared with the new one.
  static_cast<void>(catalog_at_out(out));

  const std::string envelope = signed_catalog(seed, policy, file.bytes);
  write_catalog(out, envelope);
  // The digest is taken over the file's raw bytes, the same ones passed to signed_catalog, so it
  // can be compared with a hash of the payload file.
  std::cout << "catalog written to \"" << options.value("out") << "\" (" << envelope.size()
            << " bytes)\n"
            << "release " << file.payload.release_id << ", version " << file.payload.version
            << ", build " << file.payload.build << ", sequence " << file.payload.sequence << "\n"
            << "payload sha256 " << trust::digest(file.bytes) << "\n";
  return kExitOk;
}

}  // namespace orvo::catalog
