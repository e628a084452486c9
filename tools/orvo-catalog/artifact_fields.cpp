/*
 * Checks the URL parts, reads the installer whole, signs its bytes and then fills in the payload.
 * The cheap checks on prefix and name run before the file is read. All refusals come before the
 * first assignment, which is how a throw leaves the payload untouched.
 */
#include "artifact_fields.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "base64.h"
#include "crypto.h"
#include "failure.h"
#include "files.h"
#include "options.h"
#include "rules.h"
#include "trust_limits.h"

namespace orvo::catalog {

void fill_artifact_fields(trust::Payload& payload, const SecretSeed& seed,
                          const ArtifactSource& source) {
  if (!trust::safe_prefix(source.prefix)) {
    throw ToolError("--prefix \"" + source.prefix +
                    "\" is not an artifact prefix the library accepts: \"https://\", a host of "
                    "letters, digits, '-' and '.', a path of safe names, ending in \"/\"");
  }
  if (!trust::safe_identifier(source.name) || source.name.starts_with('.')) {
    throw ToolError("file name \"" + source.name +
                    "\" must be 1 to 128 bytes of letters, digits, '-', '.', '_' and not begin "
                    "with '.' (" +
                    std::string(source.name_hint) + ")");
  }
  // A platform and architecture without a known extension give nullopt, and the name is then
  // accepted with any ending.
  const std::optional<std::string_view> extension =
      trust::lane_extension(payload.platform, payload.architecture);
  if (extension && !source.name.ends_with(*extension)) {
    throw ToolError("file name \"" + source.name + "\" must end with \"" + std::string(*extension) +
                    "\" for platform \"" + payload.platform + "\" (" +
                    std::string(source.name_hint) + ")");
  }

  const std::string shown = option_label(source.option, source.installer);
  const Bytes installer =
      read_whole_file(source.installer, trust::kMaxArtifactSize, "--" + std::string(source.option));
  if (installer.empty()) {
    throw ToolError(shown + " is empty");
  }
  // A catalog signature covers the context line followed by the payload bytes, so a signature over
  // a file starting with that line would also fit a catalog made of the rest. The size test comes
  // first because std::equal would otherwise read past the end of a shorter file.
  const std::string_view context = trust::kSignatureContext;
  if (installer.size() >= context.size() &&
      std::equal(context.begin(), context.end(), installer.begin())) {
    throw ToolError(shown +
                    " begins with the catalog signature's context line; refusing to sign it");
  }
  const std::optional<std::array<std::uint8_t, 64>> signature =
      trust::ed25519_sign(seed.bytes(), installer);
  if (!signature) {
    throw ToolError("signing the installer failed");
  }
  // The digest is stored before the URL is built from it. The prefix already ends in "/", so only
  // the 64 hex digits and the name need a separator between them.
  payload.sha256 = trust::digest(installer);
  payload.size = installer.size();
  payload.url = source.prefix + payload.sha256 + "/" + source.name;
  payload.ed_signature = trust::base64_encode(*signature);
}

}  // namespace orvo::catalog
