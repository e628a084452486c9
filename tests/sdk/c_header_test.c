/* The public header as a C11 program sees it: it compiles with -std=c11 and the tree's warnings as
 * errors, links against the shared library with the C linker alone, and the calls that need no
 * catalog keep their contract: out-of-bounds input and null pointers give the documented codes,
 * never a crash and never an offer. */
#include <orvo_update_trust.h>

#include <stdio.h>

static int failures = 0;

static void expect(int condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

int main(void) {
  /* A non-null sentinel: verify must clear it on every failure. */
  OrvoVerifiedOffer* offer = (OrvoVerifiedOffer*)&failures;
  static const uint8_t policy[] = "{}";
  static const uint8_t state_dir[] = "state";

  expect(orvo_update_trust_verify(NULL, 0, NULL, 0, NULL, 0, 0, &offer) == ORVO_UPDATE_TRUST_INPUT,
         "verify with empty arguments gives ORVO_UPDATE_TRUST_INPUT");
  expect(offer == NULL, "verify with empty arguments leaves no offer");

  offer = (OrvoVerifiedOffer*)&failures;
  expect(orvo_update_trust_verify(policy, ORVO_UPDATE_TRUST_MAX_CATALOG_BYTES + 1ULL, policy,
                                  sizeof policy - 1, state_dir, sizeof state_dir - 1, 0,
                                  &offer) == ORVO_UPDATE_TRUST_INPUT,
         "verify with a catalog one byte over the limit gives ORVO_UPDATE_TRUST_INPUT");
  expect(offer == NULL, "verify with a catalog over the limit leaves no offer");

  expect(orvo_update_trust_verify(NULL, 0, NULL, 0, NULL, 0, 0, NULL) == ORVO_UPDATE_TRUST_INTERNAL,
         "verify without an out pointer gives ORVO_UPDATE_TRUST_INTERNAL");
  expect(orvo_update_trust_offer_copy(NULL, ORVO_UPDATE_TRUST_FIELD_VERSION, NULL, 0) == 0,
         "copy from a null offer gives 0");
  expect(orvo_update_trust_offer_size(NULL) == 0, "size of a null offer is 0");
  expect(orvo_update_trust_offer_revalidate(NULL, 0) == ORVO_UPDATE_TRUST_INTERNAL,
         "revalidate of a null offer gives ORVO_UPDATE_TRUST_INTERNAL");
  orvo_update_trust_offer_free(NULL);

  if (failures == 0) {
    printf("the C interface keeps its contract without a catalog\n");
  }
  return failures == 0 ? 0 : 1;
}
