// The strict Ed25519 verification of the library, beside libgcrypt's own gcry_pk_verify on the
// same key, message and signature (what the strictness checks add to the library it is built on)
// and beside libsodium's (the reference speed of the field; libsodium is used here only).
#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <sodium.h>

#include "crypto.h"
#include "inputs.h"

namespace orvo::bench {
namespace {

void BM_Ed25519Strict(benchmark::State& state) {
  const SignedMessage m = signed_message(first_catalog());
  for (auto _ : state) {
    if (!trust::ed25519_verify(key().public_key, m.message, m.signature)) {
      state.SkipWithError("refused");
      break;
    }
  }
}
BENCHMARK(BM_Ed25519Strict)->Unit(benchmark::kMicrosecond);

// The S-expressions are built in the loop: the library's function starts from raw bytes too.
void BM_Ed25519Libgcrypt(benchmark::State& state) {
  const SignedMessage m = signed_message(first_catalog());
  (void)trust::crypto_ready();
  const auto& pk = key().public_key;
  for (auto _ : state) {
    gcry_sexp_t key_sexp = nullptr;
    gcry_sexp_t data = nullptr;
    gcry_sexp_t signature = nullptr;
    gcry_sexp_build(&key_sexp, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                    static_cast<int>(pk.size()), pk.data());
    gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                    static_cast<int>(m.message.size()), m.message.data());
    gcry_sexp_build(&signature, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, m.signature.data(),
                    32, m.signature.data() + 32);
    const gcry_error_t result = gcry_pk_verify(signature, data, key_sexp);
    gcry_sexp_release(key_sexp);
    gcry_sexp_release(data);
    gcry_sexp_release(signature);
    if (result != 0) {
      state.SkipWithError("refused");
      break;
    }
  }
}
BENCHMARK(BM_Ed25519Libgcrypt)->Unit(benchmark::kMicrosecond);

void BM_Ed25519Libsodium(benchmark::State& state) {
  const SignedMessage m = signed_message(first_catalog());
  if (sodium_init() < 0) {
    state.SkipWithError("libsodium unavailable");
    return;
  }
  for (auto _ : state) {
    if (crypto_sign_verify_detached(m.signature.data(), m.message.data(), m.message.size(),
                                    key().public_key.data()) != 0) {
      state.SkipWithError("refused");
      break;
    }
  }
}
BENCHMARK(BM_Ed25519Libsodium)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvo::bench
