// Fuzz target: the strict reader of the Envelope document (see document_reader.h for the
// properties).
#include "document_reader.h"
#include "documents.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvo::fuzz::check_document_reader<orvo::trust::Envelope>(
      data, size, orvo::fuzz::DocumentKind::envelope, orvo::trust::read_envelope);
  return 0;
}
