// Catalog verification: the policy, the envelope, the signature, the payload, the trust state, then
// the staged roll-out, in this order; the first failing check decides the error. Nothing is written
// before the trust-state step.
#include "verify.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base64.h"
#include "crypto.h"
#include "rollout.h"
#include "rules.h"
#include "semver.h"
#include "skew.h"
#include "state_checks.h"
#include "store.h"
#include "trust_limits.h"

namespace orvo::trust {

namespace {

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Comparisons are exact and case-sensitive, so a payload for "Stable" does not match a policy for
// "stable". A wrong schema number counts as a mismatch here, not as a bad field.
Status check_identity(const Policy& policy, const Payload& payload) {
  if (payload.schema != kSchema || payload.product != kProduct ||
      payload.environment != policy.environment || payload.channel != policy.channel ||
      payload.platform != policy.platform || payload.architecture != policy.architecture) {
    return Error::identity_mismatch;
  }
  return Ok{};
}

Status check_fields(const Payload& payload) {
  // Both ends of each range are accepted: sequence 1 and 2^53 - 1 pass, while 0 and 2^53 are
  // refused. A rollout_permille of 1000 passes and 1001 does not.
  if (!safe_identifier(payload.release_id) || payload.sequence < 1 ||
      payload.sequence > kMaxSequence || payload.size < 1 || payload.size > kMaxArtifactSize ||
      !lower_digest_text(payload.sha256) || !notes_text(payload.notes) ||
      !canonical_base64(payload.ed_signature) || payload.rollout_permille > kFullRollout) {
    return Error::invalid_payload;
  }
  return Ok{};
}

// url = artifact_prefix + sha256 + "/" + file name with the lane's extension.
Status check_artifact_url(const Policy& policy, const Payload& payload) {
  const auto extension = lane_extension(policy.platform, policy.architecture);
  if (!extension) {
    return Error::unconfigured;  // a policy that passed its checks always has one
  }
  const std::string_view url = payload.url;
  if (!url.starts_with(policy.artifact_prefix)) {
    return Error::invalid_artifact_url;
  }
  const std::string_view rest = url.substr(policy.artifact_prefix.size());
  // The split is at the first slash, so a further one, as in "a/Setup.exe", stays in the file name
  // and safe_identifier refuses it.
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) {
    return Error::invalid_artifact_url;
  }
  const std::string_view digest_part = rest.substr(0, slash);
  const std::string_view file_name = rest.substr(slash + 1);
  // check_fields has already required sha256 to be a lower-case digest, so equality also refuses
  // an upper-case digest in the URL. A file named just ".exe" satisfies the length and extension
  // tests; the leading-dot test is what refuses it.
  if (digest_part.size() != kDigestTextBytes || digest_part != payload.sha256 ||
      !safe_identifier(file_name) || file_name.size() < extension->size() ||
      !file_name.ends_with(*extension) || file_name.starts_with('.')) {
    return Error::invalid_artifact_url;
  }
  return Ok{};
}

Status check_window(const Payload& payload, std::uint64_t now) {
  // The order of the two times is tested before they are subtracted, because the unsigned
  // difference would wrap if expires_at were smaller. Expiry is exclusive: a catalog whose
  // expires_at equals now is already refused.
  if (payload.issued_at == 0 || payload.expires_at <= payload.issued_at ||
      payload.expires_at - payload.issued_at > kMaxValiditySeconds ||
      payload.issued_at > latest_acceptable(now) || payload.expires_at <= now) {
    return Error::catalog_expired;
  }
  return Ok{};
}

Status check_newer(const Policy& policy, const Payload& payload) {
  const auto version = Version::parse(payload.version);
  if (!version) {
    return Error::invalid_payload;
  }
  // Length is judged after the form, so a well-formed version of 65 bytes gives version_not_newer,
  // while a malformed one of any length gives invalid_payload.
  if (payload.version.size() > kMaxVersionBytes) {
    return Error::version_not_newer;
  }
  const auto running_version = Version::parse(policy.current_version);
  if (!running_version) {
    return Error::unconfigured;
  }
  if (!(*version > *running_version)) {
    return Error::version_not_newer;
  }
  const auto build = positive_decimal(payload.build);
  if (!build) {
    return Error::invalid_payload;
  }
  const auto running_build = positive_decimal(policy.current_build);
  if (!running_build) {
    return Error::unconfigured;
  }
  // Version and build must both rise. Against a running 0.1.240 with build 240, version 0.1.241
  // with build 240 is refused here.
  if (*build <= *running_build) {
    return Error::version_not_newer;
  }
  return Ok{};
}

// The envelope and its payload text decoded: the exact bytes that are signed and then parsed.
struct Opened {
  Envelope envelope;
  std::vector<std::uint8_t> payload;
};

Result<Opened> open_envelope(std::span<const std::uint8_t> catalog) {
  auto envelope = read_envelope(catalog);
  if (!envelope || envelope->schema != kSchema ||
      envelope->payload.size() > kMaxPayloadBase64Bytes) {
    return Error::invalid_envelope;
  }
  auto bytes = base64_decode(envelope->payload);
  // The text limit alone does not bound the result: 87,384 characters without padding decode to
  // 65,538 bytes, so the decoded size is checked too. Encoding the bytes again and comparing
  // leaves one accepted spelling per payload, which rules out missing padding or non-zero unused
  // bits.
  if (!bytes || bytes->empty() || bytes->size() > kMaxPayloadBytes ||
      base64_encode(*bytes) != envelope->payload) {
    return Error::invalid_envelope;
  }
  return Opened{std::move(*envelope), std::move(*bytes)};
}

// The envelope's signature over the context line and the payload bytes, under the policy's key.
Status check_signature(const Opened& opened, const Policy& policy) {
  const auto signature = canonical_base64(opened.envelope.signature);
  if (!signature) {
    return Error::invalid_signature;
  }
  std::vector<std::uint8_t> message;
  message.reserve(kSignatureContext.size() + opened.payload.size());
  const auto context = as_bytes(kSignatureContext);
  message.insert(message.end(), context.begin(), context.end());
  message.insert(message.end(), opened.payload.begin(), opened.payload.end());
  // The signature covers the decoded bytes, and verify later parses that same buffer, so what is
  // signed and what is read cannot differ.
  if (!ed25519_verify(policy.public_key, message, *signature)) {
    return Error::invalid_signature;
  }
  return Ok{};
}

}  // namespace

