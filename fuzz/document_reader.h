// The shared body of the five document-reader targets. For any input:
//  - the reader never crashes and never reads outside the input;
//  - whatever it accepts is one JSON text (nlohmann's own parser accepts it too) whose values, in
//    object or array form, are exactly the record's fields;
//  - the record written back in object form and in array form reads back to the same record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "check.h"
#include "document_json.h"

namespace orvo::fuzz {

inline std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

template <class Record, class Reader>
void check_document_reader(const std::uint8_t* data, std::size_t size, DocumentKind kind,
                           Reader read) {
  const auto record = read(std::span<const std::uint8_t>(data, size));
  if (!record) {
    return;
  }
  const Json parsed = Json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  ORVO_FUZZ_REQUIRE(!parsed.is_discarded());
  const Json expected = to_json(*record);
  ORVO_FUZZ_REQUIRE(to_object_form(parsed, kind) == expected);

  const auto object_again = read(bytes_of(expected.dump()));
  ORVO_FUZZ_REQUIRE(object_again && *object_again == *record);
  const auto array_again = read(bytes_of(to_array_form(expected, kind).dump()));
  ORVO_FUZZ_REQUIRE(array_again && *array_again == *record);
}

}  // namespace orvo::fuzz
