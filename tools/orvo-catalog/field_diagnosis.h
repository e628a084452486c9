// Names the field behind a refusal of the library's checks.
//
// The decision is always the library's (check_policy / check_payload of verify.h); these
// functions only explain it. Given the Error the library returned, they re-check the single fields
// that this Error concerns with the library's own rule functions (rules.h, semver.h, crypto.h),
// in verification order, and list every field that fails, each with what it must be.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "documents.h"
#include "error.h"

namespace orvo::catalog {

struct FieldProblem {
  std::string field;   // the JSON key (or keys) concerned
  std::string reason;  // what the value must be
};

// Why check_policy refused the policy (unconfigured).
std::vector<FieldProblem> policy_problems(const trust::Policy& policy);

// Why check_payload refused the payload with `error`, for a policy that passed check_policy.
std::vector<FieldProblem> payload_problems(trust::Error error, const trust::Policy& policy,
                                           const trust::Payload& payload, std::uint64_t now);

}  // namespace orvo::catalog
