#include "fixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

#include "base64.h"
#include "rules.h"
#include "trust_limits.h"

namespace orvo::fuzz {

namespace {

namespace sfs = std::filesystem;

constexpr std::uint8_t kSeed[trust::kEd25519SeedBytes] = {
    0x6f, 0x72, 0x76, 0x6f, 0x2d, 0x66, 0x75, 0x7a, 0x7a, 0x2d, 0x6b, 0x65, 0x79, 0x2d, 0x30, 0x31,
    0x9d, 0x3a, 0x52, 0xe1, 0x47, 0x08, 0xbb, 0x2c, 0x71, 0xf4, 0x0e, 0x66, 0x93, 0xd5, 0x28, 0xa0};

void member(std::string& out, std::string_view key, std::string_view raw_value) {
  if (out.size() > 1) {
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

const trust::Ed25519KeyPair& fixed_key() {
  static const trust::Ed25519KeyPair key = [] {
    trust::Ed25519KeyPair pair;
    std::copy(std::begin(kSeed), std::end(kSeed), pair.seed.begin());
    const auto public_key = trust::ed25519_public_key(pair.seed);
    if (!public_key) {
      throw std::runtime_error("cannot derive the fuzz key");
    }
    pair.public_key = *public_key;
    return pair;
  }();
  return key;
}

const trust::Policy& fixed_policy() {
  static const trust::Policy policy = [] {
    trust::Policy p;
    p.environment = "production";
    p.channel = "stable";
    p.platform = "windows";
    p.architecture = "x86_64";
    p.current_version = "0.1.240";
    p.current_build = "240";
    p.artifact_prefix = "https://artifacts.example.test/";
    p.public_key = fixed_key().public_key;
    return p;
  }();
  return policy;
}

const std::string& fixed_policy_json() {
  static const std::string text = [] {
    const trust::Policy& p = fixed_policy();
    std::string key = "[";
    for (std::size_t i = 0; i < p.public_key.size(); ++i) {
      key += (i == 0 ? "" : ",") + std::to_string(p.public_key[i]);
    }
    key += "]";
    std::string out = "{";
    member(out, "environment", json_string(p.environment));
    member(out, "channel", json_string(p.channel));
    member(out, "platform", json_string(p.platform));
    member(out, "architecture", json_string(p.architecture));
    member(out, "current_version", json_string(p.current_version));
    member(out, "current_build", json_string(p.current_build));
    member(out, "artifact_prefix", json_string(p.artifact_prefix));
    member(out, "public_key", key);
    out += "}";
    return out;
  }();
  return text;
}

trust::Payload valid_payload() {
  const trust::Policy& policy = fixed_policy();
  const Bytes artifact = to_bytes("the installer of release 0.1.241");
  trust::Payload p;
  p.schema = trust::kSchema;
  p.product = std::string(trust::kProduct);
  p.environment = policy.environment;
  p.channel = policy.channel;
  p.platform = policy.platform;
  p.architecture = policy.architecture;
  p.release_id = "r-0.1.241";
  p.version = "0.1.241";
  p.build = "241";
  p.sequence = 1;
  p.issued_at = kNow - 60;
  p.expires_at = kNow + 86400;
  p.size = artifact.size();
  p.sha256 = trust::digest(artifact);
  const auto signature = trust::ed25519_sign(fixed_key().seed, artifact);
  if (!signature) {
    throw std::runtime_error("cannot sign the fuzz artifact");
  }
  p.ed_signature = trust::base64_encode(*signature);
  p.url = policy.artifact_prefix + p.sha256 + "/OrvoSetup.exe";
  p.notes = "Fixes";
  return p;
}

std::string payload_json(const trust::Payload& p) {
  std::string out = "{";
  member(out, "schema", std::to_string(p.schema));
  member(out, "product", json_string(p.product));
  member(out, "environment", json_string(p.environment));
  member(out, "channel", json_string(p.channel));
  member(out, "platform", json_string(p.platform));
  member(out, "architecture", json_string(p.architecture));
  member(out, "release_id", json_string(p.release_id));
  member(out, "version", json_string(p.version));
  member(out, "build", json_string(p.build));
  member(out, "sequence", std::to_string(p.sequence));
  member(out, "issued_at", std::to_string(p.issued_at));
  member(out, "expires_at", std::to_string(p.expires_at));
  member(out, "url", json_string(p.url));
  member(out, "size", std::to_string(p.size));
  member(out, "sha256", json_string(p.sha256));
  member(out, "ed_signature", json_string(p.ed_signature));
  member(out, "notes", json_string(p.notes));
  out += "}";
  return out;
}

Bytes signed_catalog(std::span<const std::uint8_t> payload_bytes) {
  Bytes message = to_bytes(trust::kSignatureContext);
  message.insert(message.end(), payload_bytes.begin(), payload_bytes.end());
  const auto signature = trust::ed25519_sign(fixed_key().seed, message);
  if (!signature) {
    throw std::runtime_error("cannot sign a fuzz catalog");
  }
  std::string out = "{";
  member(out, "schema", std::to_string(trust::kSchema));
  member(out, "payload", json_string(trust::base64_encode(payload_bytes)));
  member(out, "signature", json_string(trust::base64_encode(*signature)));
  out += "}";
  return to_bytes(out);
}

ScratchDirectory::ScratchDirectory() {
  const sfs::path memory = "/dev/shm";
  std::error_code error;
  const sfs::path base = sfs::is_directory(memory, error) ? memory : sfs::temp_directory_path();
  const sfs::path dir = base / ("orvo-fuzz-" + std::to_string(::getpid()));
  sfs::remove_all(dir, error);
  if (!sfs::create_directory(dir, error)) {
    throw std::runtime_error("cannot create the fuzz state directory");
  }
  path_ = dir.string();
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  sfs::remove_all(path_, ignored);
}

std::string ScratchDirectory::file(std::string_view name) const {
  return (sfs::path(path_) / name).string();
}

void ScratchDirectory::clear() const {
  for (const auto& entry : sfs::directory_iterator(path_)) {
    sfs::remove_all(entry.path());
  }
}

std::map<std::string, std::string> ScratchDirectory::snapshot() const {
  std::map<std::string, std::string> out;
  for (const auto& entry : sfs::directory_iterator(path_)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      out[name] = "<link>";
    } else if (entry.is_directory()) {
      out[name] = "<directory>";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      out[name] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return out;
}

void ScratchDirectory::write(std::string_view name, std::string_view content) const {
  std::ofstream out(sfs::path(path_) / name, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) {
    throw std::runtime_error("cannot write a fuzz state file");
  }
}

}  // namespace orvo::fuzz