Status check_policy(const Policy& policy) {
  const bool zero_key =
      std::ranges::all_of(policy.public_key, [](std::uint8_t b) { return b == 0; });
  // check_artifact_url and check_newer rely on these rules: once they hold, the lane has an
  // extension and the running version and build can be parsed.
  if (!environment_word(policy.environment) || !channel_word(policy.channel) ||
      !lane_extension(policy.platform, policy.architecture) || zero_key ||
      !safe_prefix(policy.artifact_prefix) || !semantic_version_text(policy.current_version) ||
      !positive_decimal(policy.current_build) || !ed25519_public_key_valid(policy.public_key) ||
      !retired_key_ids_valid(policy.retired_key_ids, digest(policy.public_key))) {
    return Error::unconfigured;
  }
  return Ok{};
}

Status check_payload(const Policy& policy, const Payload& payload, std::uint64_t now) {
  // The order is part of the result. Identity comes first, so a catalog for another lane reports
  // identity_mismatch even if its fields are also bad, and the URL check can count on a
  // well-formed digest.
  if (Status s = check_identity(policy, payload); !s) {
    return s;
  }
  if (Status s = check_fields(payload); !s) {
    return s;
  }
  if (Status s = check_artifact_url(policy, payload); !s) {
    return s;
  }
  if (Status s = check_window(payload, now); !s) {
    return s;
  }
  return check_newer(policy, payload);
}

Result<VerifiedOffer> TrustStore::verify(std::span<const std::uint8_t> catalog,
                                         const Policy& policy, std::uint64_t now) {
  if (const Status configured = check_policy(policy); !configured) {
    return configured.error();
  }
  if (catalog.empty() || catalog.size() > kMaxCatalogBytes) {
    return Error::invalid_envelope;
  }
  auto opened = open_envelope(catalog);
  if (!opened) {
    return opened.error();
  }
  // This refers into `opened`, which must stay alive and unmoved until the digest below has been
  // taken.
  const std::vector<std::uint8_t>& signed_bytes = opened.value().payload;
  if (const Status genuine = check_signature(opened.value(), policy); !genuine) {
    return genuine.error();
  }
  // Parsing waits for the signature, so bytes that the policy's key did not sign do not reach the
  // payload parser.
  auto payload = read_payload(signed_bytes);
  if (!payload) {
    return Error::invalid_payload;
  }
  if (const Status acceptable = check_payload(policy, *payload, now); !acceptable) {
    return acceptable.error();
  }

  std::string payload_digest = digest(signed_bytes);
  std::string key_id = digest(policy.public_key);
  // check_identity has matched these four words with the payload's, so the lane built from the
  // policy is the catalog's lane as well.
  const std::string lane =
      policy.environment + "/" + policy.channel + "/" + policy.platform + "/" + policy.architecture;

  // The payload, digest and key id are passed without being moved, because the offer built at the
  // end still needs them.
  if (const Status state = check_and_update_state(
          directory_,
          Verified{*payload, payload_digest, key_id, lane, now, policy.retired_key_ids});
      !state) {
    return state.error();
  }
  // The staged roll-out is decided last: a catalog this installation is not yet offered is still
  // genuine, and the state written for it (its sequence, its release) protects against rollback.
  if (const Status offered = check_rollout(directory_, *payload); !offered) {
    return offered.error();
  }

  VerifiedOffer offer;
  offer.payload = std::move(*payload);
  offer.payload_digest = std::move(payload_digest);
  offer.key_id = std::move(key_id);
  // The vector takes its own copy of the catalog, so the offer does not depend on the caller's
  // buffer after verify returns.
  offer.source = RevalidationSource{
      policy, std::vector<std::uint8_t>(catalog.begin(), catalog.end()), directory_};
  return offer;
}

}  // namespace orvo::trust
