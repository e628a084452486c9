/*
 * Reads the policy and payload through the trust library and turns its verdicts into ToolErrors.
 * Both loaders read within a size bound, parse, and on failure hand the same bytes to
 * why_unreadable for the reason. The key and payload checks work on values already loaded, and no
 * state is kept between calls.
 */
#include "inputs.h"

#include <string>
#include <vector>

#include "crypto.h"
#include "document_diagnosis.h"
#include "failure.h"
#include "field_diagnosis.h"
#include "options.h"
#include "rules.h"
#include "trust_limits.h"
#include "verify.h"

namespace orvo::catalog {

namespace {

// Every entry starts with its own line feed, so the result can follow a colon directly and an
// empty list adds nothing to the message.
std::string listed(const std::vector<FieldProblem>& problems) {
  std::string out;
  for (const FieldProblem& problem : problems) {
    out += "\n  field \"" + problem.field + "\": " + problem.reason;
  }
  return out;
}

}  // namespace

trust::Policy load_policy(const std::filesystem::path& path) {
  const Bytes bytes = read_whole_file(path, trust::kMaxPolicyBytes, "--policy");
  const std::string name = option_label("policy", path);
  const std::optional<trust::Policy> policy = trust::read_policy(bytes);
  if (!policy) {
    throw ToolError(name + " is not a policy document the library reads: " +
                    why_unreadable(bytes, kPolicyFields));
  }
  // Parsing shows only that the document can be read; its values are judged here, so callers never
  // receive a policy that check_policy refused.
  if (const trust::Status status = trust::check_policy(*policy); !status) {
    throw ToolError(name + " is refused by the library (" +
                    std::string(trust::error_name(status.error())) +
                    "):" + listed(policy_problems(*policy)));
  }
  return *policy;
}

PayloadFile load_payload(const std::filesystem::path& path) {
  PayloadFile file;
  file.bytes = read_whole_file(path, trust::kMaxPayloadBytes, "--payload");
  const std::string name = option_label("payload", path);
  // Tested before parsing so that an empty file gets a plain message instead of a parse diagnosis.
  if (file.bytes.empty()) {
    throw ToolError(name + " is empty");
  }
  std::optional<trust::Payload> payload = trust::read_payload(file.bytes);
  if (!payload) {
    throw ToolError(name + " is not a payload document the library reads: " +
                    why_unreadable(file.bytes, kPayloadFields));
  }
  file.payload = std::move(*payload);
  return file;
}

// A dangling link counts as something here, so it goes on to the read instead of passing as a free
// name.
void require_payload_or_nothing_at_out(const std::filesystem::path& out) {
  if (!something_at(out)) {
    return;
  }
  const Bytes bytes = read_whole_file(out, trust::kMaxPayloadBytes, "--out");
  if (!trust::read_payload(bytes)) {
    throw ToolError(option_label("out", out) +
                    " is not a payload document the library reads; a file at --out is only ever "
                    "replaced by a payload");
  }
}

std::string policy_keys(const trust::Policy& policy) {
  std::string text = "the policy names " + trust::hex(policy.public_key) + ", key id " +
                     trust::digest(policy.public_key);
  // Retired ids "a" and "b" give " and retires key id a, b"; an empty list adds nothing.
  for (std::size_t i = 0; i < policy.retired_key_ids.size(); ++i) {
    text += (i == 0 ? " and retires key id " : ", ") + policy.retired_key_ids[i];
  }
  return text;
}

void require_policy_key(const SecretSeed& seed, const trust::Policy& policy) {
  const std::optional<std::array<std::uint8_t, 32>> public_key =
      trust::ed25519_public_key(seed.bytes());
  if (!public_key) {
    throw ToolError("the public key of the secret key could not be computed");
  }
  // Only the current public_key is compared, so a retired key fails here too, and the message then
  // shows both sides' keys.
  if (*public_key != policy.public_key) {
    throw ToolError(
        "the secret key of --secret does not belong to the policy's public_key (--policy); its "
        "public key is " +
        trust::hex(*public_key) + ", key id " + trust::digest(*public_key) + "; " +
        policy_keys(policy));
  }
}

void require_acceptable_payload(const trust::Policy& policy, const trust::Payload& payload,
                                std::uint64_t now) {
  const trust::Status status = trust::check_payload(policy, payload, now);
  if (status) {
    return;
  }
  // The diagnosis may find no field to name; the message then ends with "for this policy and time"
  // instead of a colon with nothing after it.
  const std::vector<FieldProblem> problems = payload_problems(status.error(), policy, payload, now);
  throw ToolError("the payload would be refused by the update helper (" +
                  std::string(trust::error_name(status.error())) + ")" +
                  (problems.empty() ? std::string(" for this policy and time") : ":") +
                  listed(problems));
}

}  // namespace orvo::catalog
