/*
 * Translates an error code from the trust library into the fields that caused it. For a payload,
 * the code selects one helper, which tests again just the group of rules behind that code; for a
 * policy, all the rules are tested in one pass. Helpers append to a shared list and mostly carry
 * on after a hit, so several fields can be reported together, and one field can appear twice. The
 * list can also be empty, which callers must expect. The current time is passed in, so the
 * explanation can use the same moment as the decision.
 */
#include "field_diagnosis.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>

#include "crypto.h"
#include "rules.h"
#include "semver.h"
#include "trust_limits.h"
#include "utc_time.h"

namespace orvo::catalog {

namespace {

using trust::Error;

std::string quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// Adds without wrapping. With a two below 2^64 and b = 300 the plain sum would wrap to 298; here
// `max - b` is smaller than a, so the maximum is returned. The subtraction itself cannot go below
// zero.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// Schema and product are compared with constants of the library, the four lane fields with the
// policy. All six are tested, so a payload made for another lane shows every difference at once.
void identity_problems(const trust::Policy& policy, const trust::Payload& payload,
                       std::vector<FieldProblem>& out) {
  if (payload.schema != trust::kSchema) {
    out.push_back({"schema", "must be " + std::to_string(trust::kSchema)});
  }
  if (payload.product != trust::kProduct) {
    out.push_back({"product", "must be " + quoted(trust::kProduct)});
  }
  // Each row holds the JSON key, then the payload's value and the policy's value, in that order;
  // the message below quotes the second as the one required. Pointers avoid copying the strings.
  const std::pair<std::string_view, std::pair<const std::string*, const std::string*>> lane[] = {
      {"environment", {&payload.environment, &policy.environment}},
      {"channel", {&payload.channel, &policy.channel}},
      {"platform", {&payload.platform, &policy.platform}},
      {"architecture", {&payload.architecture, &policy.architecture}},
  };
  for (const auto& [name, values] : lane) {
    if (*values.first != *values.second) {
      out.push_back({std::string(name), "must equal the policy's " + quoted(*values.second)});
    }
  }
}

// Tests the form of single values with no policy at hand. Whether the version and build are newer
// than the installed ones, and whether the url fits, belongs to other error codes.
void field_problems(const trust::Payload& payload, std::vector<FieldProblem>& out) {
  if (!trust::safe_identifier(payload.release_id)) {
    out.push_back({"release_id",
                   "must be 1 to 128 bytes of letters, digits, '-', '.', '_' "
                   "(not \".\" or \"..\")"});
  }
  if (payload.sequence == 0 || payload.sequence > trust::kMaxSequence) {
    out.push_back({"sequence", "must be 1 to " + std::to_string(trust::kMaxSequence)});
  }
  if (payload.size == 0 || payload.size > trust::kMaxArtifactSize) {
    out.push_back({"size", "must be 1 to " + std::to_string(trust::kMaxArtifactSize) + " bytes"});
  }
  if (!trust::lower_digest_text(payload.sha256)) {
    out.push_back({"sha256", "must be 64 lower-case hexadecimal digits"});
  }
  if (!trust::notes_text(payload.notes)) {
    // notes_text gives one answer for two kinds of fault, so the length is looked at again to
    // choose the message. Notes that are too long and also hold a control character are reported
    // as too long only.
    out.push_back({"notes", payload.notes.size() > trust::kMaxNotesBytes
                                ? "must be at most " + std::to_string(trust::kMaxNotesBytes) +
                                      " bytes (it has " + std::to_string(payload.notes.size()) + ")"
                                : "must hold no control character but tab and line feed "
                                  "(no carriage return), and neither U+FFFE nor U+FFFF (no "
                                  "appcast can carry them)"});
  }
  // 0 is accepted, so only the upper end is tested. The unit is thousandths: 250 stands for a
  // quarter of the installations.
  if (payload.rollout_permille > trust::kFullRollout) {
    out.push_back({"rollout_permille", "must be 0 to " + std::to_string(trust::kFullRollout) +
                                           " (thousandths of the installations; " +
                                           std::to_string(payload.rollout_permille) + " given)"});
  }
  // This looks at the text alone; a well-formed signature that belongs to a different installer is
  // not noticed here.
  if (!trust::canonical_base64(payload.ed_signature)) {
    out.push_back({"ed_signature",
                   "must be the 88-character standard Base64 of a 64-byte "
                   "signature (the artifact command fills it in)"});
  }
  if (!trust::semantic_version_text(payload.version)) {
    out.push_back({"version", "must be a semantic version (SemVer 2.0.0, no leading 'v')"});
  }
  if (!trust::positive_decimal(payload.build)) {
    out.push_back({"build", "must be a decimal number from 1 to " +
                                std::to_string(trust::kMaxDecimal) + " without leading zeros"});
  }
}

// Why the url is not the policy's prefix + sha256 + "/" + a file name of the lane's kind.
void url_problems(const trust::Policy& policy, const trust::Payload& payload,
                  std::vector<FieldProblem>& out) {
  // Takes the url apart from left to right. For prefix P and a 64-digit digest D, the url P + D +
  // "/app.bin" leaves D + "/app.bin" as rest, puts slash at 64 and gives the name "app.bin". A
  // wrong prefix or a missing slash ends the search, because the later parts could not be located.
  const std::string_view url = payload.url;
  const std::string_view prefix = policy.artifact_prefix;
  if (!url.starts_with(prefix)) {
    out.push_back({"url", "must begin with the policy's artifact_prefix " + quoted(prefix)});
    return;
  }
  const std::string_view rest = url.substr(prefix.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) {
    out.push_back({"url", "must continue after the prefix with the sha256, \"/\" and a file name"});
    return;
  }
  // No return here: the file name can still be found after a wrong digest, so both problems are
  // listed together.
  if (rest.substr(0, slash) != payload.sha256) {
    out.push_back({"url", "the part after the prefix must equal the payload's sha256 " +
                              quoted(payload.sha256)});
  }
  // The split is at the first slash, so a further slash stays in the name and fails the character
  // rule below.
  const std::string_view name = rest.substr(slash + 1);
  const std::optional<std::string_view> extension =
      trust::lane_extension(policy.platform, policy.architecture);
  // The dot is tested separately because the rule for identifiers refuses just "." and "..", while
  // a file name may not start with a dot at all.
  if (!trust::safe_identifier(name) || name.starts_with('.')) {
    out.push_back({"url", "the file name " + quoted(name) +
                              " must be 1 to 128 bytes of letters, digits, '-', '.', '_' and "
                              "not begin with '.'"});
  } else if (extension && !name.ends_with(*extension)) {
    out.push_back({"url", "the file name " + quoted(name) + " must end with " + quoted(*extension) +
                              " (case-sensitive) for platform " + quoted(policy.platform)});
  }
}

// Three independent conditions apply once issued_at is set: the length of the window, its start
// against now and its end against now. With issued_at 100, expires_at 50 and now 200, expires_at
// is listed twice, once for lying before issued_at and once for having passed.
void window_problems(const trust::Payload& payload, std::uint64_t now,
                     std::vector<FieldProblem>& out) {
  if (payload.issued_at == 0) {
    out.push_back({"issued_at", "must not be 0"});
    return;
  }
  // The comparison comes first so that the unsigned subtraction is only done when expires_at is
  // the larger. Equal times are refused; a window of exactly the maximum length is accepted.
  if (payload.expires_at <= payload.issued_at ||
      payload.expires_at - payload.issued_at > trust::kMaxValiditySeconds) {
    out.push_back({"expires_at", "must be after issued_at by at most " +
                                     std::to_string(trust::kMaxValiditySeconds) +
                                     " seconds (it is " + seconds_and_date(payload.expires_at) +
                                     ", issued_at is " + seconds_and_date(payload.issued_at) +
                                     ")"});
  }
  // A publisher's clock may run ahead by the allowed skew: issued_at equal to now plus the skew
  // still passes. The sum saturates because a wrapped one would make a valid time look far in the
  // future.
  if (payload.issued_at > saturating_add(now, trust::kMaxClockSkewSeconds)) {
    out.push_back({"issued_at", "lies more than " + std::to_string(trust::kMaxClockSkewSeconds) +
                                    " seconds after now (it is " +
                                    seconds_and_date(payload.issued_at) + ", now is " +
                                    seconds_and_date(now) + ")"});
  }
  // The end is exclusive: a payload whose expires_at equals now has already expired.
  if (payload.expires_at <= now) {
    out.push_back({"expires_at", "has passed (it is " + seconds_and_date(payload.expires_at) +
                                     ", now is " + seconds_and_date(now) + ")"});
  }
}

// Version and build must both rise. A payload with a higher version but the same build as the
// policy is refused, and only build is then listed.
void newer_problems(const trust::Policy& policy, const trust::Payload& payload,
                    std::vector<FieldProblem>& out) {
  const std::optional<trust::Version> version = trust::Version::parse(payload.version);
  const std::optional<trust::Version> current = trust::Version::parse(policy.current_version);
  if (!version) {
    out.push_back({"version", "must be a semantic version (SemVer 2.0.0, no leading 'v')"});
  } else if (payload.version.size() > trust::kMaxVersionBytes) {
    // Length is tested after parsing, so text that is both malformed and too long gets the message
    // about its form.
    out.push_back(
        {"version", "must be at most " + std::to_string(trust::kMaxVersionBytes) + " bytes"});
  } else if (current && !(*version > *current)) {
    // Parsed versions are compared, not their text: 1.10.0 is newer than 1.9.0 although it sorts
    // lower as a string. An equal version is not newer. If the policy's own version cannot be
    // parsed, the comparison is skipped.
    out.push_back({"version", "must be newer than the policy's current_version " +
                                  quoted(policy.current_version)});
  }
  const std::optional<std::uint64_t> build = trust::positive_decimal(payload.build);
  const std::optional<std::uint64_t> current_build = trust::positive_decimal(policy.current_build);
  if (!build) {
    out.push_back({"build", "must be a decimal number without leading zeros"});
  } else if (current_build && *build <= *current_build) {
    // Builds are compared as numbers, so "10" is greater than "9"; an equal build is refused.
    out.push_back({"build", "must be greater than the policy's current_build " +
                                quoted(policy.current_build)});
  }
}

}  // namespace

// Has no early return: the checks do not depend on each other, apart from the two on public_key,
// so one run shows everything that must be corrected.
std::vector<FieldProblem> policy_problems(const trust::Policy& policy) {
  std::vector<FieldProblem> out;
  if (!trust::environment_word(policy.environment)) {
    out.push_back({"environment", "must be \"staging\" or \"production\""});
  }
  if (!trust::channel_word(policy.channel)) {
    out.push_back({"channel", "must be \"stable\""});
  }
  // One entry names both keys because only the pair can be judged: windows/arm64 is refused
  // although each word occurs in an accepted pair.
  if (!trust::lane_extension(policy.platform, policy.architecture)) {
    out.push_back({"platform, architecture",
                   "must be windows/x86_64, macos/universal, linux/x86_64 or linux/arm64"});
  }
  // Remembered for the curve check further down, which is skipped for a zero key so that
  // public_key is not reported a second time with a vaguer reason.
  const bool zero_key = std::all_of(policy.public_key.begin(), policy.public_key.end(),
                                    [](std::uint8_t b) { return b == 0; });
  if (zero_key) {
    out.push_back({"public_key", "must not be 32 zero bytes"});
  }
  if (!trust::safe_prefix(policy.artifact_prefix)) {
    out.push_back({"artifact_prefix",
                   "must be \"https://\", a host of letters, digits, '-' and "
                   "'.', and a path of safe names, ending in \"/\""});
  }
  if (!trust::semantic_version_text(policy.current_version)) {
    out.push_back({"current_version", "must be a semantic version (SemVer 2.0.0)"});
  }
  if (!trust::positive_decimal(policy.current_build)) {
    out.push_back({"current_build", "must be a decimal number without leading zeros"});
  }
  if (!zero_key && !trust::ed25519_public_key_valid(policy.public_key)) {
    out.push_back({"public_key",
                   "is not a usable Ed25519 public key (not a curve point, or of "
                   "small order)"});
  }
  // Key ids are digests of public keys. The policy's own id is passed along because a key cannot
  // be in use and retired at once, and it is quoted in the message so that it can be found in the
  // list.
  if (!trust::retired_key_ids_valid(policy.retired_key_ids, trust::digest(policy.public_key))) {
    out.push_back({"retired_key_ids",
                   "must list at most " + std::to_string(trust::kMaxRetiredKeyIds) +
                       " different key ids of 64 lower-case hexadecimal characters, none the "
                       "id of the policy's own public_key " +
                       quoted(trust::digest(policy.public_key))});
  }
  return out;
}

// Only the group behind `error` is examined. With identity_mismatch, for example, a bad sequence
// in the same payload is not mentioned and shows up only when the corrected payload is checked
// again.
std::vector<FieldProblem> payload_problems(Error error, const trust::Policy& policy,
                                           const trust::Payload& payload, std::uint64_t now) {
  std::vector<FieldProblem> out;
  switch (error) {
    case Error::identity_mismatch:
      identity_problems(policy, payload, out);
      break;
    case Error::invalid_payload:
      field_problems(payload, out);
      break;
    case Error::invalid_artifact_url:
      url_problems(policy, payload, out);
      break;
    case Error::catalog_expired:
      window_problems(payload, now, out);
      break;
    case Error::version_not_newer:
      newer_problems(policy, payload, out);
      break;
    // Other codes do not concern a single payload field; the empty list leaves the caller to
    // report the code itself.
    default:
      break;
  }
  return out;
}

}  // namespace orvo::catalog
