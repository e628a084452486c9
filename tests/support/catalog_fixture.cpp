/*
 * Builds signed catalogs for the tests and gives them temporary directories to work in. A fixture
 * starts from an Ed25519 key pair and fills a policy and a payload that agree with each other. On
 * request it writes the payload as JSON, signs a context string followed by those bytes, and wraps
 * payload and signature in an envelope. Nothing is cached: a catalog reflects the payload as it
 * stands at the call, so a test edits the payload first and asks for the catalog afterwards.
 */
#include "catalog_fixture.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

#include "base64.h"
#include "rules.h"
#include "trust_limits.h"

namespace orvo::testing {

namespace {

// The value goes in as it is, so text must pass through json_string first, while numbers and
// finished arrays are given directly. The opening member of an object passes `first`, or the
// object would start with a comma.
void append_member(std::string& out, std::string_view key, std::string_view raw_value,
                   bool first = false) {
  if (!first) {
    out.push_back(',');
  }
  trust::append_json_string(out, key);
  out.push_back(':');
  out.append(raw_value);
}

std::string json_string(std::string_view text) {
  std::string out;
  trust::append_json_string(out, text);
  return out;
}

}  // namespace

Bytes to_bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

namespace {

trust::Ed25519KeyPair generated_key() {
  const auto generated = trust::ed25519_generate();
  if (!generated) {
    throw std::runtime_error("ed25519_generate failed");
  }
  return *generated;
}

// Deriving the public half from the seed keeps the two halves of the pair from disagreeing.
trust::Ed25519KeyPair key_from_seed(
    const std::array<std::uint8_t, trust::kEd25519SeedBytes>& seed) {
  trust::Ed25519KeyPair pair;
  pair.seed = seed;
  const auto public_key = trust::ed25519_public_key(pair.seed);
  if (!public_key) {
    throw std::runtime_error("ed25519_public_key failed");
  }
  pair.public_key = *public_key;
  return pair;
}

}  // namespace

CatalogFixture::CatalogFixture() : CatalogFixture(generated_key()) {}

const CatalogFixture& fixed_fixture() {
  static constexpr std::array<std::uint8_t, trust::kEd25519SeedBytes> kSeed = {
      0x6f, 0x72, 0x76, 0x6f, 0x2d, 0x66, 0x75, 0x7a, 0x7a, 0x2d, 0x6b,
      0x65, 0x79, 0x2d, 0x30, 0x31, 0x9d, 0x3a, 0x52, 0xe1, 0x47, 0x08,
      0xbb, 0x2c, 0x71, 0xf4, 0x0e, 0x66, 0x93, 0xd5, 0x28, 0xa0};
  // Built on the first call and then shared by every caller. The constant seed gives the same key
  // in each run, and Ed25519 signing is deterministic, so equal payloads get equal signatures.
  static const CatalogFixture fixed(kSeed);
  return fixed;
}

CatalogFixture::CatalogFixture(const std::array<std::uint8_t, trust::kEd25519SeedBytes>& seed)
    : CatalogFixture(key_from_seed(seed)) {}

CatalogFixture::CatalogFixture(const trust::Ed25519KeyPair& key_pair)
    : now(kFixtureNow), key(key_pair) {
  policy.environment = "production";
  policy.channel = "stable";
  policy.platform = "windows";
  policy.architecture = "x86_64";
  policy.current_version = "0.1.240";
  // The payload below offers 0.1.241, build 241, one step above these values, so it counts as
  // newer.
  policy.current_build = "240";
  policy.artifact_prefix = "https://artifacts.example.test/";
  policy.public_key = key.public_key;

  const Bytes artifact = to_bytes("the installer of release 0.1.241");
  payload.schema = trust::kSchema;
  payload.product = std::string(trust::kProduct);
  payload.environment = policy.environment;
  payload.channel = policy.channel;
  payload.platform = policy.platform;
  payload.architecture = policy.architecture;
  payload.release_id = "r-0.1.241";
  payload.version = "0.1.241";
  payload.build = "241";
  payload.sequence = 1;
  // The payload is valid from 60 before `now` to 86400 after it, which leaves room for tests that
  // move the clock: the concurrency test adds at most 149.
  payload.issued_at = now - 60;
  payload.expires_at = now + 86400;
  payload.size = artifact.size();
  payload.sha256 = trust::digest(artifact);
  // Signs the artifact's bytes alone, without the context string that the envelope's signature
  // covers.
  payload.ed_signature = sign_base64(artifact);
  payload.notes = "Fixes";
  // Must come after the digest and the prefix are set, since the URL is put together from both.
  set_url();
}

std::string CatalogFixture::policy_json(const trust::Policy& p) {
  // The key is written as an array of decimal numbers: bytes 1, 2, 255 become [1,2,255].
  std::string key_array = "[";
  for (std::size_t i = 0; i < p.public_key.size(); ++i) {
    if (i != 0) {
      key_array.push_back(',');
    }
    key_array += std::to_string(p.public_key[i]);
  }
  key_array.push_back(']');

  std::string out = "{";
  append_member(out, "environment", json_string(p.environment), true);
  append_member(out, "channel", json_string(p.channel));
  append_member(out, "platform", json_string(p.platform));
  append_member(out, "architecture", json_string(p.architecture));
  append_member(out, "current_version", json_string(p.current_version));
  append_member(out, "current_build", json_string(p.current_build));
  append_member(out, "artifact_prefix", json_string(p.artifact_prefix));
  append_member(out, "public_key", key_array);
  if (!p.retired_key_ids.empty()) {
    std::string ids = "[";
    for (const std::string& id : p.retired_key_ids) {
      // The text starts as "[", so a length above 1 means an id is already there and a comma is
      // due.
      if (ids.size() > 1) {
        ids += ',';
      }
      ids += json_string(id);
    }
    append_member(out, "retired_key_ids", ids + "]");
  }
  out.push_back('}');
  return out;
}

std::string CatalogFixture::payload_json(const trust::Payload& p) {
  std::string out = "{";
  append_member(out, "schema", std::to_string(p.schema), true);
  append_member(out, "product", json_string(p.product));
  append_member(out, "environment", json_string(p.environment));
  append_member(out, "channel", json_string(p.channel));
  append_member(out, "platform", json_string(p.platform));
  append_member(out, "architecture", json_string(p.architecture));
  append_member(out, "release_id", json_string(p.release_id));
  append_member(out, "version", json_string(p.version));
  append_member(out, "build", json_string(p.build));
  append_member(out, "sequence", std::to_string(p.sequence));
  append_member(out, "issued_at", std::to_string(p.issued_at));
  append_member(out, "expires_at", std::to_string(p.expires_at));
  append_member(out, "url", json_string(p.url));
  append_member(out, "size", std::to_string(p.size));
  append_member(out, "sha256", json_string(p.sha256));
  append_member(out, "ed_signature", json_string(p.ed_signature));
  append_member(out, "notes", json_string(p.notes));
  // Written only when it differs from the full rollout, so the default payload has no such member.
  if (p.rollout_permille != trust::kFullRollout) {
    append_member(out, "rollout_permille", std::to_string(p.rollout_permille));
  }
  out.push_back('}');
  return out;
}

std::string CatalogFixture::envelope_json(std::uint32_t schema, std::string_view payload_base64,
                                          std::string_view signature_base64) {
  std::string out = "{";
  append_member(out, "schema", std::to_string(schema), true);
  append_member(out, "payload", json_string(payload_base64));
  append_member(out, "signature", json_string(signature_base64));
  out.push_back('}');
  return out;
}

// Signs with the fixture's own key, not the policy's: replacing policy.public_key leaves the
// signatures as they were, and they no longer match it.
std::string CatalogFixture::sign_base64(std::span<const std::uint8_t> message) const {
  const auto signature = trust::ed25519_sign(key.seed, message);
  if (!signature) {
    throw std::runtime_error("ed25519_sign failed");
  }
  return trust::base64_encode(*signature);
}

Bytes CatalogFixture::catalog() const {
  return catalog(payload);
}

Bytes CatalogFixture::catalog(const trust::Payload& p) const {
  return catalog_of_payload_bytes(to_bytes(payload_json(p)));
}

// The bytes are signed and encoded as given, without being parsed, so a test can also wrap
// malformed JSON under a genuine signature.
Bytes CatalogFixture::catalog_of_payload_bytes(std::span<const std::uint8_t> payload_bytes) const {
  Bytes message = to_bytes(trust::kSignatureContext);
  // The context is part of the signed message only; the envelope carries just the payload, so a
  // verifier has to put the context in front again.
  message.insert(message.end(), payload_bytes.begin(), payload_bytes.end());
  return to_bytes(
      envelope_json(trust::kSchema, trust::base64_encode(payload_bytes), sign_base64(message)));
}

// The URL is stored, not computed on reading: call this again after changing the digest or the
// prefix.
void CatalogFixture::set_url(std::string_view file_name) {
  payload.url = policy.artifact_prefix + payload.sha256 + "/" + std::string(file_name);
}

TempDir::TempDir() {
  namespace sfs = std::filesystem;
  static std::random_device entropy;
  std::uniform_int_distribution<unsigned long long> pick;
  const sfs::path base = sfs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    sfs::path candidate = base / ("orvo-test-" + std::to_string(pick(entropy)));
    std::error_code error;
    // An existing directory yields false without an error, so a taken name just leads to another
    // attempt. Success means this object made the directory, which is why the destructor may
    // delete it.
    if (sfs::create_directory(candidate, error) && !error) {
      path_ = std::move(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

// A forked child holds a copy of this object, so it must leave through _exit, as the concurrency
// test does; running the destructor there would delete the directory under the parent.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::str() const {
  const std::u8string text = path_.u8string();
  return std::string(text.begin(), text.end());
}

std::string TempDir::file(std::string_view name) const {
  const std::u8string text = (path_ / std::u8string(name.begin(), name.end())).u8string();
  return std::string(text.begin(), text.end());
}

// Lists one level only, subdirectories included by name. The sorted set lets tests compare
// contents whatever order the system reports.
std::set<std::string> TempDir::entries() const {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    const std::u8string name = entry.path().filename().u8string();
    names.emplace(name.begin(), name.end());
  }
  return names;
}

void TempDir::write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(path_ / std::u8string(name.begin(), name.end()),
                    std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check must follow it to notice a write that fails only
  // then.
  out.close();
  if (!out) {
    throw std::runtime_error("cannot write a test file");
  }
}

std::string TempDir::read(std::string_view name) const {
  std::ifstream in(path_ / std::u8string(name.begin(), name.end()), std::ios::binary);
  // A file that cannot be opened throws, while an empty one reads as "".
  if (!in) {
    throw std::runtime_error("cannot read a test file");
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace orvo::testing
