// The library interface: five C functions over the verification, the offer and its appcast.
//
// Every function catches everything at its boundary: no exception leaves the library. A caught
// fault gives the function's failure result (verify 1 with a null out-pointer, copy 0,
// revalidate 1); whatever the call held (store, lock, buffers) is released by unwinding first.
#include "lib.h"

#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "documents.h"
#include "offer.h"
#include "orvo_update_trust.h"
#include "store.h"
#include "trust_limits.h"

// The opaque handle: exactly one VerifiedOffer.
struct OrvoVerifiedOffer {
  orvo::trust::VerifiedOffer offer;
};

namespace orvo::trust {

namespace {

// Result codes that do not come from an Error.
constexpr std::int32_t kCodeSuccess = ORVO_UPDATE_TRUST_OK;
constexpr std::int32_t kCodeNullOrFault = ORVO_UPDATE_TRUST_INTERNAL;
constexpr std::int32_t kCodeUnreadablePolicy = ORVO_UPDATE_TRUST_POLICY;
constexpr std::int32_t kCodeOutOfBounds = ORVO_UPDATE_TRUST_INPUT;
constexpr std::int32_t kCodeBadDirectoryText = ORVO_UPDATE_TRUST_STATE;

// Indexed by the Error's position; errors sharing a code cannot be told apart by the caller.
constexpr std::int32_t kErrorCodes[kErrorCount] = {
    ORVO_UPDATE_TRUST_POLICY,     // unconfigured
    ORVO_UPDATE_TRUST_INPUT,      // invalid_envelope
    ORVO_UPDATE_TRUST_SIGNATURE,  // invalid_signature
    ORVO_UPDATE_TRUST_INPUT,      // invalid_payload
    ORVO_UPDATE_TRUST_IDENTITY,   // identity_mismatch
    ORVO_UPDATE_TRUST_IDENTITY,   // invalid_artifact_url
    ORVO_UPDATE_TRUST_NOT_NEWER,  // version_not_newer
    ORVO_UPDATE_TRUST_EXPIRED,    // catalog_expired
    ORVO_UPDATE_TRUST_ROLLBACK,   // rollback_rejected
    ORVO_UPDATE_TRUST_STATE,      // invalid_state
    ORVO_UPDATE_TRUST_STATE,      // state_busy
    ORVO_UPDATE_TRUST_STATE,      // state_io
    ORVO_UPDATE_TRUST_NOT_NEWER,  // not_in_rollout
};

// Offer text fields 1..6 of orvo_update_trust_offer_copy (0 is the appcast, rendered per call).
enum class OfferField : std::uint32_t {
  appcast,
  url,
  sha256,
  version,
  build,
  release_id,
  ed_signature
};
static_assert(static_cast<std::uint32_t>(OfferField::appcast) == ORVO_UPDATE_TRUST_FIELD_APPCAST &&
              static_cast<std::uint32_t>(OfferField::url) == ORVO_UPDATE_TRUST_FIELD_ARTIFACT_URL &&
              static_cast<std::uint32_t>(OfferField::sha256) == ORVO_UPDATE_TRUST_FIELD_SHA256 &&
              static_cast<std::uint32_t>(OfferField::version) == ORVO_UPDATE_TRUST_FIELD_VERSION &&
              static_cast<std::uint32_t>(OfferField::build) == ORVO_UPDATE_TRUST_FIELD_BUILD &&
              static_cast<std::uint32_t>(OfferField::release_id) ==
                  ORVO_UPDATE_TRUST_FIELD_RELEASE_ID &&
              static_cast<std::uint32_t>(OfferField::ed_signature) ==
                  ORVO_UPDATE_TRUST_FIELD_SIGNATURE);
static_assert(static_cast<std::uint32_t>(OfferField::ed_signature) + 1 == kOfferFieldCount);

bool within(std::uint64_t length, std::uint64_t most) {
  return length >= 1 && length <= most;
}

InterfaceOutcome failure(Error error) {
  return {result_code(error), error, std::nullopt};
}

InterfaceOutcome failure(std::int32_t code) {
  return {code, std::nullopt, std::nullopt};
}

}  // namespace

std::int32_t result_code(Error error) noexcept {
  return kErrorCodes[static_cast<std::size_t>(error)];
}

bool utf8_without_nul(const std::uint8_t* bytes, std::uint64_t length) noexcept {
  std::uint64_t i = 0;
  while (i < length) {
    const std::uint8_t lead = bytes[i];
    if (lead == 0) {
      return false;
    }
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::uint64_t extra = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;  // the smallest code point that needs this many bytes
    if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      code = lead & 0x1Fu;
      least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      code = lead & 0x0Fu;
      least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      code = lead & 0x07u;
      least = 0x10000;
    } else {
      return false;  // a continuation byte in lead position, or 0xF8..0xFF
    }
    if (length - i <= extra) {
      return false;  // truncated sequence
    }
    for (std::uint64_t k = 1; k <= extra; ++k) {
      const std::uint8_t next = bytes[i + k];
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      code = (code << 6) | (next & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

InterfaceOutcome interface_verify(const std::uint8_t* catalog, std::uint64_t catalog_len,
                                  const std::uint8_t* policy, std::uint64_t policy_len,
                                  const std::uint8_t* state_dir, std::uint64_t state_dir_len,
                                  std::uint64_t now) {
  if (catalog == nullptr || !within(catalog_len, kMaxCatalogBytes)) {
    return failure(kCodeOutOfBounds);
  }
  if (policy == nullptr || !within(policy_len, kMaxPolicyBytes)) {
    return failure(kCodeOutOfBounds);
  }
  // The policy is read before the directory is looked at: bad policy text with a bad directory
  // gives the policy's code.
  const std::optional<Policy> parsed =
      read_policy(std::span<const std::uint8_t>(policy, static_cast<std::size_t>(policy_len)));
  if (!parsed) {
    return failure(kCodeUnreadablePolicy);
  }
  if (state_dir == nullptr || !within(state_dir_len, kMaxStateDirectoryBytes)) {
    return failure(kCodeOutOfBounds);
  }
  if (!utf8_without_nul(state_dir, state_dir_len)) {
    return failure(kCodeBadDirectoryText);
  }
  const std::string directory(reinterpret_cast<const char*>(state_dir),
                              static_cast<std::size_t>(state_dir_len));
  Result<TrustStore> store = TrustStore::open(directory);
  if (!store) {
    return failure(store.error());
  }
  // The store, and with it the lock, is released when this function returns, on every path.
  Result<VerifiedOffer> verified = store.value().verify(
      std::span<const std::uint8_t>(catalog, static_cast<std::size_t>(catalog_len)), parsed.value(),
      now);
  if (!verified) {
    return failure(verified.error());
  }
  return {kCodeSuccess, std::nullopt, std::move(verified).value()};
}

}  // namespace orvo::trust

extern "C" {

int32_t orvo_update_trust_verify(const uint8_t* catalog, uint64_t catalog_len,
                                 const uint8_t* policy, uint64_t policy_len,
                                 const uint8_t* state_dir, uint64_t state_dir_len, uint64_t now,
                                 OrvoVerifiedOffer** out_offer) {
  using orvo::trust::kCodeNullOrFault;
  if (out_offer == nullptr) {
    return kCodeNullOrFault;
  }
  *out_offer = nullptr;
  try {
    orvo::trust::InterfaceOutcome outcome = orvo::trust::interface_verify(
        catalog, catalog_len, policy, policy_len, state_dir, state_dir_len, now);
    if (outcome.code != orvo::trust::kCodeSuccess || !outcome.offer) {
      return outcome.code != orvo::trust::kCodeSuccess ? outcome.code : kCodeNullOrFault;
    }
    *out_offer = new OrvoVerifiedOffer{std::move(*outcome.offer)};
    return orvo::trust::kCodeSuccess;
  } catch (...) {
    *out_offer = nullptr;
    return kCodeNullOrFault;
  }
}

uint64_t orvo_update_trust_offer_copy(const OrvoVerifiedOffer* offer, uint32_t index,
                                      uint8_t* buffer, uint64_t capacity) {
  using orvo::trust::OfferField;
  if (offer == nullptr || index >= orvo::trust::kOfferFieldCount) {
    return 0;
  }
  try {
    const orvo::trust::Payload& payload = offer->offer.payload;
    std::string appcast;
    std::string_view value;
    switch (static_cast<OfferField>(index)) {
      case OfferField::appcast: {
        orvo::trust::Result<std::string> rendered = offer->offer.windows_appcast();
        if (!rendered) {
          return 0;
        }
        appcast = std::move(rendered).value();
        value = appcast;
        break;
      }
      case OfferField::url:
        value = payload.url;
        break;
      case OfferField::sha256:
        value = payload.sha256;
        break;
      case OfferField::version:
        value = payload.version;
        break;
      case OfferField::build:
        value = payload.build;
        break;
      case OfferField::release_id:
        value = payload.release_id;
        break;
      case OfferField::ed_signature:
        value = payload.ed_signature;
        break;
    }
    const uint64_t length = value.size();
    if (buffer != nullptr && capacity > length) {
      if (length != 0) {
        std::memcpy(buffer, value.data(), value.size());
      }
      buffer[length] = 0;
    }
    return length + 1;
  } catch (...) {
    return 0;
  }
}

uint64_t orvo_update_trust_offer_size(const OrvoVerifiedOffer* offer) {
  return offer == nullptr ? 0 : offer->offer.payload.size;
}

int32_t orvo_update_trust_offer_revalidate(const OrvoVerifiedOffer* offer, uint64_t now) {
  using orvo::trust::kCodeNullOrFault;
  if (offer == nullptr) {
    return kCodeNullOrFault;
  }
  try {
    const orvo::trust::Status status = offer->offer.revalidate(now);
    return status ? orvo::trust::kCodeSuccess : orvo::trust::result_code(status.error());
  } catch (...) {
    return kCodeNullOrFault;
  }
}

void orvo_update_trust_offer_free(OrvoVerifiedOffer* offer) {
  delete offer;
}

}  // extern "C"
