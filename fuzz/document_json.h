// An independent statement of the five trust documents' JSON forms, for checking the strict
// reader: each record as a JSON value (object form, keys by name) and in array form (values in
// field order), and the conversion of a parsed document in either form, nested identities
// included, to the object form. Built on nlohmann's DOM, not on the library's own writer, so that
// a fault in the reader's field tables shows as a difference.
#pragma once

#include <nlohmann/json.hpp>

#include "documents.h"

namespace orvo::fuzz {

using Json = nlohmann::json;

enum class DocumentKind { policy, envelope, payload, identity, state };

Json to_json(const trust::Policy& policy);
Json to_json(const trust::Envelope& envelope);
Json to_json(const trust::Payload& payload);
Json to_json(const trust::Identity& identity);
Json to_json(const trust::State& state);

// The policy's "retired_key_ids" is written only when it holds ids, and a parsed empty list is
// dropped: both forms read it as optional, and left out it is an empty list. The same for the
// payload's "rollout_permille": written only when not 1000, a parsed 1000 dropped.
//
// The same values as a JSON array in field order (identities of a State stay objects).
Json to_array_form(const Json& object_form, DocumentKind kind);

// A parsed document in object or array form (identities in either) as the object form; a value of
// another shape is returned unchanged.
Json to_object_form(const Json& document, DocumentKind kind);

}  // namespace orvo::fuzz
