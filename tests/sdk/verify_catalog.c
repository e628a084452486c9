/* A studio's C program: verifies a signed catalog with the installed trust library and prints the
 * offer's version and release id.
 *
 *   verify_catalog <catalog> <policy> <state directory> <now>
 *
 * Exit code: the verification's result code (0 when the catalog verified), 64 on a usage or file
 * error. */
#include <orvo_update_trust.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Loads both input files into heap buffers, verifies them and prints what the offer holds.
   read_file returns either a complete buffer that main must free or NULL, and its length counts
   only in the first case. main owns both buffers and the offer, and releases them on each path
   once they are loaded. */
static uint8_t* read_file(const char* path, uint64_t* length) {
  FILE* file = fopen(path, "rb");
  uint8_t* bytes = NULL;
  long size = 0;
  if (file == NULL) {
    return NULL;
  }
  /* The size must be above 0, so an empty file and a failed ftell (-1) both leave bytes NULL,
     which main reports as unreadable. */
  if (fseek(file, 0, SEEK_END) == 0 && (size = ftell(file)) > 0 && fseek(file, 0, SEEK_SET) == 0) {
    bytes = (uint8_t*)malloc((size_t)size);
    if (bytes != NULL && fread(bytes, 1, (size_t)size, file) != (size_t)size) {
      free(bytes);
      bytes = NULL;
    }
  }
  fclose(file);
  *length = (uint64_t)size;
  return bytes;
}

static void print_field(const OrvoVerifiedOffer* offer, uint32_t index, const char* name) {
  char value[256];
  uint64_t needed = orvo_update_trust_offer_copy(offer, index, (uint8_t*)value, sizeof value);
  /* The size includes the terminating zero, so up to 255 characters fit. A longer text is reported
     as unavailable instead of printing a buffer that may not hold all of it. */
  if (needed == 0 || needed > sizeof value) {
    printf("%s <unavailable>\n", name);
  } else {
    printf("%s %s\n", name, value);
  }
}

int main(int argc, char** argv) {
  uint64_t catalog_length = 0;
  uint64_t policy_length = 0;
  uint8_t* catalog = NULL;
  uint8_t* policy = NULL;
  OrvoVerifiedOffer* offer = NULL;
  int32_t result = 0;
  if (argc != 5) {
    fprintf(stderr, "usage: verify_catalog <catalog> <policy> <state directory> <now>\n");
    return 64;
  }
  catalog = read_file(argv[1], &catalog_length);
  policy = read_file(argv[2], &policy_length);
  if (catalog == NULL || policy == NULL) {
    fprintf(stderr, "verify_catalog: cannot read %s\n", catalog == NULL ? argv[1] : argv[2]);
    /* One of the two may be NULL here, which free ignores. */
    free(catalog);
    free(policy);
    return 64;
  }
  result = orvo_update_trust_verify(catalog, catalog_length, policy, policy_length,
                                    (const uint8_t*)argv[3], strlen(argv[3]),
                                    strtoull(argv[4], NULL, 10), &offer);
  printf("result %d\n", (int)result);
  if (result == ORVO_UPDATE_TRUST_OK) {
    print_field(offer, ORVO_UPDATE_TRUST_FIELD_VERSION, "version");
    print_field(offer, ORVO_UPDATE_TRUST_FIELD_RELEASE_ID, "release_id");
    printf("size %llu\n", (unsigned long long)orvo_update_trust_offer_size(offer));
  }
  /* Runs after a refusal too, when the offer is still null; the library's free accepts that. */
  orvo_update_trust_offer_free(offer);
  free(catalog);
  free(policy);
  return (int)result;
}
