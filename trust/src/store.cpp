// TrustStore: opening (path checks and the lock), atomic replacement and creation of state files,
// and closing (destroying the store closes the lock file, which releases the lock).
#include "store.h"

#include <string>
#include <utility>

#include "rules.h"
#include "trust_limits.h"

namespace orvo::trust {

namespace {

// Every ancestor, read as itself, is readable and not a reparse point.
Status ancestors_sound(std::string_view path) {
  for (const std::string& ancestor : fs::ancestors(path)) {
    const auto attributes = fs::own_attributes(ancestor);
    if (!attributes) {
      return Error::state_io;
    }
    if (attributes->reparse_point) {
      return Error::invalid_state;
    }
  }
  return Ok{};
}

struct TempFile {
  std::string path;
  fs::File file;
};

// The first free name ".state-<pid>-<n>.tmp", n = 0..127, created new.
Result<TempFile> create_temp(std::string_view directory) {
  const std::string stem = std::string(kTempPrefix) + std::to_string(fs::process_id()) + "-";
  for (unsigned attempt = 0; attempt < kTempAttempts; ++attempt) {
    std::string path =
        fs::join(directory, stem + std::to_string(attempt) + std::string(kTempSuffix));
    fs::Created created = fs::create_new(path);
    switch (created.outcome) {
      case fs::CreateOutcome::created:
        return TempFile{std::move(path), std::move(created.file)};
      case fs::CreateOutcome::exists:
        continue;
      case fs::CreateOutcome::failed:
        return Error::state_io;
    }
  }
  return Error::state_io;
}

// A temporary file holding exactly `bytes`, flushed to the disk and closed. On failure nothing of
// it remains.
Result<std::string> write_temp(std::string_view directory, std::span<const std::uint8_t> bytes) {
  auto temp = create_temp(directory);
  if (!temp) {
    return temp.error();
  }
  TempFile& t = temp.value();
  const bool written = fs::write_all(t.file, bytes) && fs::flush(t.file);
  t.file.close();
  if (!written) {
    (void)fs::remove(t.path);  // a failure to delete is ignored
    return Error::state_io;
  }
  return std::move(t.path);
}

}  // namespace

TrustStore::TrustStore(std::string directory, fs::File lock) noexcept
    : directory_(std::move(directory)), lock_(std::move(lock)) {}
TrustStore::TrustStore(TrustStore&&) noexcept = default;
TrustStore& TrustStore::operator=(TrustStore&&) noexcept = default;
TrustStore::~TrustStore() = default;

Result<TrustStore> TrustStore::open(std::string_view directory) {
  if (!fs::absolute(directory)) {
    return Error::invalid_state;
  }
  // What the path designates, asked for once and again only after the directory was created.
  auto followed = fs::followed_attributes(directory);
  if (!followed) {
    // Missing (or unreadable): create it, one level only, below sound ancestors.
    if (!fs::parent(directory)) {
      return Error::invalid_state;
    }
    if (const Status sound = ancestors_sound(directory); !sound) {
      return sound.error();
    }
    if (!fs::create_directory(directory)) {
      return Error::state_io;
    }
    followed = fs::followed_attributes(directory);
  }
  const auto own = fs::own_attributes(directory);
  if (!own) {
    return Error::state_io;
  }
  if (own->reparse_point) {
    return Error::invalid_state;
  }
  if (const Status sound = ancestors_sound(directory); !sound) {
    return sound.error();
  }
  if (!followed || !followed->directory) {
    return Error::invalid_state;
  }

  const std::string lock_path = fs::join(directory, kLockFile);
  if (const auto existing = fs::own_attributes(lock_path);
      existing && (existing->directory || existing->reparse_point)) {
    return Error::invalid_state;
  }
  auto lock = fs::open_lock_file(lock_path);
  if (!lock) {
    return Error::state_io;
  }
  // From here on the handle closes on every return (fs::File).
  if (const Status kind = regular(lock_path); !kind) {
    return kind.error();
  }
  const auto through_handle = fs::handle_attributes(*lock);
  if (!through_handle) {
    return Error::state_io;
  }
  if (through_handle->directory ||
      (through_handle->reparse_point && through_handle->name_surrogate)) {
    return Error::invalid_state;
  }
  if (!fs::try_lock_exclusive(*lock)) {
    return Error::state_busy;
  }
  return TrustStore(std::string(directory), std::move(*lock));
}

Status TrustStore::atomic_write(std::string_view directory, std::string_view target,
                                std::span<const std::uint8_t> bytes) {
  auto temp = write_temp(directory, bytes);
  if (!temp) {
    return temp.error();
  }
  const std::string& temp_path = temp.value();
  const bool renamed = fs::followed_attributes(target) ? fs::replace(target, temp_path)
                                                       : fs::move_new(temp_path, target);
  if (renamed) {
    return Ok{};
  }
  (void)fs::remove(temp_path);  // a failure to delete is ignored
  return Error::state_io;
}

Status atomic_replace(std::string_view directory, std::string_view target,
                      std::span<const std::uint8_t> bytes) {
  auto temp = write_temp(directory, bytes);
  if (!temp) {
    return temp.error();
  }
  if (fs::replace(target, temp.value())) {
    return Ok{};
  }
  (void)fs::remove(temp.value());  // a failure to delete is ignored
  return Error::state_io;
}

Status atomic_create(std::string_view directory, std::string_view target,
                     std::span<const std::uint8_t> bytes) {
  auto temp = write_temp(directory, bytes);
  if (!temp) {
    return temp.error();
  }
  if (fs::move_new(temp.value(), target)) {
    return Ok{};
  }
  (void)fs::remove(temp.value());
  return Error::state_io;
}

}  // namespace orvo::trust
