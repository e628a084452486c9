// The JSON texts the tool writes: a Payload document (after filling in the artifact fields) and the
// signed Envelope. Compact, keys in field order, strings with the library's own JSON escapes, so
// that the library's strict reader takes them back unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "documents.h"

namespace orvo::catalog {

std::string payload_json(const trust::Payload& payload);

std::string envelope_json(std::uint32_t schema, std::string_view payload_base64,
                          std::string_view signature_base64);

}  // namespace orvo::catalog
