// The steps of catalog verification that TrustStore::verify runs, exposed so that the publisher's
// tool applies exactly the same rules to a payload before signing it.
#pragma once

#include <cstdint>

#include "documents.h"
#include "error.h"

namespace orvo::trust {

// The policy checks (unconfigured on failure).
[[nodiscard]] Status check_policy(const Policy& policy);

// The checks of a parsed payload against a valid policy at `now`, in verification order: product
// and lane (identity_mismatch), fields (invalid_payload), artifact URL (invalid_artifact_url),
// validity window (catalog_expired), newer than the running build (version_not_newer or
// invalid_payload). The first failure is the result.
[[nodiscard]] Status check_payload(const Policy& policy, const Payload& payload, std::uint64_t now);

}  // namespace orvo::trust
