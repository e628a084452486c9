// Errors of the trust library are values, never exceptions. `Result<T>` carries either a value or
// one `Error`; it is [[nodiscard]], so a result cannot be dropped unread.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>

namespace orvo::trust {

// The thirteen errors, in this order; the interface's result codes index a table by this position.
enum class Error : std::uint8_t {
  unconfigured,
  invalid_envelope,
  invalid_signature,
  invalid_payload,
  identity_mismatch,
  invalid_artifact_url,
  version_not_newer,
  catalog_expired,
  rollback_rejected,
  invalid_state,
  state_busy,
  state_io,
  not_in_rollout,
};
inline constexpr std::size_t kErrorCount = 13;

// The text form of an error is its name ("invalid_signature").
constexpr std::string_view error_name(Error error) noexcept {
  constexpr std::string_view kNames[kErrorCount] = {
      "unconfigured",      "invalid_envelope",     "invalid_signature", "invalid_payload",
      "identity_mismatch", "invalid_artifact_url", "version_not_newer", "catalog_expired",
      "rollback_rejected", "invalid_state",        "state_busy",        "state_io",
      "not_in_rollout"};
  return kNames[static_cast<std::size_t>(error)];
}

struct Ok {
  friend bool operator==(Ok, Ok) = default;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Error error) : v_(std::in_place_index<1>, error) {}         // NOLINT: implicit on purpose

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  // Preconditions: ok() for value(), !ok() for error().
  const T& value() const& { return std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  Error error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// Success or one error.
using Status = Result<Ok>;

}  // namespace orvo::trust
