/*
 * Turns a payload into a signed envelope and gets the payload back out of an existing catalog
 * file. Writing goes from JSON bytes to a signature and then to Base64 inside the envelope.
 * Reading undoes the envelope, the Base64 and the payload document in turn, and stops with its own
 * message at the first step that fails.
 */
#include "catalog_envelope.h"

#include <array>
#include <optional>
#include <vector>

#include "base64.h"
#include "crypto.h"
#include "document_writer.h"
#include "failure.h"
#include "files.h"
#include "options.h"
#include "trust_limits.h"

namespace orvo::catalog {

std::vector<std::uint8_t> payload_document(const trust::Payload& payload) {
  const std::string text = payload_json(payload);
  if (text.size() > trust::kMaxPayloadBytes) {
    throw ToolError("the payload would be longer than " + std::to_string(trust::kMaxPayloadBytes) +
                    " bytes");
  }
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::string signed_catalog(const SecretSeed& seed, const trust::Policy& policy,
                           std::span<const std::uint8_t> payload_bytes) {
  std::vector<std::uint8_t> message(trust::kSignatureContext.begin(),
                                    trust::kSignatureContext.end());
  // The signature covers the context line and the payload, but the envelope carries only the
  // payload, so a verifier has to put the same context line in front again.
  message.insert(message.end(), payload_bytes.begin(), payload_bytes.end());
  const std::optional<std::array<std::uint8_t, 64>> signature =
      trust::ed25519_sign(seed.bytes(), message);
  // Signing succeeds with any usable seed; verifying under the policy's key is what catches a seed
  // that belongs to a different key pair.
  if (!signature || !trust::ed25519_verify(policy.public_key, message, *signature)) {
    throw ToolError("signing failed: the signature does not verify under the policy's key");
  }
  std::string envelope = envelope_json(trust::kSchema, trust::base64_encode(payload_bytes),
                                       trust::base64_encode(*signature));
  // Measured on the finished text, because Base64 turns every 3 payload bytes into 4 characters:
  // 3000 bytes already take 4000.
  if (envelope.size() > trust::kMaxCatalogBytes) {
    throw ToolError("the catalog would be " + std::to_string(envelope.size()) +
                    " bytes, more than the " + std::to_string(trust::kMaxCatalogBytes) +
                    " the update helper accepts (shorten the notes)");
  }
  return envelope;
}

trust::Payload read_catalog_payload(const std::filesystem::path& path) {
  const Bytes bytes = read_whole_file(path, trust::kMaxCatalogBytes, "catalog file");
  const std::string name = "catalog file \"" + path_utf8(path) + "\"";
  const std::optional<trust::Envelope> envelope = trust::read_envelope(bytes);
  if (!envelope) {
    throw ToolError(name + " is not a catalog envelope the library reads");
  }
  const std::optional<std::vector<std::uint8_t>> payload_bytes =
      trust::base64_decode(envelope->payload);
  if (!payload_bytes) {
    throw ToolError(name + ": its \"payload\" is not strict Base64");
  }
  std::optional<trust::Payload> payload = trust::read_payload(*payload_bytes);
  if (!payload) {
    throw ToolError(name + ": its payload is not a payload document the library reads");
  }
  // The move takes the payload out of the optional; returning the dereferenced value alone would
  // copy it.
  return std::move(*payload);
}

}  // namespace orvo::catalog
