// The signed catalog: the envelope that carries a payload document's exact bytes and the Ed25519
// signature over the context line followed by those bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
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

// The payload of an existing catalog file, read with the library's strict readers (the envelope,
// its Base64 and the payload document). The signature is not checked: this is for comparing a
// new release with the one it replaces, whichever key signed that. A file that is not such a
// catalog is refused with a ToolError naming it.
trust::Payload read_catalog_payload(const std::filesystem::path& path);

}  // namespace orvo::catalog
