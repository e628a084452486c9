// A chain of releases for the crash-safety and race tests: catalog i (i = 1, 2, ...) announces
// release i with sequence i, is verified at time now(i), and after it the state directory must
// hold exactly one text, known in advance. The key comes from a fixed seed, so the test program
// and its worker processes build the same catalogs, and a state text found on disk can be checked
// byte for byte against the state it must be.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents.h"

namespace orvo::robustness {

using Bytes = std::vector<std::uint8_t>;

class ReleaseChain {
 public:
  ReleaseChain();

  // The policy every verification of the chain uses, and its JSON text.
  const trust::Policy& policy() const { return policy_; }
  const std::string& policy_json() const { return policy_json_; }

  // Catalog i is verified at now(i); its offer is revalidated at now(i) + 1. Times step by 10 s.
  static std::uint64_t now(std::uint64_t i);

  trust::Payload payload(std::uint64_t i) const;
  Bytes catalog(std::uint64_t i) const;  // signed: costs one Ed25519 signature

  // The exact "state.json" after catalog `sequence` was accepted, all before it in order, with
  // last check time `checked_at`.
  std::string state_text(std::uint64_t sequence, std::uint64_t checked_at) const;

  // What a state text on disk is: the sequence j (1..highest) of the chain state it equals byte for
  // byte, with its last check time now(j) or now(j) + 1 (after a revalidation); nullopt for
  // anything else.
  std::optional<std::uint64_t> sequence_of(std::string_view text, std::uint64_t highest) const;

  // Catalogs first..last (inclusive) as files "<i>.json" in `folder`, skipping those present.
  void write_catalogs(const std::filesystem::path& folder, std::uint64_t first,
                      std::uint64_t last) const;

 private:
  trust::Policy policy_;
  std::string policy_json_;
  std::array<std::uint8_t, 32> seed_{};
  mutable std::vector<trust::Identity> identities_;  // identities_[i - 1] is release i's
};

// Reads a whole file; nullopt when it cannot be opened.
std::optional<std::string> read_file(const std::filesystem::path& path);

// What a state directory holds after a process was stopped in the middle of a verification.
struct DirectoryView {
  std::optional<std::string> state;      // "state.json"
  std::optional<std::string> marker;     // "initialized"
  bool lock = false;                     // "state.lock" (empty)
  std::vector<std::string> temporaries;  // ".state-<pid>-<n>.tmp" left by stopped processes
  std::vector<std::string> unexpected;   // anything else, described
};
DirectoryView view(const std::filesystem::path& directory);

}  // namespace orvo::robustness
