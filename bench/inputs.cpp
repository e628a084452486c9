/*
 * Builds benchmark inputs deterministically from the shared fixture: payloads come from release(),
 * become JSON, and are signed into catalogs or folded into a trust state. The largest catalog and
 * the largest state both start from the same padded payload text, so the digest the state records
 * is that of the payload the catalog carries. The expensive texts are built on first use and kept
 * in function-local statics, so later calls return a reference to the same object. Sizes are
 * checked against the trust limits, and a misfit throws rather than giving a benchmark a malformed
 * input. The scratch directories and the flushed write touch the disk.
 */
#include "inputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#include "base64.h"
#include "catalog_fixture.h"
#include "rules.h"
#include "trust_limits.h"

namespace orvo::bench {

namespace {

namespace sfs = std::filesystem;

// Adding a release number up to kMaxIdentities keeps the width at 16 digits, so the builds also
// sort as text: release 1 gives 1000000000000001.
constexpr std::uint64_t kBuildBase = 1'000'000'000'000'000;  // 16 digits

// A view, not a copy: the text must outlive the span. A temporary string passed here lasts until
// the end of the full expression, which covers the nested calls below.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The key derived from a fixed seed, and the policy and catalogs written and signed by the test
// suites' fixed catalog fixture, shared with the fuzz targets.
const testing::CatalogFixture& fixture() {
  return testing::fixed_fixture();
}

// Also cuts a text longer than `size`, so callers pass one that fits.
std::string padded(std::string text, std::size_t size, char fill) {
  text.resize(size, fill);
  return text;
}

std::string largest_payload_text() {
  trust::Payload p = release(trust::kMaxIdentities);
  p.notes = std::string(trust::kMaxNotesBytes, 'n');
  return padded(payload_json(p), trust::kMaxPayloadBytes, ' ');
}

}  // namespace

const trust::Ed25519KeyPair& key() {
  return fixture().key;
}

const trust::Policy& policy() {
  return fixture().policy;
}

const std::string& policy_json() {
  static const std::string text = fixture().policy_json();
  return text;
}

// Each field depends only on n and the policy, so equal n gives equal payloads.
trust::Payload release(std::uint64_t n) {
  const std::string number = std::to_string(n);
  const std::string artifact = "the installer of release " + number;
  trust::Payload p;
  p.schema = trust::kSchema;
  p.product = std::string(trust::kProduct);
  p.environment = policy().environment;
  p.channel = policy().channel;
  p.platform = policy().platform;
  p.architecture = policy().architecture;
  p.release_id = "r-";
  // Zeros fill what the prefix and the digits leave: for n = 42, 2 + 124 + 2 = 128 bytes.
  p.release_id.append(trust::kMaxIdentifierBytes - 2 - number.size(), '0');
  p.release_id.append(number);
  p.version = padded("1.0." + number + "-", trust::kMaxVersionBytes, 'a');
  p.build = std::to_string(kBuildBase + n);
  p.sequence = n;
  // The window opens a minute before kNow and closes a day after it, leaving room for benchmarks
  // that advance the clock with each iteration.
  p.issued_at = kNow - 60;
  p.expires_at = kNow + 86400;
  p.size = artifact.size();
  p.sha256 = trust::digest(bytes_of(artifact));
  std::array<std::uint8_t, trust::kSignatureBytes> signature{};
  for (std::size_t i = 0; i < signature.size(); ++i) {
    // Filler bytes, not a signature over the artifact; the cast keeps the low byte, so n = 1
    // starts 31, 32, 33.
    signature[i] = static_cast<std::uint8_t>(n * 31 + i);
  }
  p.ed_signature = trust::base64_encode(signature);
  const std::string file = "Setup-" + number + "-";
  // The four bytes held back from the padding are for ".exe", which brings the file name to
  // exactly kMaxIdentifierBytes.
  p.url = policy().artifact_prefix + p.sha256 + "/" +
          padded(file, trust::kMaxIdentifierBytes - 4, 'x') + ".exe";
  p.notes = "Release " + number;
  return p;
}

std::string payload_json(const trust::Payload& p) {
  return testing::CatalogFixture::payload_json(p);
}

// The signed message: the context line, then the payload bytes.
Bytes context_and(std::span<const std::uint8_t> payload_bytes) {
  std::string text(trust::kSignatureContext);
  text.append(reinterpret_cast<const char*>(payload_bytes.data()), payload_bytes.size());
  return Bytes(text.begin(), text.end());
}

Bytes signed_catalog(std::span<const std::uint8_t> payload_bytes) {
  return fixture().catalog_of_payload_bytes(payload_bytes);
}

const Bytes& first_catalog() {
  static const Bytes catalog = signed_catalog(bytes_of(payload_json(release(1))));
  return catalog;
}

const Bytes& largest_catalog() {
  static const Bytes catalog = [] {
    Bytes c = signed_catalog(bytes_of(largest_payload_text()));
    // Must come before the resize, which would otherwise cut an oversized catalog silently.
    if (c.size() > trust::kMaxCatalogBytes) {
      throw std::runtime_error("the largest catalog does not fit");
    }
    // These spaces follow the envelope, outside the signed payload, so the signature still holds.
    // Base64 turns the 65,536 payload bytes into 87,384 characters, which leaves room to fill.
    c.resize(trust::kMaxCatalogBytes, ' ');
    return c;
  }();
  return catalog;
}

const std::string& largest_state() {
  static const std::string text = [] {
    const trust::Policy& p = policy();
    trust::State state;
    state.schema = trust::kSchema;
    state.lane = p.environment + "/" + p.channel + "/" + p.platform + "/" + p.architecture;
    state.key_id = trust::digest(p.public_key);
    const std::string last_payload = largest_payload_text();
    // Read back from the padded text, so the last identity is computed from the payload the
    // catalog carries, long notes included, and not from a plain release(n).
    const auto last = trust::read_payload(bytes_of(last_payload));
    if (!last) {
      throw std::runtime_error("the largest payload does not read");
    }
    state.sequence = last->sequence;
    // Covers the padding spaces too, since the digest is over the exact payload bytes.
    state.payload_sha256 = trust::digest(bytes_of(last_payload));
    state.last_checked_at = kNow;
    for (std::uint64_t n = 1; n <= trust::kMaxIdentities; ++n) {
      const trust::Payload r = n == trust::kMaxIdentities ? *last : release(n);
      state.identities.push_back(
          {r.release_id, r.sha256, trust::immutable_identity(r), r.version, r.build});
    }
    std::string out = trust::write_state(state);
    if (out.size() > trust::kMaxStateBytes) {
      throw std::runtime_error("the largest state does not fit");
    }
    return out;
  }();
  return text;
}

SignedMessage signed_message(const Bytes& catalog) {
  const auto envelope = trust::read_envelope(catalog);
  // An unreadable envelope leaves both optionals empty, so the one check below covers every
  // failure.
  const auto payload = envelope ? trust::base64_decode(envelope->payload) : std::nullopt;
  const auto signature = envelope ? trust::canonical_base64(envelope->signature) : std::nullopt;
  if (!payload || !signature) {
    throw std::runtime_error("not a catalog");
  }
  SignedMessage out;
  out.message = context_and(*payload);
  out.signature = *signature;
  return out;
}

ScratchDirectory::ScratchDirectory() {
  static std::random_device entropy;
  const sfs::path base = sfs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    sfs::path candidate = base / ("orvo-bench-" + std::to_string(entropy()));
    std::error_code error;
    // Returns false for a name that already exists, so an existing directory is never adopted and
    // later deleted by the destructor; another number is tried instead.
    if (sfs::create_directory(candidate, error)) {
      path_ = std::move(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot create a scratch directory");
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  sfs::remove_all(path_, ignored);
}

void ScratchDirectory::write(std::string_view name, std::string_view content) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) {
    throw std::runtime_error("cannot write a scratch file");
  }
}

void write_flush_rename(const sfs::path& directory, const sfs::path& target,
                        std::string_view bytes) {
  // In the caller's directory, since rename cannot cross file systems. The name is fixed, so calls
  // on one directory must not overlap.
  const sfs::path temporary = directory / ".floor.tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw std::runtime_error("cannot create the floor's file");
  }
  std::size_t done = 0;
  // write may take fewer bytes than asked, so each pass resumes at `done`.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write the floor's file");
    }
    done += static_cast<std::size_t>(n);
  }
  // Evaluated left to right: the target is replaced only once the new bytes are flushed and the
  // file is closed.
  if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0) {
    throw std::runtime_error("cannot flush or rename the floor's file");
  }
}

}  // namespace orvo::bench
