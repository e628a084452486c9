// Reading the policy and payload files through the library's own reader and checks. A refusal is
// a ToolError that names the file and, where the library's check failed, the field(s) concerned.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "documents.h"
#include "files.h"
#include "secret_key.h"

namespace orvo::catalog {

// The policy file read as a Policy document and passed through check_policy.
trust::Policy load_policy(const std::filesystem::path& path);

struct PayloadFile {
  Bytes bytes;  // exactly the file's bytes: these are what gets signed
  trust::Payload payload;
};

// The payload file read as a Payload document (1 to 65,536 bytes), not yet checked.
PayloadFile load_payload(const std::filesystem::path& path);

// A file at --out (of `artifact`) must be a payload document the library reads, so that only a
// payload is ever replaced by one; anything else is refused with a ToolError naming --out.
void require_payload_or_nothing_at_out(const std::filesystem::path& out);

// The policy's keys as refusals name them: "the policy names <hex>, key id <id>", and the retired
// key ids when it lists any.
std::string policy_keys(const trust::Policy& policy);

// The secret key's public key is the policy's public_key: a catalog or installer signed with any
// other key (a retired one included) is refused on every installation built with this policy.
void require_policy_key(const SecretSeed& seed, const trust::Policy& policy);

// check_payload of the library for this policy at `now`; a refusal names the field(s).
void require_acceptable_payload(const trust::Policy& policy, const trust::Payload& payload,
                                std::uint64_t now);

}  // namespace orvo::catalog
