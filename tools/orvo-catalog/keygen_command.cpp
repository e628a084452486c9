// keygen: a new catalog-signing key pair. The secret key goes to a new owner-only file and is
// never printed; the public key is printed in the three forms its users take.
#include <array>
#include <filesystem>
#include <iostream>
#include <optional>

#include "base64.h"
#include "commands.h"
#include "crypto.h"
#include "failure.h"
#include "files.h"
#include "options.h"
#include "output_file.h"
#include "rules.h"
#include "secret_key.h"

namespace orvo::catalog {

namespace {

constexpr OptionSpec kOptions[] = {{"secret", true}};

constexpr const char* kHelp =
    "usage: orvo-catalog keygen --secret <file>\n"
    "\n"
    "Makes a new Ed25519 key pair for signing catalogs (and installers).\n"
    "  --secret <file>  where to write the secret key: a NEW file (an existing name is refused),\n"
    "                   created owner-only (POSIX mode 0600; on Windows an access list granting\n"
    "                   the current user only). It holds the 32-byte seed as 64 hexadecimal\n"
    "                   digits and a line feed. Keep it offline; it is never printed.\n"
    "Prints the public key as the policy's \"public_key\" JSON array of 32 integers, as the\n"
    "44-character standard Base64 the update framework takes, and as 64 hexadecimal digits\n"
    "(the build setting ORVO_PUBLIC_KEY), and its key id: the SHA-256 of the 32 bytes in\n"
    "lower-case hex, as a trust state records it and as ORVO_RETIRED_KEY_IDS lists a key that a\n"
    "later build retires.\n";

}  // namespace

int run_keygen(CommandArguments arguments) {
  const Options options = Options::parse(arguments, kOptions);
  if (options.help()) {
    std::cout << kHelp;
    return kExitOk;
  }
  // An existing name is refused before a key is made (the writer refuses it again at the end,
  // should one appear meanwhile).
  const std::filesystem::path secret = utf8_path(options.value("secret"));
  if (something_at(secret)) {
    throw ToolError(existing_name_refusal(option_label("secret", secret)));
  }
  std::optional<trust::Ed25519KeyPair> pair = trust::ed25519_generate();
  if (!pair) {
    throw ToolError("the key pair could not be generated (cryptography library unavailable)");
  }
  const SecretSeed seed(pair->seed);
  wipe(pair->seed);
  const std::array<std::uint8_t, 32> public_key = pair->public_key;
  write_secret_key(secret, seed);

  std::string array = "[";
  for (std::size_t i = 0; i < public_key.size(); ++i) {
    array += (i == 0 ? "" : ",") + std::to_string(public_key[i]);
  }
  array += "]";
  std::cout << "secret key written to \"" << options.value("secret") << "\" (owner-only)\n"
            << "public_key (policy JSON):  " << array << "\n"
            << "public key (Base64):       " << trust::base64_encode(public_key) << "\n"
            << "public key (hex):          " << trust::hex(public_key) << "\n"
            << "key id:                    " << trust::digest(public_key) << "\n";
  return kExitOk;
}

}  // namespace orvo::catalog
