// The inputs of the benchmarks: one fixed key and policy, catalogs signed with it, the largest
// trust state (4,096 identities of the longest admissible fields, close to the 2 MiB limit), the
// largest catalog (131,072 bytes, its payload 65,536), and scratch directories.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_fixture.h"
#include "crypto.h"
#include "documents.h"

namespace orvo::bench {

using Bytes = std::vector<std::uint8_t>;

// The time every benchmark verifies at (the fixture's).
inline constexpr std::uint64_t kNow = testing::kFixtureNow;

const trust::Ed25519KeyPair& key();
const trust::Policy& policy();
const std::string& policy_json();

// Release n (n >= 1) of the largest state's list: the longest admissible release id (128 bytes),
// version (64 bytes) and build (16 digits), all increasing with n.
trust::Payload release(std::uint64_t n);

// The payload as compact JSON, and a signed catalog around payload bytes.
std::string payload_json(const trust::Payload& payload);
Bytes signed_catalog(std::span<const std::uint8_t> payload_bytes);

// A catalog of release 1 with short notes: what a fresh state directory sees first.
const Bytes& first_catalog();

// The catalog of release 4,096 at the largest sizes: notes of 16,384 bytes, the payload padded
// with JSON whitespace to 65,536 bytes and the envelope to 131,072.
const Bytes& largest_catalog();

// The text of the largest state: releases 1..4,096 remembered, the last accepted catalog being
// largest_catalog() (so verifying it again succeeds and keeps all 4,096).
const std::string& largest_state();

// The bytes of the signed message of a catalog (context line + payload bytes) and its signature,
// for the bare signature benchmarks.
struct SignedMessage {
  Bytes message;
  std::array<std::uint8_t, 64> signature{};
};
SignedMessage signed_message(const Bytes& catalog);

// A fresh directory under the temporary folder (TMPDIR), removed with its content at destruction.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  void write(std::string_view name, std::string_view content) const;

 private:
  std::filesystem::path path_;
};

// What one call of the state write costs at the least: write `bytes` to a new file in
// `directory`, flush it to the disk, rename it over `target`.
void write_flush_rename(const std::filesystem::path& directory, const std::filesystem::path& target,
                        std::string_view bytes);

}  // namespace orvo::bench
