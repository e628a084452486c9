/*
 * Builds a reproducible series of signed catalogs and the state text each must leave behind, and
 * classifies what is found on disk. Everything about release i is computed from i, the fixed seed
 * and the policy. payload() is the common source: catalog() signs its JSON, state_text() hashes
 * the same JSON and gathers the identities, and sequence_of() rebuilds state texts to compare them
 * with a found one.
 */
#include "release_chain.h"

#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>

#include "base64.h"
#include "catalog_fixture.h"
#include "crypto.h"
#include "rules.h"
#include "trust_limits.h"

namespace orvo::robustness {

namespace {

constexpr std::uint64_t kFirstNow = 1'800'000'000;
constexpr std::uint64_t kStep = 10;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

ReleaseChain::ReleaseChain() {
  for (std::size_t i = 0; i < seed_.size(); ++i) {
    // The cast keeps the low byte: i = 1 gives 0xA5 ^ 37 = 0x80, and i = 7 gives 0xA6.
    seed_[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 37));
  }
  const auto public_key = trust::ed25519_public_key(seed_);
  if (!public_key) {
    throw std::runtime_error("cannot derive the chain's key");
  }
  policy_.environment = "production";
  policy_.channel = "stable";
  policy_.platform = "windows";
  policy_.architecture = "x86_64";
  policy_.current_version = "0.1.240";
  policy_.current_build = "240";
  policy_.artifact_prefix = "https://artifacts.example.test/";
  policy_.public_key = *public_key;
  // Comes after the last field is set, since the text is made once and then reused.
  policy_json_ = testing::CatalogFixture::policy_json(policy_);
}

std::uint64_t ReleaseChain::now(std::uint64_t i) {
  // Release 3 gets 1'800'000'030; the step leaves room for its revalidation one second later,
  // before release 4's time.
  return kFirstNow + kStep * i;
}

// Release 5 has version 0.2.5 and build 305, above the policy's 0.1.240 and 240. Any change here
// changes both the catalogs and the expected states.
trust::Payload ReleaseChain::payload(std::uint64_t i) const {
  const std::string n = std::to_string(i);
  const std::string artifact = "artifact of release " + n;
  trust::Payload p;
  p.schema = trust::kSchema;
  p.product = std::string(trust::kProduct);
  p.environment = policy_.environment;
  p.channel = policy_.channel;
  p.platform = policy_.platform;
  p.architecture = policy_.architecture;
  p.release_id = "r-" + n;
  p.version = "0.2." + n;
  p.build = std::to_string(300 + i);
  p.sequence = i;
  // The validity window runs from a minute before now(i) to a day after, so it covers the
  // revalidation at now(i) + 1 too.
  p.issued_at = now(i) - 60;
  p.expires_at = now(i) + 86400;
  p.size = artifact.size();
  p.sha256 = trust::digest(bytes_of(artifact));
  std::array<std::uint8_t, trust::kSignatureBytes> signature{};
  for (std::size_t k = 0; k < signature.size(); ++k) {
    // The bytes count up from i, wrapping at 256; they are not computed from the artifact.
    signature[k] = static_cast<std::uint8_t>(i + k);
  }
  p.ed_signature = trust::base64_encode(signature);
  p.url = policy_.artifact_prefix + p.sha256 + "/Setup-" + n + ".exe";
  p.notes = "Release " + n;
  return p;
}

Bytes ReleaseChain::catalog(std::uint64_t i) const {
  const std::string payload_text = testing::CatalogFixture::payload_json(payload(i));
  // The signature covers the context followed by the exact payload text that the envelope carries
  // in base64, so both must use this one string.
  Bytes message = testing::to_bytes(trust::kSignatureContext);
  message.insert(message.end(), payload_text.begin(), payload_text.end());
  const auto signature = trust::ed25519_sign(seed_, message);
  if (!signature) {
    throw std::runtime_error("cannot sign a chain catalog");
  }
  return testing::to_bytes(testing::CatalogFixture::envelope_json(
      trust::kSchema, trust::base64_encode(bytes_of(payload_text)),
      trust::base64_encode(*signature)));
}

std::string ReleaseChain::state_text(std::uint64_t sequence, std::uint64_t checked_at) const {
  // Fills the cache only as far as needed: with 3 identities held and sequence 5, it adds releases
  // 4 and 5. This const method writes to it, so threads sharing a chain would need a lock.
  while (identities_.size() < sequence) {
    const trust::Payload p = payload(identities_.size() + 1);
    identities_.push_back(
        {p.release_id, p.sha256, trust::immutable_identity(p), p.version, p.build});
  }
  trust::State state;
  state.schema = trust::kSchema;
  state.lane = policy_.environment + "/" + policy_.channel + "/" + policy_.platform + "/" +
               policy_.architecture;
  state.key_id = trust::digest(policy_.public_key);
  state.sequence = sequence;
  state.payload_sha256 =
      trust::digest(bytes_of(testing::CatalogFixture::payload_json(payload(sequence))));
  state.last_checked_at = checked_at;
  // The cache may be longer after an earlier call for a higher sequence, so only the first entries
  // are taken.
  state.identities.assign(identities_.begin(),
                          identities_.begin() + static_cast<std::ptrdiff_t>(sequence));
  return trust::write_state(state);
}

std::optional<std::uint64_t> ReleaseChain::sequence_of(std::string_view text,
                                                       std::uint64_t highest) const {
  const auto state = trust::read_state(bytes_of(text));
  // The range check comes before state_text(), which would otherwise build identities up to
  // whatever number the file holds.
  if (!state || state->sequence == 0 || state->sequence > highest) {
    return std::nullopt;
  }
  const std::uint64_t j = state->sequence;
  // The parsed sequence only picks the candidate; the whole text must match, so a change in any
  // other field is still refused.
  if (text == state_text(j, now(j)) || text == state_text(j, now(j) + 1)) {
    return j;
  }
  return std::nullopt;
}

void ReleaseChain::write_catalogs(const std::filesystem::path& folder, std::uint64_t first,
                                  std::uint64_t last) const {
  std::filesystem::create_directories(folder);
  for (std::uint64_t i = first; i <= last; ++i) {
    const auto path = folder / (std::to_string(i) + ".json");
    // A catalog's content depends only on i, so keeping a present file saves a signature when
    // ranges overlap between calls.
    if (std::filesystem::exists(path)) {
      continue;
    }
    const Bytes bytes = catalog(i);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      throw std::runtime_error("cannot write a chain catalog");
    }
  }
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  // An empty file gives an empty string, which callers can tell from a file that could not be
  // opened.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

DirectoryView view(const std::filesystem::path& directory) {
  static const std::regex kTemporary(R"(\.state-[0-9]+-[0-9]+\.tmp)");
  DirectoryView out;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    // is_regular_file() follows links, so a link to a regular file has to be excluded separately.
    const bool plain = entry.is_regular_file() && !entry.is_symlink();
    if (plain && name == trust::kStateFile) {
      out.state = read_file(entry.path());
    } else if (plain && name == trust::kInitializedFile) {
      out.marker = read_file(entry.path());
    } else if (plain && name == trust::kLockFile && entry.file_size() == 0) {
      out.lock = true;
    } else if (plain && std::regex_match(name, kTemporary)) {
      out.temporaries.push_back(name);
    } else {
      // Known names land here too when they belong to a link or a directory, as does a lock file
      // with content.
      out.unexpected.push_back(name);
    }
  }
  return out;
}

}  // namespace orvo::robustness
