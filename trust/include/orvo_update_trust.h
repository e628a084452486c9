/* The trust library's interface: five plain functions that verify a signed release catalog against
 * a build-time policy and a per-user trust state, and read, re-check and free the verified offer.
 *
 * Contract, for every function:
 *  - No exception or other non-local exit crosses this interface; an internal fault is caught at
 *    the boundary and becomes the function's failure result (verify: 1, copy: 0, revalidate: 1).
 *  - Texts go in as pointer plus exact byte length (no terminating NUL needed) and come back
 *    NUL-terminated.
 *  - No global state and no lock of its own: calls that touch the state directory exclude each
 *    other through the directory's lock file; one that finds it taken returns 9 at once.
 *
 * Result codes of orvo_update_trust_verify and orvo_update_trust_offer_revalidate:
 *   0 success                       5 identity_mismatch, invalid_artifact_url
 *   1 null out/offer pointer, or    6 version_not_newer (a genuine catalog, nothing newer),
 *     an internal fault               not_in_rollout (a genuine catalog whose staged roll-out,
 *   2 unreadable policy,              "rollout_permille", does not include this installation)
 *     unconfigured                  7 catalog_expired
 *   3 argument out of bounds,       8 rollback_rejected
 *     invalid_envelope,             9 state directory text not UTF-8 or holding NUL,
 *     invalid_payload                 invalid_state, state_busy, state_io
 *   4 invalid_signature
 *
 * The state directory is left as it was on every failure except two that come after the trust
 * state was updated for a genuine catalog: not_in_rollout (the catalog's sequence and release
 * are recorded, so that replaying a wider catalog is a rollback), and a 9 from the roll-out seed
 * (the file "rollout_seed", created or replaced from the system's random generator when a
 * catalog's permille is 1 to 999). A seed that is a link or a directory is left as it is (9).
 *
 * Offer field indices of orvo_update_trust_offer_copy: 0 appcast XML, 1 artifact URL, 2 artifact
 * SHA-256 (hex), 3 version, 4 build, 5 release id, 6 artifact signature (Base64).
 */
#ifndef ORVO_UPDATE_TRUST_H
#define ORVO_UPDATE_TRUST_H

#include <stdint.h>

/* The line that precedes the payload bytes in every signed catalog message: 38 bytes of ASCII,
 * ending in a line feed. Shared with the catalog signer. */
#define ORVO_UPDATE_TRUST_CONTEXT "varnoki-orvo desktop update catalog/1\n"

/* Result codes of orvo_update_trust_verify and orvo_update_trust_offer_revalidate (see above). */
#define ORVO_UPDATE_TRUST_OK 0
#define ORVO_UPDATE_TRUST_INTERNAL 1
#define ORVO_UPDATE_TRUST_POLICY 2
#define ORVO_UPDATE_TRUST_INPUT 3
#define ORVO_UPDATE_TRUST_SIGNATURE 4
#define ORVO_UPDATE_TRUST_IDENTITY 5
#define ORVO_UPDATE_TRUST_NOT_NEWER 6
#define ORVO_UPDATE_TRUST_EXPIRED 7
#define ORVO_UPDATE_TRUST_ROLLBACK 8
#define ORVO_UPDATE_TRUST_STATE 9

/* Offer field indices of orvo_update_trust_offer_copy. */
#define ORVO_UPDATE_TRUST_FIELD_APPCAST 0
#define ORVO_UPDATE_TRUST_FIELD_ARTIFACT_URL 1
#define ORVO_UPDATE_TRUST_FIELD_SHA256 2
#define ORVO_UPDATE_TRUST_FIELD_VERSION 3
#define ORVO_UPDATE_TRUST_FIELD_BUILD 4
#define ORVO_UPDATE_TRUST_FIELD_RELEASE_ID 5
#define ORVO_UPDATE_TRUST_FIELD_SIGNATURE 6

/* Byte limits of orvo_update_trust_verify's inputs, and the longest text field of an offer (the
 * rendered appcast; a field's copy needs one byte more for its NUL). */
#define ORVO_UPDATE_TRUST_MAX_CATALOG_BYTES 131072
#define ORVO_UPDATE_TRUST_MAX_POLICY_BYTES 8192
#define ORVO_UPDATE_TRUST_MAX_STATE_DIR_BYTES 4096
#define ORVO_UPDATE_TRUST_MAX_FIELD_BYTES 131072

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OrvoVerifiedOffer OrvoVerifiedOffer;

/* Verifies `catalog` against `policy` (JSON) and the trust state in `state_dir` (UTF-8 path) at
 * time `now` (seconds since 1970-01-01 UTC). On 0, *out_offer owns a new offer (free it with
 * orvo_update_trust_offer_free); on any other code *out_offer is null. Bounds: catalog 1..131072
 * bytes, policy 1..8192, state_dir 1..4096. A policy may list the key ids of retired signing keys
 * ("retired_key_ids"): a state of the policy's lane written under one of them is set aside
 * (verification starts from a fresh state) and, on 0, replaced by a state under the policy's own
 * key. Only the policy's own key ever verifies a catalog. */
int32_t orvo_update_trust_verify(const uint8_t* catalog, uint64_t catalog_len,
                                 const uint8_t* policy, uint64_t policy_len,
                                 const uint8_t* state_dir, uint64_t state_dir_len, uint64_t now,
                                 OrvoVerifiedOffer** out_offer);

/* Copies offer field `index` and a NUL into `buffer` when `capacity` exceeds its length; returns
 * the length plus one either way (a size query passes a null buffer), or 0 on failure (null offer,
 * index above 6, appcast that cannot be rendered). */
uint64_t orvo_update_trust_offer_copy(const OrvoVerifiedOffer* offer, uint32_t index,
                                      uint8_t* buffer, uint64_t capacity);

/* The artifact size in bytes; 0 for a null offer. */
uint64_t orvo_update_trust_offer_size(const OrvoVerifiedOffer* offer);

/* Re-runs the whole verification of the offer's catalog at `now` against the current trust state
 * (which it may rewrite). 0 while the offer is still valid, else a result code as above. */
int32_t orvo_update_trust_offer_revalidate(const OrvoVerifiedOffer* offer, uint64_t now);

/* Releases an offer; null is ignored. Must not overlap another call on the same offer. */
void orvo_update_trust_offer_free(OrvoVerifiedOffer* offer);

#ifdef __cplusplus
}
#endif

#endif /* ORVO_UPDATE_TRUST_H */
