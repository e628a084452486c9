// Every fixed value of the trust library's formats and checks, named once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "orvo_product.h"
#include "orvo_update_trust.h"

namespace orvo::trust {

// The signed message is this context line followed directly by the payload bytes.
inline constexpr std::string_view kSignatureContext = ORVO_PRODUCT_CONTEXT_LINE;
// The public header publishes the same line (the configure step compares them too).
static_assert(kSignatureContext == ORVO_UPDATE_TRUST_CONTEXT);
static_assert(kSignatureContext.size() == 38 && kSignatureContext.back() == '\n');

// Interface bounds.
inline constexpr std::uint64_t kMaxCatalogBytes = ORVO_UPDATE_TRUST_MAX_CATALOG_BYTES;
inline constexpr std::uint64_t kMaxPolicyBytes = ORVO_UPDATE_TRUST_MAX_POLICY_BYTES;
inline constexpr std::uint64_t kMaxStateDirectoryBytes = ORVO_UPDATE_TRUST_MAX_STATE_DIR_BYTES;
inline constexpr std::uint32_t kOfferFieldCount = ORVO_UPDATE_TRUST_FIELD_SIGNATURE + 1;

// Catalog and payload.
inline constexpr std::uint32_t kSchema = 1;                   // envelope, payload and state
inline constexpr std::size_t kMaxPayloadBase64Bytes = 87384;  // Base64 length of 65,536 bytes
inline constexpr std::size_t kMaxPayloadBytes = 65536;
inline constexpr std::string_view kProduct = ORVO_PRODUCT_WORD;
inline constexpr std::uint64_t kMaxSequence = 9007199254740991ULL;  // 2^53 - 1
inline constexpr std::uint64_t kMaxDecimal = 9007199254740991ULL;   // positive_decimal ceiling
inline constexpr std::uint64_t kMaxArtifactSize = 2147483647ULL;    // 2^31 - 1
inline constexpr std::size_t kMaxNotesBytes = 16384;
inline constexpr std::size_t kMaxVersionBytes = 64;
inline constexpr std::uint64_t kMaxValiditySeconds = 604800;  // seven days
inline constexpr std::uint64_t kMaxClockSkewSeconds = 300;

// Staged roll-out (rollout.h): the payload's "rollout_permille" and the installation's seed.
inline constexpr std::uint32_t kFullRollout = 1000;  // also the value of an absent field
inline constexpr std::uint64_t kRolloutBuckets = 1000;
inline constexpr std::string_view kRolloutSeedFile = "rollout_seed";
inline constexpr std::size_t kRolloutSeedBytes = 32;
inline constexpr std::size_t kRolloutSeedTextBytes = 64;  // lower-case hex, nothing else

// Field rules.
inline constexpr std::size_t kMinPrefixBytes = 8;
inline constexpr std::size_t kMaxPrefixBytes = 1800;
inline constexpr std::string_view kHttpsScheme = "https://";
inline constexpr std::size_t kMaxIdentifierBytes = 128;
inline constexpr std::size_t kMaxDecimalDigits = 16;
inline constexpr std::size_t kDigestTextBytes = 64;
inline constexpr std::size_t kSignatureBytes = 64;
inline constexpr std::size_t kSignatureBase64Bytes = 88;
inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kMaxRetiredKeyIds = 16;  // policy "retired_key_ids"

// Documents.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Trust state.
inline constexpr std::size_t kMaxStateBytes = 2097152;  // 2 MiB, read or written
inline constexpr std::size_t kMaxIdentities = 4096;
inline constexpr std::string_view kStateFile = "state.json";
inline constexpr std::string_view kInitializedFile = "initialized";
inline constexpr std::string_view kInitializedContent = "orvo-updater-state-v1\n";
static_assert(kInitializedContent.size() == 22);
inline constexpr std::string_view kLockFile = "state.lock";
inline constexpr std::string_view kTempPrefix = ".state-";
inline constexpr std::string_view kTempSuffix = ".tmp";
inline constexpr unsigned kTempAttempts = 128;

// Appcast.
inline constexpr std::size_t kMaxAppcastBytes = ORVO_UPDATE_TRUST_MAX_FIELD_BYTES;

}  // namespace orvo::trust
