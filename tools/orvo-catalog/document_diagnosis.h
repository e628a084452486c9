// Explains why the library's strict reader refused a policy or payload file.
//
// The decision is the reader's (documents.h); this only looks for the usual causes so that the
// publisher can fix the file: JSON syntax, a missing, unknown or repeated key, a value of the
// wrong type or width, a wrong number of values in the array form.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvo::catalog {

enum class FieldKind { text, u32, u64, public_key, texts };

struct FieldSpec {
  std::string_view name;
  FieldKind kind;
  bool optional = false;  // may be left out (only the last fields of a document)
};

// The keys of the two documents the tool reads, in field order.
extern const std::span<const FieldSpec> kPolicyFields;
extern const std::span<const FieldSpec> kPayloadFields;

// A readable explanation (one or more causes separated by "; ").
std::string why_unreadable(std::span<const std::uint8_t> bytes, std::span<const FieldSpec> fields);

}  // namespace orvo::catalog
