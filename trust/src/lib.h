// The steps behind the library interface's verification, in C++ form, so that the publisher's
// tool runs exactly what a caller of orvo_update_trust_verify gets and can also name the error.
#pragma once

#include <cstdint>
#include <optional>

#include "error.h"
#include "offer.h"

namespace orvo::trust {

// The interface's result code of an error: one fixed table of twelve entries indexed by the
// error's position, shared by verification and revalidation.
[[nodiscard]] std::int32_t result_code(Error error) noexcept;

struct InterfaceOutcome {
  std::int32_t code = 1;               // the result code the interface returns
  std::optional<Error> error;          // the error behind the code, when one produced it
  std::optional<VerifiedOffer> offer;  // present exactly when code is 0
};

// Every step of orvo_update_trust_verify after the out-pointer check: the bounds of the
// catalog, the policy text (read before the directory is looked at), the directory's bounds and
// UTF-8 form, opening the store, verifying, closing the store. Null pointers count as out of
// bounds. May throw only what the library's internals may throw (memory exhaustion); the
// interface catches that.
[[nodiscard]] InterfaceOutcome interface_verify(const std::uint8_t* catalog,
                                                std::uint64_t catalog_len,
                                                const std::uint8_t* policy,
                                                std::uint64_t policy_len,
                                                const std::uint8_t* state_dir,
                                                std::uint64_t state_dir_len, std::uint64_t now);

// Whether `bytes` is well-formed UTF-8 without a NUL byte: no overlong forms, no encoded
// surrogates (U+D800-U+DFFF), nothing above U+10FFFF, no truncated sequence.
[[nodiscard]] bool utf8_without_nul(const std::uint8_t* bytes, std::uint64_t length) noexcept;

}  // namespace orvo::trust
