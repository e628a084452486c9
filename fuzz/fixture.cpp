/*
 * Hands the fuzz targets their fixed key, policy, payload and signed catalogs by forwarding to one
 * shared catalog fixture, and manages the directory where they keep state files. The key and
 * policy are references into that fixture, while the payload is a copy a target may change. The
 * directory exists from construction to destruction, and its entries can be written, listed and
 * cleared in between.
 */
#include "fixture.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

#include "catalog_fixture.h"
#include "trust_limits.h"

namespace orvo::fuzz {

namespace {

namespace sfs = std::filesystem;

// The fixed key, policy and payload are the test suites' fixed catalog fixture, shared with the
// benchmarks, so the fuzz inputs are written and signed by the same code as every other test's
// catalogs.
const testing::CatalogFixture& fixture() {
  return testing::fixed_fixture();
}

}  // namespace

Bytes to_bytes(std::string_view text) {
  return testing::to_bytes(text);
}

const trust::Ed25519KeyPair& fixed_key() {
  return fixture().key;
}

const trust::Policy& fixed_policy() {
  return fixture().policy;
}

const std::string& fixed_policy_json() {
  static const std::string text = fixture().policy_json();
  return text;
}

trust::Payload valid_payload() {
  return fixture().payload;
}

std::string payload_json(const trust::Payload& p) {
  return testing::CatalogFixture::payload_json(p);
}

Bytes signed_catalog(std::span<const std::uint8_t> payload_bytes) {
  return fixture().catalog_of_payload_bytes(payload_bytes);
}

// The path depends only on the process id, so a process should hold one such object at a time: a
// second would delete the first one's files and use the same path.
ScratchDirectory::ScratchDirectory() {
  const sfs::path memory = "/dev/shm";
  std::error_code error;
  // With the error code overload, a missing /dev/shm selects the temporary directory instead of
  // throwing.
  const sfs::path base = sfs::is_directory(memory, error) ? memory : sfs::temp_directory_path();
  const sfs::path dir = base / ("orvo-fuzz-" + std::to_string(::getpid()));
  sfs::remove_all(dir, error);
  // create_directory also returns false when the directory already exists, so leftovers that could
  // not be removed end in the exception, not in a run on old state.
  if (!sfs::create_directory(dir, error)) {
    throw std::runtime_error("cannot create the fuzz state directory");
  }
  path_ = dir.string();
}

ScratchDirectory::~ScratchDirectory() {
  // Errors are dropped because an exception leaving a destructor would terminate the process.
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
    // Links are tested first because is_directory() follows them: a link to a directory would
    // otherwise be reported as a directory, and one to a file by its target's content.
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
  // A failed open shows here as well, since it leaves the stream in a failed state.
  if (!out) {
    throw std::runtime_error("cannot write a fuzz state file");
  }
}

}  // namespace orvo::fuzz
