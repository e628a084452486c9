// Catalogs for this build's helper: signed with the build's own throwaway catalog-signing key and
// shaped by the policy built into the helper, so that the helper accepts them unless a test
// changes something on purpose; and the trust library's verdict on a catalog under that policy.
// Portable (native and Windows test programs).
//
// The secret seed is read from the file the configure step made (ORVO_SIGNING_KEY_FILE, in the
// publisher tool's format); every function throws std::runtime_error when the file, the built-in
// policy or the pair of them is not what the build promises.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "catalog_fixture.h"
#include "crypto.h"
#include "documents.h"

namespace orvo::testing {

// A policy document read as the trust library reads it.
trust::Policy readPolicy(std::string_view document);

// The policy text of the generated deployment header, read as the trust library reads it.
trust::Policy builtInPolicy();

// A signing key pair from a secret seed file in the publisher tool's format (64 hex digits and a
// line feed).
trust::Ed25519KeyPair readSigningKey(const std::filesystem::path& file);

// The build's signing key pair, from the secret seed file.
trust::Ed25519KeyPair buildSigningKey();

// A catalog fixture with `key` and `policy`: a payload for a release newer than the policy's
// running one (version and build one patch step above), sequence 1, issued a minute before `now`,
// expiring a day after it, its artifact under the policy's artifact prefix and signed with `key`.
// The key need not be the policy's (a catalog its helper must refuse).
CatalogFixture catalogFixture(std::uint64_t now, const trust::Ed25519KeyPair& key,
                              const trust::Policy& policy);

// The same with the build's key and the built-in policy.
CatalogFixture buildCatalogFixture(std::uint64_t now);

// The catalog bytes as text (what the server sends).
std::string text(const Bytes& bytes);

// orvo_update_trust_verify of `catalog` under the built-in policy with the trust state in
// `stateDirectory` (UTF-8) at `now`, as the helper calls it: its result code (ORVO_UPDATE_TRUST_*).
// An accepted catalog updates that trust state; the offer is freed.
std::int32_t verifyWithBuiltInPolicy(const Bytes& catalog, std::string_view stateDirectory,
                                     std::uint64_t now);

}  // namespace orvo::testing
