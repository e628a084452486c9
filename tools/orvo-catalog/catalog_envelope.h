// The signed catalog: the envelope that carries a payload document's exact bytes and the Ed25519
// signature over the context line followed by those bytes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "documents.h"
#include "secret_key.h"

namespace orvo::catalog {

// The payload document's bytes as the tool writes it (document_writer.h); one longer than the
// library reads is refused with a ToolError.
std::vector<std::uint8_t> payload_document(const trust::Payload& payload);

// The envelope text of `payload_bytes` signed with `seed`. The signature is checked under the
// policy's public key before the text is returned; a catalog longer than the update helper
// accepts is refused. Failures are ToolErrors.
std::string signed_catalog(const SecretSeed& seed, const trust::Policy& policy,
                           std::span<const std::uint8_t> payload_bytes);

// Whether `catalog` (a file's bytes) is an envelope whose signature verifies under `public_key`
// over the context line and its payload's bytes; false for anything unreadable.
bool signed_under(std::span<const std::uint8_t> catalog,
                  const std::array<std::uint8_t, 32>& public_key);

// Writes the envelope text to --out through write_output (output_file.h), replacing what is
// there; callers have checked with catalog_at_out that it is a catalog.
void write_catalog(const std::filesystem::path& out, std::string_view envelope);

// The payload of the catalog file at `path`, given with --<option>, read with the library's strict
// readers (the envelope, its Base64 and the payload document); the signature is not checked. A
// file that is not such a catalog is refused with a ToolError naming the option, followed by
// `why_a_catalog` (what the option's file must be).
trust::Payload read_catalog_payload(const std::filesystem::path& path, std::string_view option,
                                    std::string_view why_a_catalog);

// The payload of the catalog at --out when a file is there (nullopt when nothing is), read with the
// library's strict readers (the envelope, its Base64 and the payload document). The signature is
// not checked: this is for comparing a new release with the one it replaces, whichever key signed
// that. A file at --out that is not such a catalog (an installer given by mistake) is refused
// with a ToolError naming --out: a command that writes a catalog only ever replaces a catalog.
std::optional<trust::Payload> catalog_at_out(const std::filesystem::path& out);

}  // namespace orvo::catalog
