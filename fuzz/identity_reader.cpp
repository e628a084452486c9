// Fuzz target: the strict reader of the Identity document (see document_reader.h for the
// properties).
#include "document_reader.h"
#include "documents.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvo::fuzz::check_document_reader<orvo::trust::Identity>(
      data, size, orvo::fuzz::DocumentKind::identity, orvo::trust::read_identity);
  return 0;
}
