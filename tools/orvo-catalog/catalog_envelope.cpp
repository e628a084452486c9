/*
 * Turns a payload into a signed catalog and reads catalogs back. For output, the JSON bytes from
 * payload_document go to signed_catalog, whose text write_catalog stores; catalog_at_out is to be
 * called before that, so that a file of another kind is not replaced. For input, signed_under
 * answers whether a signature holds, while read_catalog_payload extracts the payload without
 * looking at the signature. Signing and checking each build the message as context line plus raw
 * payload bytes, so a change to one must be made in the other.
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
#include "output_file.h"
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
  // The signature covers the raw payload bytes, not their Base64 text, so these same bytes must go
  // into the envelope below.
  message.insert(message.end(), payload_bytes.begin(), payload_bytes.end());
  const std::optional<std::array<std::uint8_t, 64>> signature =
      trust::ed25519_sign(seed.bytes(), message);
  // Verifying under the policy's key, not one derived from the seed, also catches a secret key
  // that does not belong to this policy.
  if (!signature || !trust::ed25519_verify(policy.public_key, message, *signature)) {
    throw ToolError("signing failed: the signature does not verify under the policy's key");
  }
  std::string envelope = envelope_json(trust::kSchema, trust::base64_encode(payload_bytes),
                                       trust::base64_encode(*signature));
  // The limit applies to the finished text because Base64 adds a third: 3000 payload bytes become
  // 4000 characters, before the signature and keys are counted.
  if (envelope.size() > trust::kMaxCatalogBytes) {
    throw ToolError("the catalog would be " + std::to_string(envelope.size()) +
                    " bytes, more than the " + std::to_string(trust::kMaxCatalogBytes) +
                    " the update helper accepts (shorten the notes)");
  }
  return envelope;
}

bool signed_under(std::span<const std::uint8_t> catalog,
                  const std::array<std::uint8_t, 32>& public_key) {
  const std::optional<trust::Envelope> envelope = trust::read_envelope(catalog);
  if (!envelope) {
    return false;
  }
  const std::optional<std::vector<std::uint8_t>> payload = trust::base64_decode(envelope->payload);
  const std::optional<std::vector<std::uint8_t>> signature =
      trust::base64_decode(envelope->signature);
  if (!payload || !signature) {
    return false;
  }
  std::vector<std::uint8_t> message(trust::kSignatureContext.begin(),
                                    trust::kSignatureContext.end());
  message.insert(message.end(), payload->begin(), payload->end());
  return trust::ed25519_verify(public_key, message, *signature);
}

void write_catalog(const std::filesystem::path& out, std::string_view envelope) {
  write_output(out,
               std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(envelope.data()),
                                             envelope.size()),
               OutputKind::replaceable, option_label("out", out));
}

trust::Payload read_catalog_payload(const std::filesystem::path& path, std::string_view option,
                                    std::string_view why_a_catalog) {
  const std::string name(option);
  const Bytes bytes = read_whole_file(path, trust::kMaxCatalogBytes, "--" + name);
  // Builds the error and leaves the throw to the caller. The parts are joined without separators,
  // so each `why` starts with its own space and `why_a_catalog` with its own punctuation.
  const auto refuse = [&](std::string_view why) {
    return ToolError(option_label(name, path) + " is not a catalog" + std::string(why) +
                     std::string(why_a_catalog));
  };
  const std::optional<trust::Envelope> envelope = trust::read_envelope(bytes);
  if (!envelope) {
    throw refuse(" envelope the library reads");
  }
  const std::optional<std::vector<std::uint8_t>> payload_bytes =
      trust::base64_decode(envelope->payload);
  if (!payload_bytes) {
    throw refuse(" (its \"payload\" is not strict Base64)");
  }
  std::optional<trust::Payload> payload = trust::read_payload(*payload_bytes);
  if (!payload) {
    throw refuse(" (its payload is not a payload document the library reads)");
  }
  // The move is needed because `*payload` names the optional's content; a plain return would copy
  // the whole payload.
  return std::move(*payload);
}

std::optional<trust::Payload> catalog_at_out(const std::filesystem::path& out) {
  if (!something_at(out)) {
    return std::nullopt;
  }
  return read_catalog_payload(out, "out", "; a file at --out is only ever replaced by a catalog");
}

}  // namespace orvo::catalog
