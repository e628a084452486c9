#include "document_writer.h"

#include "trust_limits.h"

namespace orvo::catalog {

namespace {

// Appends "key": with the separator in front of every member but the first.
void key(std::string& out, std::string_view name) {
  // An empty string gets the opening brace, a string that already has a member gets a comma. With
  // schema 1 and product a, the text grows from {"schema":1 to {"schema":1,"product":"a".
  out.push_back(out.size() > 1 ? ',' : '{');
  trust::append_json_string(out, name);
  out.push_back(':');
}

void text(std::string& out, std::string_view name, std::string_view value) {
  key(out, name);
  trust::append_json_string(out, value);
}

void number(std::string& out, std::string_view name, std::uint64_t value) {
  key(out, name);
  out += std::to_string(value);
}

}  // namespace

std::string payload_json(const trust::Payload& p) {
  std::string out;
  number(out, "schema", p.schema);
  text(out, "product", p.product);
  text(out, "environment", p.environment);
  text(out, "channel", p.channel);
  text(out, "platform", p.platform);
  text(out, "architecture", p.architecture);
  text(out, "release_id", p.release_id);
  text(out, "version", p.version);
  text(out, "build", p.build);
  number(out, "sequence", p.sequence);
  number(out, "issued_at", p.issued_at);
  number(out, "expires_at", p.expires_at);
  text(out, "url", p.url);
  number(out, "size", p.size);
  text(out, "sha256", p.sha256);
  text(out, "ed_signature", p.ed_signature);
  text(out, "notes", p.notes);
  // Only a partial roll-out is written: a catalog for everyone stays readable by helpers that do
  // not know the field.
  if (p.rollout_permille != trust::kFullRollout) {
    number(out, "rollout_permille", p.rollout_permille);
  }
  out.push_back('}');
  return out;
}

std::string envelope_json(std::uint32_t schema, std::string_view payload_base64,
                          std::string_view signature_base64) {
  std::string out;
  number(out, "schema", schema);
  text(out, "payload", payload_base64);
  text(out, "signature", signature_base64);
  out.push_back('}');
  return out;
}

}  // namespace orvo::catalog
