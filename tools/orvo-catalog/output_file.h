// The one way the tool writes a file: every output (catalog, payload, secret key) goes through
// write_output, so that no output is ever half-written, shared between two runs, or written
// through a link that someone planted.
//
// The bytes go to a fresh temporary file in the target's own folder, named "<name>.<32 random hex
// digits>.tmp" (unpredictable, so two runs never share one and nobody can plant a link at it in
// advance), created new without following links (POSIX O_CREAT | O_EXCL | O_NOFOLLOW; Windows
// CREATE_NEW with FILE_FLAG_OPEN_REPARSE_POINT), flushed to the disk (fsync / FlushFileBuffers)
// and then given the target's name in one step. On POSIX the folder is flushed afterwards too,
// where its file system allows it, so that the new name survives a crash.
//
// Failure modes, each a ToolError naming `label` (the option and its value, e.g. --out "x"):
// the temporary cannot be created or written (a full disk, a file-size limit), or the name
// cannot be taken. In every case the temporary has been removed and the target is exactly as it
// was before the call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace orvo::catalog {

enum class OutputKind {
  // Replaces the target if present (the final rename replaces a file or a link at the name, and
  // never writes through a link).
  replaceable,
  // A secret: the temporary is owner-only from its creation (POSIX mode 0600; on Windows a
  // protected access list granting the current user only), and the final step never replaces
  // anything: a name that exists (a link included) is refused and the temporary removed.
  secret,
};

void write_output(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                  OutputKind kind, std::string_view label);

// The refusal of a secret's name that exists already (write_output's, and keygen's before it makes
// a key at all).
std::string existing_name_refusal(std::string_view label);

// "<name>.<32 random hex digits>.tmp" in the folder of `path`: the temporary's name.
std::filesystem::path temporary_beside(const std::filesystem::path& path);

}  // namespace orvo::catalog
