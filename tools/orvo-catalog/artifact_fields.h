// The payload's artifact fields, computed from the installer file: what `artifact` and `release`
// both write, so that nobody computes them by hand.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "documents.h"
#include "secret_key.h"

namespace orvo::catalog {

struct ArtifactSource {
  std::filesystem::path installer;  // the installer file, read whole
  std::string_view option;          // the option that names it, as refusals name it ("file")
  std::string prefix;               // the policy's artifact_prefix ("https://host/path/")
  std::string name;                 // the file name in the URL
  std::string_view name_hint;       // how the caller lets the publisher choose another name
};

// Sets, from the installer file and the secret key:
//   url           prefix + sha256 + "/" + name
//   size          the file's size in bytes
//   sha256        SHA-256 of the file, lower-case hex
//   ed_signature  Base64 of the Ed25519 signature over the file's bytes, as the update framework
//                 checks it
// and leaves every other field as it was. Refused with a ToolError, the payload unchanged: a
// prefix the library would not accept, a name that is not a safe file name or lacks the extension
// of the payload's platform, an empty installer or one over the library's artifact size, and a
// file that begins with the catalog signature's context line (an installer signature must never
// double as a catalog signature).
void fill_artifact_fields(trust::Payload& payload, const SecretSeed& seed,
                          const ArtifactSource& source);

}  // namespace orvo::catalog
