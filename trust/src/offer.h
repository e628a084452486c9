// VerifiedOffer: the release that passed every check, with what is needed to check it again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents.h"
#include "error.h"

namespace orvo::trust {

struct RevalidationSource {
  Policy policy;                      // the policy used for the verification
  std::vector<std::uint8_t> catalog;  // the catalog bytes exactly as passed in
  std::string state_directory;        // the store's directory path
};

struct VerifiedOffer {
  Payload payload;                           // every field of the verified payload, unchanged
  std::string payload_digest;                // digest of the signed payload bytes
  std::string key_id;                        // digest of the policy's public key
  std::optional<RevalidationSource> source;  // present in every offer made by verification

  // The one-item appcast XML fed to the update framework. Errors: identity_mismatch for any lane
  // but windows/x86_64; invalid_payload when the text would exceed 131,072 bytes, or would hold a
  // character that XML 1.0 cannot carry (a C0 control other than tab, line feed and carriage
  // return, or U+FFFE or U+FFFF), which the framework's XML reader would refuse.
  [[nodiscard]] Result<std::string> windows_appcast() const;

  // A full re-verification of the saved catalog and policy against the current trust state at
  // `now` (it may rewrite "state.json"); the offer itself never changes. Errors: invalid_state
  // without a source, else those of TrustStore::open and TrustStore::verify.
  [[nodiscard]] Status revalidate(std::uint64_t now) const;
};

// XML escaping: & < > " ' become &amp; &lt; &gt; &quot; &apos; ("&" first, so nothing is escaped
// twice by one call). Nothing else changes.
[[nodiscard]] std::string escape(std::string_view text);

}  // namespace orvo::trust
