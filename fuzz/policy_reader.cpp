// Fuzz target: the strict reader of the Policy document (see document_reader.h for the properties).
#include "document_reader.h"
#include "documents.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvo::fuzz::check_document_reader<orvo::trust::Policy>(
      data, size, orvo::fuzz::DocumentKind::policy, orvo::trust::read_policy);
  return 0;
}
