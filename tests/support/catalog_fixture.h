// Builds and signs catalogs with the trust library's own signing, for tests of every layer.
// A fixture holds a fresh key pair, a valid Windows policy and a valid payload for a release newer
// than the policy's running build; tests change fields and sign again.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto.h"
#include "documents.h"

namespace orvo::testing {

using Bytes = std::vector<std::uint8_t>;

Bytes to_bytes(std::string_view text);

// 1.8e9 seconds: 2027-01-15, every fixture's `now`, and the time the fuzz targets and the
// benchmarks verify at.
inline constexpr std::uint64_t kFixtureNow = 1'800'000'000;

struct CatalogFixture {
  CatalogFixture();  // fresh key; now = kFixtureNow
  // The key derived from `seed`, so that its signatures are the same on every run and machine
  // (signed inputs kept in the tree stay valid); throws std::runtime_error when it cannot be
  // derived.
  explicit CatalogFixture(const std::array<std::uint8_t, trust::kEd25519SeedBytes>& seed);
  explicit CatalogFixture(const trust::Ed25519KeyPair& key_pair);

  std::uint64_t now;
  trust::Ed25519KeyPair key;
  trust::Policy policy;    // production/stable/windows/x86_64, 0.1.240 / 240,
                           // artifact prefix "https://artifacts.example.test/"
  trust::Payload payload;  // release "r-0.1.241", 0.1.241 / 241, sequence 1, issued now - 60,
                           // expires now + 86400, url prefix + sha256 + "/OrvoSetup.exe"

  // Compact JSON, object form, keys in field order; "retired_key_ids" only when not empty,
  // "rollout_permille" only when not 1000.
  static std::string policy_json(const trust::Policy& policy);
  static std::string payload_json(const trust::Payload& payload);
  static std::string envelope_json(std::uint32_t schema, std::string_view payload_base64,
                                   std::string_view signature_base64);

  std::string policy_json() const { return policy_json(policy); }

  // Base64 of the Ed25519 signature of `message` with this fixture's key.
  std::string sign_base64(std::span<const std::uint8_t> message) const;

  // A complete catalog: the payload's JSON bytes, signed over the context line + bytes.
  Bytes catalog() const;
  Bytes catalog(const trust::Payload& p) const;
  // A catalog around arbitrary payload bytes (signed correctly over them).
  Bytes catalog_of_payload_bytes(std::span<const std::uint8_t> payload_bytes) const;

  // Sets payload.url from policy.artifact_prefix, payload.sha256 and `file_name`.
  void set_url(std::string_view file_name = "OrvoSetup.exe");
};

// The one fixture of the fuzz targets and the benchmarks: its key derived from a fixed seed, so
// that the signed seed corpora kept in the tree (fuzz/corpus, written by fuzz/seeds.cpp) stay
// valid across runs and machines. Built on first use; throws as the seed constructor does.
const CatalogFixture& fixed_fixture();

// A fresh directory under the system's temporary folder, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The path as UTF-8 text, as the trust library takes it.
  std::string str() const;
  // A name inside the directory, as UTF-8 text.
  std::string file(std::string_view name) const;

  // The names of the directory's entries.
  std::set<std::string> entries() const;
  // Writes `bytes` to the file `name` (created or truncated); throws on failure.
  void write(std::string_view name, std::string_view bytes) const;
  // The whole content of the file `name`; throws when it cannot be read.
  std::string read(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

}  // namespace orvo::testing
