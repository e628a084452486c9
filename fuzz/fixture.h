// What the fuzz targets share: one fixed signing key, a valid Windows policy under it, a fixed
// "now", catalogs signed with that key, and a scratch state directory.
//
// The key is derived from a fixed seed so that the signed seed corpora in the tree stay valid
// across runs and machines (fuzz/seeds.cpp writes them with the same key).
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_fixture.h"
#include "crypto.h"
#include "documents.h"

namespace orvo::fuzz {

using Bytes = std::vector<std::uint8_t>;

// The time every target verifies at unless the input chooses another (the fixture's).
inline constexpr std::uint64_t kNow = testing::kFixtureNow;

const trust::Ed25519KeyPair& fixed_key();

// production/stable/windows/x86_64, running 0.1.240 build 240, artifacts under
// "https://artifacts.example.test/", signed by fixed_key().
const trust::Policy& fixed_policy();
// The same policy as JSON text (object form).
const std::string& fixed_policy_json();

// A valid payload for release 0.1.241 build 241, sequence 1, valid at kNow.
trust::Payload valid_payload();

// The payload as compact JSON (object form, keys in field order).
std::string payload_json(const trust::Payload& payload);

// An envelope around `payload_bytes`, signed with fixed_key() over the context line and the bytes.
Bytes signed_catalog(std::span<const std::uint8_t> payload_bytes);

Bytes to_bytes(std::string_view text);

// A state directory of this process on a memory file system when there is one (/dev/shm), so that
// the store's flushes cost little; removed with its content when the process ends normally.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const;
  // Removes every entry inside the directory.
  void clear() const;
  // Every entry by name with its content (a directory or a link shows as a marker text).
  std::map<std::string, std::string> snapshot() const;
  void write(std::string_view name, std::string_view content) const;

 private:
  std::string path_;
};

}  // namespace orvo::fuzz
