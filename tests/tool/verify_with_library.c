/* Verifies a catalog through the trust library's C interface alone, as any program built on the
 * library would: what orvo-catalog writes must be what the library accepts.
 *
 *   orvo_catalog_library_verify <catalog> <policy> <state directory> <now>
 *
 * Prints "result <code>" and, on 0, the offer's fields as "<name> <value>" lines. Exits 0 when
 * verified, 1 when refused, 2 on a wrong command line or a file that cannot be read whole. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "orvo_update_trust.h"

static uint8_t catalog[ORVO_UPDATE_TRUST_MAX_CATALOG_BYTES + 1];
static uint8_t policy[ORVO_UPDATE_TRUST_MAX_POLICY_BYTES + 1];
static uint8_t field[ORVO_UPDATE_TRUST_MAX_FIELD_BYTES + 1];

/* The whole file into `buffer`; a file that fills it (longer than the interface accepts) fails. */
static int read_file(const char* path, uint8_t* buffer, size_t capacity, size_t* length) {
  FILE* file = fopen(path, "rb");
  if (!file) {
    return 0;
  }
  *length = fread(buffer, 1, capacity, file);
  const int ok = !ferror(file) && *length < capacity;
  fclose(file);
  return ok;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s <catalog> <policy> <state directory> <now>\n", argv[0]);
    return 2;
  }
  size_t catalog_len = 0;
  size_t policy_len = 0;
  if (!read_file(argv[1], catalog, sizeof catalog, &catalog_len) ||
      !read_file(argv[2], policy, sizeof policy, &policy_len)) {
    fprintf(stderr, "cannot read the catalog or the policy whole\n");
    return 2;
  }
  const char* state = argv[3];
  const uint64_t now = strtoull(argv[4], NULL, 10);

  OrvoVerifiedOffer* offer = NULL;
  const int32_t code = orvo_update_trust_verify(catalog, catalog_len, policy, policy_len,
                                                (const uint8_t*)state, strlen(state), now, &offer);
  printf("result %d\n", (int)code);
  if (code != ORVO_UPDATE_TRUST_OK) {
    return 1;
  }
  static const struct {
    uint32_t index;
    const char* name;
  } kFields[] = {
      {ORVO_UPDATE_TRUST_FIELD_ARTIFACT_URL, "url"},
      {ORVO_UPDATE_TRUST_FIELD_SHA256, "sha256"},
      {ORVO_UPDATE_TRUST_FIELD_VERSION, "version"},
      {ORVO_UPDATE_TRUST_FIELD_BUILD, "build"},
      {ORVO_UPDATE_TRUST_FIELD_RELEASE_ID, "release_id"},
      {ORVO_UPDATE_TRUST_FIELD_SIGNATURE, "ed_signature"},
  };
  int failed = 0;
  for (size_t i = 0; i < sizeof kFields / sizeof kFields[0]; ++i) {
    const uint64_t copied =
        orvo_update_trust_offer_copy(offer, kFields[i].index, field, sizeof field);
    if (copied == 0 || copied > sizeof field) {
      fprintf(stderr, "offer field %s cannot be copied\n", kFields[i].name);
      failed = 1;
      continue;
    }
    printf("%s %s\n", kFields[i].name, (const char*)field);
  }
  printf("size %llu\n", (unsigned long long)orvo_update_trust_offer_size(offer));
  orvo_update_trust_offer_free(offer);
  return failed;
}
