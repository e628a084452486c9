// The exact text of "state.json", and the JSON string form shared with the release fingerprint.
// Both are fixed formats: the same record always gives the same bytes, which read back into it.
#include <string>

#include "documents.h"
#include "json_text.h"

namespace orvo::trust {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void append_key(std::string& out, std::string_view key) {
  append_json_string(out, key);
  out.push_back(':');
}

void append_number(std::string& out, std::uint64_t value) {
  out += std::to_string(value);
}

void append_identity(std::string& out, const Identity& identity) {
  out.push_back('{');
  append_key(out, "release_id");
  append_json_string(out, identity.release_id);
  out.push_back(',');
  append_key(out, "artifact_sha256");
  append_json_string(out, identity.artifact_sha256);
  out.push_back(',');
  append_key(out, "artifact_identity");
  append_json_string(out, identity.artifact_identity);
  out.push_back(',');
  append_key(out, "version");
  append_json_string(out, identity.version);
  out.push_back(',');
  append_key(out, "build");
  append_json_string(out, identity.build);
  out.push_back('}');
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  // Runs of bytes that need no escape are found a word at a time and copied whole; this writer
  // handles texts of up to 2 MiB.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t i = 0;  // text[0, i) is already in `out`
  while (true) {
    const std::size_t run = plain_prefix(bytes + i, text.size() - i, Plain::any_utf8);
    out.append(text.data() + i, run);
    i += run;
    if (i == text.size()) {
      break;
    }
    const char c = text[i++];
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:  // the other bytes below 0x20; the slash, 0x7F and all UTF-8 above ASCII are plain
        out += "\\u00";
        out.push_back(kHexDigits[byte >> 4]);
        out.push_back(kHexDigits[byte & 0x0f]);
    }
  }
  out.push_back('"');
}

std::string write_state(const State& state) {
  std::string out;
  // Room for the usual case (no escapes) at once: keys, quotes and separators take under 96 bytes
  // per identity and 160 for the rest.
  std::size_t estimate =
      160 + state.lane.size() + state.key_id.size() + state.payload_sha256.size();
  for (const Identity& identity : state.identities) {
    estimate += 96 + identity.release_id.size() + identity.artifact_sha256.size() +
                identity.artifact_identity.size() + identity.version.size() + identity.build.size();
  }
  out.reserve(estimate);
  out.push_back('{');
  append_key(out, "schema");
  append_number(out, state.schema);
  out.push_back(',');
  append_key(out, "lane");
  append_json_string(out, state.lane);
  out.push_back(',');
  append_key(out, "key_id");
  append_json_string(out, state.key_id);
  out.push_back(',');
  append_key(out, "sequence");
  append_number(out, state.sequence);
  out.push_back(',');
  append_key(out, "payload_sha256");
  append_json_string(out, state.payload_sha256);
  out.push_back(',');
  append_key(out, "last_checked_at");
  append_number(out, state.last_checked_at);
  out.push_back(',');
  append_key(out, "identities");
  out.push_back('[');
  for (std::size_t i = 0; i < state.identities.size(); ++i) {
    if (i != 0) {
      out.push_back(',');
    }
    append_identity(out, state.identities[i]);
  }
  out.push_back(']');
  out.push_back('}');
  return out;
}

}  // namespace orvo::trust
