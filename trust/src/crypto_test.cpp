// Hashes and Ed25519: the RFC 8032 vectors, malleability and small-order refusals, mixed-order
// keys.
//
// The small-order and mixed-order cases are built with libgcrypt's point arithmetic directly, so
// each refused signature is shown to satisfy the cofactorless equation: the refusal comes from the
// rule under test, not from a signature that was wrong anyway.
#include "crypto.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gcrypt.h>
#include <gtest/gtest.h>

#include "hex.h"

namespace orvo::trust {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes from_hex(std::string_view text) {
  Bytes out(text.size() / 2);
  if (!hex_decode(text, out, HexLetters::lower)) {
    throw std::invalid_argument("a test vector is not lower-case hex");
  }
  return out;
}

// Lowercase output, so results compare directly with the published strings and a failed EXPECT_EQ
// prints readable hex instead of raw bytes.
std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const auto b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xf]);
  }
  return out;
}

Bytes text_bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Returns a new vector and leaves both inputs alone. The tests use it to lay out hash input and
// signatures, and to append one byte for the length checks.
Bytes concat(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  Bytes out(a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// ---- hashes ----

struct HashCase {
  std::string_view input;
  std::string_view sha256;
  std::string_view sha512;
};

// FIPS 180 examples.
constexpr HashCase kHashCases[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
     "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
     "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c335"
     "96fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71dd70354ec631238ca3445"},
};

TEST(Hashes, MatchPublishedExamples) {
  for (const auto& c : kHashCases) {
    const Bytes input = text_bytes(c.input);
    EXPECT_EQ(to_hex(sha256(input)), c.sha256) << '"' << c.input << '"';
    EXPECT_EQ(to_hex(sha512(input)), c.sha512) << '"' << c.input << '"';
  }
}

// ---- RFC 8032 section 7.1 ----

struct Rfc8032Vector {
  std::string_view name;
  std::string_view seed;
  std::string_view public_key;
  std::string_view message;
  std::string_view signature;
};

// Other tests pick entries by position: index 0 for the mixed-order key, 1 for the small-order R
// and 2 for the threads. Reordering the table changes what they run on.
constexpr Rfc8032Vector kRfc8032[] = {
    {"TEST 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e3970"
     "1cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"TEST 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613"
     "d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"TEST 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760"
     "984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    {"TEST 1024", "f5e5767cf153319517630f226876b86c8160cc583bc013744c6bf255f5cc0ee5",
     "278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e",
     "08b8b2b733424243760fe426a4b54908632110a66c2f6591eabd3345e3e4eb98fa6e264bf09efe12ee50f8f5"
     "4e9f77b1e355f6c50544e23fb1433ddf73be84d879de7c0046dc4996d9e773f4bc9efe5738829adb26c81b37"
     "c93a1b270b20329d658675fc6ea534e0810a4432826bf58c941efb65d57a338bbd2e26640f89ffbc1a858efc"
     "b8550ee3a5e1998bd177e93a7363c344fe6b199ee5d02e82d522c4feba15452f80288a821a579116ec6dad2b"
     "3b310da903401aa62100ab5d1a36553e06203b33890cc9b832f79ef80560ccb9a39ce767967ed628c6ad573c"
     "b116dbefefd75499da96bd68a8a97b928a8bbc103b6621fcde2beca1231d206be6cd9ec7aff6f6c94fcd7204"
     "ed3455c68c83f4a41da4af2b74ef5c53f1d8ac70bdcb7ed185ce81bd84359d44254d95629e9855a94a7c1958"
     "d1f8ada5d0532ed8a5aa3fb2d17ba70eb6248e594e1a2297acbbb39d502f1a8c6eb6f1ce22b3de1a1f40cc24"
     "554119a831a9aad6079cad88425de6bde1a9187ebb6092cf67bf2b13fd65f27088d78b7e883c8759d2c4f5c6"
     "5adb7553878ad575f9fad878e80a0c9ba63bcbcc2732e69485bbc9c90bfbd62481d9089beccf80cfe2df16a2"
     "cf65bd92dd597b0707e0917af48bbb75fed413d238f5555a7a569d80c3414a8d0859dc65a46128bab27af87a"
     "71314f318c782b23ebfe808b82b0ce26401d2e22f04d83d1255dc51addd3b75a2b1ae0784504df543af8969b"
     "e3ea7082ff7fc9888c144da2af58429ec96031dbcad3dad9af0dcbaaaf268cb8fcffead94f3c7ca495e056a9"
     "b47acdb751fb73e666c6c655ade8297297d07ad1ba5e43f1bca32301651339e22904cc8c42f58c30c04aafdb"
     "038dda0847dd988dcda6f3bfd15c4b4c4525004aa06eeff8ca61783aacec57fb3d1f92b0fe2fd1a85f672451"
     "7b65e614ad6808d6f6ee34dff7310fdc82aebfd904b01e1dc54b2927094b2db68d6f903b68401adebf5a7e08"
     "d78ff4ef5d63653a65040cf9bfd4aca7984a74d37145986780fc0b16ac451649de6188a7dbdf191f64b5fc5e"
     "2ab47b57f7f7276cd419c17a3ca8e1b939ae49e488acba6b965610b5480109c8b17b80e1b7b750dfc7598d5d"
     "5011fd2dcc5600a32ef5b52a1ecc820e308aa342721aac0943bf6686b64b2579376504ccc493d97e6aed3fb0"
     "f9cd71a43dd497f01f17c0e2cb3797aa2a2f256656168e6c496afc5fb93246f6b1116398a346f1a641f3b041"
     "e989f7914f90cc2c7fff357876e506b50d334ba77c225bc307ba537152f3f1610e4eafe595f6d9d90d11faa9"
     "33a15ef1369546868a7f3a45a96768d40fd9d03412c091c6315cf4fde7cb68606937380db2eaaa707b4c4185"
     "c32eddcdd306705e4dc1ffc872eeee475a64dfac86aba41c0618983f8741c5ef68d3a101e8a3b8cac60c905c"
     "15fc910840b94c00a0b9d0",
     "0aab4c900501b3e24d7cdf4663326a3a87df5e4843b2cbdb67cbf6e460fec350aa5371b1508f9f4528ecea23"
     "c436d94b5e8fcd4f681e30a6ac00a9704a188a03"},
};

// Follows one key through the whole path: the seed gives the public key, seed and message give the
// signature, and the key verifies it. Ed25519 signing is deterministic, so the fresh signature can
// be compared byte for byte with the published one.
TEST(Ed25519, Rfc8032VectorsDeriveSignAndVerify) {
  for (const auto& v : kRfc8032) {
    SCOPED_TRACE(std::string(v.name));
    const Bytes seed = from_hex(v.seed);
    const Bytes message = from_hex(v.message);
    const Bytes signature = from_hex(v.signature);
    const auto public_key = ed25519_public_key(seed);
    ASSERT_TRUE(public_key.has_value());
    EXPECT_EQ(to_hex(*public_key), v.public_key);
    EXPECT_TRUE(ed25519_public_key_valid(*public_key));
    const auto signed_now = ed25519_sign(seed, message);
    ASSERT_TRUE(signed_now.has_value());
    EXPECT_EQ(to_hex(*signed_now), v.signature);
    EXPECT_TRUE(ed25519_verify(*public_key, message, signature));
  }
}

TEST(Ed25519, AnyAlterationOrWrongLengthIsRefused) {
  for (const auto& v : kRfc8032) {
    SCOPED_TRACE(std::string(v.name));
    const Bytes key = from_hex(v.public_key);
    const Bytes message = from_hex(v.message);
    const Bytes signature = from_hex(v.signature);
    Bytes longer = message;
    longer.push_back(0);
    EXPECT_FALSE(ed25519_verify(key, longer, signature));
    // TEST 1 has an empty message, and calling back() on an empty vector is undefined.
    if (!message.empty()) {
      Bytes changed = message;
      changed.back() ^= 0x01;
      EXPECT_FALSE(ed25519_verify(key, changed, signature));
    }
    // One bit of R, of S (low and high end) and of the key.
    for (const std::size_t bit : {0u, 255u, 256u, 256u + 250u}) {
      Bytes bad = signature;
      // Bits count from the least significant bit of byte 0. Bit 255 is the top bit of byte 31,
      // R's sign bit; bit 256 is the lowest bit of S; bit 506 is bit 2 of byte 63. With these
      // vectors S stays below L after either flip (TEST 1's last byte goes from 0x0b to 0x0f, L's
      // is 0x10), so the equation has to refuse it, not the range rule.
      bad[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      EXPECT_FALSE(ed25519_verify(key, message, bad)) << "signature bit " << bit;
    }
    Bytes other_key = key;
    other_key[0] ^= 0x01;
    EXPECT_FALSE(ed25519_verify(other_key, message, signature));
    // Lengths.
    EXPECT_FALSE(ed25519_verify(std::span(key).first(31), message, signature));
    // The temporary vector lives until the end of the full expression, so the span passed to the
    // verifier stays valid during the call.
    EXPECT_FALSE(ed25519_verify(concat(key, Bytes{0}), message, signature));
    EXPECT_FALSE(ed25519_verify(key, message, std::span(signature).first(63)));
    EXPECT_FALSE(ed25519_verify(key, message, concat(signature, Bytes{0})));
    EXPECT_FALSE(ed25519_public_key_valid(std::span(key).first(31)));
    EXPECT_FALSE(ed25519_public_key_valid(concat(key, Bytes{0})));
  }
}

TEST(Ed25519, SeedOfWrongLengthCannotSign) {
  // Parentheses matter here: this is 31 bytes of value 7, one short of a seed, while braces would
  // make a two-byte vector.
  const Bytes seed(31, 7);
  EXPECT_FALSE(ed25519_public_key(seed).has_value());
  EXPECT_FALSE(ed25519_sign(seed, Bytes{1, 2, 3}).has_value());
}

TEST(Ed25519, GeneratedKeysSignAndVerify) {
  const auto first = ed25519_generate();
  const auto second = ed25519_generate();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->seed, second->seed);
  EXPECT_NE(first->public_key, second->public_key);
  // Compares an optional with an array, so a failed derivation counts as unequal and fails the
  // test without being dereferenced.
  EXPECT_EQ(ed25519_public_key(first->seed), first->public_key);
  for (const std::size_t length : {0u, 1u, 37u, 1000u}) {
    // The fill byte is the length modulo 256, so the 1000-byte message consists of bytes of value
    // 232. Length 0 covers the empty message.
    const Bytes message(length, static_cast<std::uint8_t>(length));
    const auto signature = ed25519_sign(first->seed, message);
    ASSERT_TRUE(signature.has_value());
    EXPECT_TRUE(ed25519_verify(first->public_key, message, *signature));
    EXPECT_FALSE(ed25519_verify(second->public_key, message, *signature));
  }
}

// Keys taking turns: each key's own signature verifies right after another key's check, its
// neighbour's does not, and the key with its sign bit flipped (another point, or none) decides on
// its own, whatever key was decoded just before.
TEST(Ed25519, KeysTakingTurnsEachDecideForThemselves) {
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < std::size(kRfc8032); ++i) {
      const auto& v = kRfc8032[i];
      const auto& neighbour = kRfc8032[(i + 1) % std::size(kRfc8032)];
      const Bytes key = from_hex(v.public_key);
      const Bytes message = from_hex(v.message);
      const Bytes signature = from_hex(v.signature);
      Bytes flipped = key;
      flipped.back() ^= 0x80;
      SCOPED_TRACE("vector " + std::to_string(i) + ", round " + std::to_string(round));
      EXPECT_TRUE(ed25519_public_key_valid(key));
      EXPECT_TRUE(ed25519_verify(key, message, signature));
      EXPECT_FALSE(ed25519_verify(from_hex(neighbour.public_key), message, signature));
      EXPECT_FALSE(ed25519_verify(flipped, message, signature));
      EXPECT_TRUE(ed25519_verify(key, message, signature));
    }
  }
}

// Verifications on several threads at once (each call has its own curve context).
TEST(Ed25519, ConcurrentVerificationsAgree) {
  const auto& v = kRfc8032[2];
  const Bytes key = from_hex(v.public_key);
  const Bytes message = from_hex(v.message);
  const Bytes signature = from_hex(v.signature);
  Bytes bad = signature;
  bad[0] ^= 1;
  constexpr int kThreads = 4;
  constexpr int kRounds = 16;
  // Each thread writes to its own slot, so the counters need neither a lock nor atomics. Results
  // are counted here and checked after the join, which keeps the gtest macros out of the threads.
  std::array<int, kThreads> accepted{};
  std::array<int, kThreads> refused{};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads are running. Everything
    // else is captured by reference and outlives the threads, as they are joined below before the
    // function ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        accepted[static_cast<std::size_t>(t)] += ed25519_verify(key, message, signature) ? 1 : 0;
        refused[static_cast<std::size_t>(t)] += ed25519_verify(key, message, bad) ? 0 : 1;
      }
    });
  }
  // Joining comes before the counters are read; without it the reads would race with the writers,
  // and destroying a joinable std::thread terminates the process.
  for (auto& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(accepted[static_cast<std::size_t>(t)], kRounds);
    EXPECT_EQ(refused[static_cast<std::size_t>(t)], kRounds);
  }
}

// ---- test-side curve arithmetic on libgcrypt, independent of the verifier ----

struct MpiFree {
  void operator()(gcry_mpi_t m) const { gcry_mpi_release(m); }
};
struct PointFree {
  void operator()(gcry_mpi_point_t p) const { gcry_mpi_point_release(p); }
};
struct CtxFree {
  void operator()(gcry_ctx_t c) const { gcry_ctx_release(c); }
};
using Mpi = std::unique_ptr<std::remove_pointer_t<gcry_mpi_t>, MpiFree>;
using Pt = std::unique_ptr<std::remove_pointer_t<gcry_mpi_point_t>, PointFree>;

// One published point of order 8 (y little-endian, sign bit clear); its order is checked below.
constexpr std::string_view kOrder8Point =
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a";

// Owns one Ed25519 context with its constants and builds signatures and points from them, so the
// tests can evaluate the verification equation without calling ed25519_verify. Operations return
// owned handles. Points may have several internal representations, so the tests compare them
// through encode(), not directly. Failures inside are recorded with EXPECT, which does not stop
// the test.
class Curve {
 public:
  Curve() {
    // Comes first so that libgcrypt is initialised before any other call into it.
    EXPECT_TRUE(crypto_ready());
    gcry_ctx_t raw = nullptr;
    EXPECT_EQ(gcry_mpi_ec_new(&raw, nullptr, "Ed25519"), 0u);
    ctx_.reset(raw);
    // The last argument, 1, asks for a copy, which this object then owns and releases. libgcrypt
    // calls the group order "n"; it is the L of the comments here.
    p_.reset(gcry_mpi_ec_get_mpi("p", raw, 1));
    l_.reset(gcry_mpi_ec_get_mpi("n", raw, 1));
    base_.reset(gcry_mpi_ec_get_point("g", raw, 1));
  }

  // Borrowed pointers: they stay valid while this Curve lives and must not be released by the
  // caller.
  gcry_mpi_t p() const { return p_.get(); }
  gcry_mpi_t l() const { return l_.get(); }

  static Mpi number(unsigned long n) { return Mpi(gcry_mpi_set_ui(nullptr, n)); }

  static Mpi from_le(std::span<const std::uint8_t> bytes) {
    // GCRYMPI_FMT_USG reads big-endian, so the bytes are reversed first: 01 00 becomes 00 01 and
    // scans as 1. Any length works; hash_mod_l passes a 64-byte digest.
    Bytes big(bytes.rbegin(), bytes.rend());
    gcry_mpi_t out = nullptr;
    EXPECT_EQ(gcry_mpi_scan(&out, GCRYMPI_FMT_USG, big.data(), big.size(), nullptr), 0u);
    return Mpi(out);
  }

  // The value must fit in 256 bits, or the print fails and with it the expectation. libgcrypt
  // prints no leading zeros, so `written` can be below 32: 0x0102 prints as 01 02 and comes out as
  // 02 01 followed by 30 zero bytes. Zero prints nothing and gives 32 zero bytes.
  static Bytes to_le32(gcry_mpi_t value) {
    std::array<std::uint8_t, 32> big{};
    std::size_t written = 0;
    EXPECT_EQ(gcry_mpi_print(GCRYMPI_FMT_USG, big.data(), big.size(), &written, value), 0u);
    Bytes out(32, 0);
    for (std::size_t i = 0; i < written; ++i) {
      out[i] = big[written - 1 - i];
    }
    return out;
  }

  Pt mul(gcry_mpi_t n, gcry_mpi_point_t point) const {
    Pt out(gcry_mpi_point_new(0));
    gcry_mpi_ec_mul(out.get(), n, point, ctx_.get());
    return out;
  }
  // The temporary number lives until the inner call returns, so passing its raw pointer on is
  // fine.
  Pt mul(unsigned long n, gcry_mpi_point_t point) const { return mul(number(n).get(), point); }
  Pt mul_base(gcry_mpi_t n) const { return mul(n, base_.get()); }
  Pt add(gcry_mpi_point_t a, gcry_mpi_point_t b) const {
    Pt out(gcry_mpi_point_new(0));
    gcry_mpi_ec_add(out.get(), a, b, ctx_.get());
    return out;
  }
  Pt sub(gcry_mpi_point_t a, gcry_mpi_point_t b) const {
    Pt out(gcry_mpi_point_new(0));
    gcry_mpi_ec_sub(out.get(), a, b, ctx_.get());
    return out;
  }
  // The identity is computed as [0]B. The suffix in 0ul is needed: a plain 0 converts equally well
  // to a null gcry_mpi_t and to unsigned long, which makes the overloads ambiguous.
  Pt identity() const { return mul(0ul, base_.get()); }

  // Only for encodings of genuine points (libgcrypt's own decoder is lenient).
  Pt decode(std::span<const std::uint8_t> encoding) const {
    // The length is given in bits, 256 for 32 bytes, so the encoding must have at least that many.
    // An opaque MPI carries the raw bytes, little-endian y and sign bit included, without reading
    // them as a number.
    Mpi value(gcry_mpi_set_opaque_copy(nullptr, encoding.data(), 256));
    Pt out(gcry_mpi_point_new(0));
    EXPECT_EQ(gcry_mpi_ec_decode_point(out.get(), value.get(), ctx_.get()), 0u);
    return out;
  }

  Bytes encode(gcry_mpi_point_t point) const {
    Mpi x(gcry_mpi_new(0));
    Mpi y(gcry_mpi_new(0));
    EXPECT_EQ(gcry_mpi_ec_get_affine(x.get(), y.get(), point, ctx_.get()), 0);
    // Both coordinates are reduced before use. p is odd, so an x that was too large by p would
    // have the wrong parity and set the wrong sign bit, and an unreduced y would not be canonical.
    gcry_mpi_mod(x.get(), x.get(), p_.get());
    gcry_mpi_mod(y.get(), y.get(), p_.get());
    Bytes out = to_le32(y.get());
    // The reduced y is below 2^255, which leaves the top bit of byte 31 free for the parity of x.
    // The identity (0, 1) encodes as 01 followed by 31 zero bytes.
    if (gcry_mpi_test_bit(x.get(), 0)) {
      out[31] |= 0x80;
    }
    return out;
  }

  // SHA-512 of the concatenation, little-endian, modulo L.
  Mpi hash_mod_l(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                 std::span<const std::uint8_t> c) const {
    Bytes all = concat(concat(a, b), c);
    const auto h = sha512(all);
    Mpi k = from_le(h);
    gcry_mpi_mod(k.get(), k.get(), l_.get());
    return k;
  }

  // The clamped secret scalar of an RFC 8032 seed.
  Mpi secret_scalar(std::span<const std::uint8_t> seed) const {
    auto h = sha512(seed);
    // Clearing the low three bits makes the scalar a multiple of 8; the next two lines clear bit
    // 255 and set bit 254. The second half of the hash is not used, because the tests choose r
    // themselves.
    h[0] &= 248;
    h[31] &= 127;
    h[31] |= 64;
    return from_le(std::span(h).first(32));
  }

  // R || S with S = r + k a mod L, where k is taken over the given encodings of R and of the key.
  Bytes signature(std::span<const std::uint8_t> r_encoding, gcry_mpi_t r, gcry_mpi_t a,
                  std::span<const std::uint8_t> key_encoding,
                  std::span<const std::uint8_t> message) const {
    // r and its encoding are separate arguments and are not checked against each other. The
    // small-order R test relies on this, pairing r = 0 with encodings of other points. With a = 0
    // the result is S = r whatever k is.
    const Mpi k = hash_mod_l(r_encoding, key_encoding, message);
    Mpi s(gcry_mpi_new(0));
    gcry_mpi_mulm(s.get(), k.get(), a, l_.get());
    gcry_mpi_addm(s.get(), s.get(), r, l_.get());
    return concat(r_encoding, to_le32(s.get()));
  }

  // Whether [S]B - [k]P is the point R: the cofactorless equation, for a key whose point is P.
  // `r_point` is the canonical encoding of the point that R's bytes denote (R itself by default).
  bool equation_holds(gcry_mpi_point_t key_point, std::span<const std::uint8_t> key_encoding,
                      std::span<const std::uint8_t> message,
                      std::span<const std::uint8_t> signature,
                      std::span<const std::uint8_t> r_point = {}) const {
    // S is taken as it stands, with no check against L, so the function can show that a signature
    // the verifier must refuse still satisfies the equation.
    const auto r = signature.first(32);
    if (r_point.empty()) {
      r_point = r;
    }
    const Mpi s = from_le(signature.last(32));
    // The hash takes R's bytes as they appear in the signature, even when r_point replaces them in
    // the final comparison. A non-canonical R therefore gets the same k here as in signature().
    const Mpi k = hash_mod_l(r, key_encoding, message);
    const Pt check = sub(mul_base(s.get()).get(), mul(k.get(), key_point).get());
    const Bytes encoded = encode(check.get());
    return std::equal(encoded.begin(), encoded.end(), r_point.begin(), r_point.end());
  }

 private:
  std::unique_ptr<std::remove_pointer_t<gcry_ctx_t>, CtxFree> ctx_;
  Mpi p_;
  Mpi l_;
  Pt base_;
};

// Adds p to a little-endian y encoding when the sum still fits in 255 bits (a non-canonical
// encoding of the same y); nothing otherwise.
std::optional<Bytes> plus_p(const Curve& curve, std::span<const std::uint8_t> encoding) {
  Bytes y(encoding.begin(), encoding.end());
  // The sign bit is not part of y, so it is set aside before the addition and put back afterwards.
  const bool sign = (y[31] & 0x80) != 0;
  y[31] &= 0x7f;
  Mpi value = Curve::from_le(y);
  gcry_mpi_add(value.get(), value.get(), curve.p());
  // p is 2^255 - 19, so the sum fits only for y up to 18: 18 + p is 2^255 - 1 with 255 bits, while
  // 19 + p is 2^255 and needs 256.
  if (gcry_mpi_get_nbits(value.get()) > 255) {
    return std::nullopt;
  }
  Bytes out = Curve::to_le32(value.get());
  if (sign) {
    out[31] |= 0x80;
  }
  return out;
}

struct SmallOrderEncoding {
  Bytes encoding;
  Bytes canonical;         // the canonical encoding of the point a lenient decoder would give
  unsigned long multiple;  // that point is [multiple]T
};

// The point of order 8 that the small-order points are built from. Decoding it with libgcrypt is
// safe (its coordinates are full-size); its order is checked.
Pt order8_point(const Curve& curve) {
  Pt t = curve.decode(from_hex(kOrder8Point));
  // [8]T being the identity means the order divides 8, and [4]T not being the identity rules out
  // 1, 2 and 4, so the order is exactly 8.
  EXPECT_EQ(curve.encode(curve.mul(8, t.get()).get()), curve.encode(curve.identity().get()));
  EXPECT_NE(curve.encode(curve.mul(4, t.get()).get()), curve.encode(curve.identity().get()));
  return t;
}

// The eight points of small order as multiples of one order-8 point, and every other encoding
// that a lenient decoder maps onto them: a set sign bit where x = 0, and y + p.
std::vector<SmallOrderEncoding> small_order_encodings(const Curve& curve) {
  const Pt t = order8_point(curve);
  std::vector<SmallOrderEncoding> out;
  // Keeps the list free of repeated encodings, so the count of 14 checked below is a count of
  // distinct byte strings.
  auto push = [&](const Bytes& encoding, const Bytes& canonical, unsigned long multiple) {
    const bool seen = std::any_of(out.begin(), out.end(), [&](const SmallOrderEncoding& e) {
      return e.encoding == encoding;
    });
    if (!seen) {
      out.push_back({encoding, canonical, multiple});
    }
  };
  for (unsigned long i = 0; i < 8; ++i) {
    const Bytes canonical = curve.encode(curve.mul(i, t.get()).get());
    Bytes signed_form = canonical;
    // Flipping the sign bit negates x. For x other than 0 that is the encoding of [8 - i]T, which
    // the loop reaches on its own; for x = 0 it is a second, non-canonical encoding of the same
    // point.
    signed_form[31] ^= 0x80;
    // x is 0 only at (0, 1) and (0, -1), the points whose double is the identity. In this loop
    // that means i = 0 and i = 4, since 2 * 4T = 8T.
    const bool x_is_zero = canonical == curve.encode(curve.identity().get()) ||
                           curve.encode(curve.mul(2, curve.mul(i, t.get()).get()).get()) ==
                               curve.encode(curve.identity().get());
    for (const Bytes& form : {canonical, signed_form}) {
      if (form != canonical && !x_is_zero) {
        continue;  // a genuine other point, listed on its own
      }
      push(form, canonical, i);
      if (const auto wide = plus_p(curve, form)) {
        push(*wide, canonical, i);
      }
    }
  }
  return out;
}

TEST(Ed25519, SmallOrderKeysAreRefusedEvenWhenTheEquationHolds) {
  const Curve curve;
  const auto cases = small_order_encodings(curve);
  const Pt t = order8_point(curve);
  // 8 canonical points, the sign-bit forms of the two with x = 0, the y + p forms of y = 0 and 1.
  EXPECT_EQ(cases.size(), 14u);
  const Mpi r = Curve::number(12345);
  // With a zero secret, signature() gives S = r, so [S]B - [k]P equals R exactly when [k]P is the
  // identity, that is when the point's order divides k.
  const Mpi zero = Curve::number(0);
  const Bytes r_encoding = curve.encode(curve.mul_base(r.get()).get());
  for (const auto& c : cases) {
    SCOPED_TRACE(to_hex(c.encoding));
    EXPECT_FALSE(ed25519_public_key_valid(c.encoding));
    // Find a message whose k sends the key's point to the identity: then S = r satisfies the
    // equation, and a verifier without the small-order rule would accept any such message.
    const Pt point = curve.mul(c.multiple, t.get());
    bool found = false;
    // For an order-8 point about one message in eight qualifies, so 255 tries are ample, and the
    // fixed inputs make every run the same. The bound stays at 255 because a uint8_t is always
    // below 256 and such a loop could not end by its counter.
    for (std::uint8_t i = 0; i < 255 && !found; ++i) {
      const Bytes message{'m', i};
      const Bytes signature = curve.signature(r_encoding, r.get(), zero.get(), c.encoding, message);
      if (!curve.equation_holds(point.get(), c.encoding, message, signature)) {
        continue;
      }
      found = true;
      EXPECT_FALSE(ed25519_verify(c.encoding, message, signature));
    }
    // Without this check the test would pass without having tried a single refusal.
    EXPECT_TRUE(found);
  }
}

TEST(Ed25519, SmallOrderRIsRefused) {
  const Curve curve;
  const auto& v = kRfc8032[1];
  const Bytes seed = from_hex(v.seed);
  const Bytes key = from_hex(v.public_key);
  const Bytes message = from_hex(v.message);
  const Mpi a = curve.secret_scalar(seed);
  const Pt key_point = curve.mul_base(a.get());
  const Mpi zero = Curve::number(0);
  const Bytes identity = curve.encode(curve.identity().get());
  for (const auto& c : small_order_encodings(curve)) {
    SCOPED_TRACE(to_hex(c.encoding));
    // S = k a: [S]B - [k]A is the identity, so the equation holds whenever R denotes it.
    const Bytes signature = curve.signature(c.encoding, zero.get(), a.get(), key, message);
    // For the other small-order points the left side is still the identity but R is not, so the
    // equation fails and only the refusal is checked. The canonical form is passed because R's own
    // bytes may be a non-canonical encoding of the identity.
    if (c.canonical == identity) {
      EXPECT_TRUE(curve.equation_holds(key_point.get(), key, message, signature, c.canonical));
    }
    EXPECT_FALSE(ed25519_verify(key, message, signature));
  }
}

TEST(Ed25519, SPlusLIsRefused) {
  const Curve curve;
  for (const auto& v : kRfc8032) {
    SCOPED_TRACE(std::string(v.name));
    const Bytes key = from_hex(v.public_key);
    const Bytes message = from_hex(v.message);
    const Bytes signature = from_hex(v.signature);
    Mpi s = Curve::from_le(std::span(signature).last(32));
    // [L]B is the identity, so S + L gives the same point as S. The hash covers R, the key and the
    // message but not S, so k does not change either, and only the range rule can refuse the
    // result.
    gcry_mpi_add(s.get(), s.get(), curve.l());
    // Stops the test before to_le32 is handed a value that does not fit in 32 bytes. S is below L,
    // so the sum is below 2L and well within the limit.
    ASSERT_LE(gcry_mpi_get_nbits(s.get()), 256u);
    const Bytes malleated = concat(std::span(signature).first(32), Curve::to_le32(s.get()));
    const Pt key_point = curve.decode(key);
    EXPECT_TRUE(curve.equation_holds(key_point.get(), key, message, malleated));
    EXPECT_FALSE(ed25519_verify(key, message, malleated));
  }
}

TEST(Ed25519, NonCanonicalAndOffCurveKeysAreRefused) {
  const Curve curve;
  // y from 2 to 18 (none of small order): y itself decodes exactly when it is on the curve,
  // which Euler's criterion decides for (y^2 - 1) / (d y^2 + 1); y + p never decodes.
  const Mpi d_num = Curve::number(121665);
  const Mpi d_den = Curve::number(121666);
  Mpi d(gcry_mpi_new(0));
  gcry_mpi_invm(d.get(), d_den.get(), curve.p());
  gcry_mpi_mulm(d.get(), d.get(), d_num.get(), curve.p());
  // Computes p - x modulo p, the negation, which gives d = -121665/121666, the curve constant.
  gcry_mpi_subm(d.get(), curve.p(), d.get(), curve.p());
  Mpi half(gcry_mpi_new(0));
  // half becomes (p - 1) / 2, the exponent of Euler's criterion: a nonzero square raised to it
  // gives 1, a non-square gives p - 1.
  gcry_mpi_sub_ui(half.get(), curve.p(), 1);
  gcry_mpi_rshift(half.get(), half.get(), 1);
  int on_curve = 0;
  // 18 is the largest y for which y + p still fits in 255 bits, which the ASSERT below depends on.
  // Starting at 2 leaves out y = 0 and y = 1, which belong to small-order points.
  for (unsigned long y = 2; y <= 18; ++y) {
    SCOPED_TRACE(y);
    const Mpi ym = Curve::number(y);
    Mpi y2(gcry_mpi_new(0));
    gcry_mpi_mulm(y2.get(), ym.get(), ym.get(), curve.p());
    Mpi u(gcry_mpi_new(0));
    gcry_mpi_sub_ui(u.get(), y2.get(), 1);
    Mpi v(gcry_mpi_new(0));
    gcry_mpi_mulm(v.get(), d.get(), y2.get(), curve.p());
    gcry_mpi_add_ui(v.get(), v.get(), 1);
    Mpi ratio(gcry_mpi_new(0));
    // The inverse exists for every y: d is not a square modulo p while -1 is, so d y^2 + 1 is
    // never zero.
    gcry_mpi_invm(ratio.get(), v.get(), curve.p());
    gcry_mpi_mulm(ratio.get(), ratio.get(), u.get(), curve.p());
    Mpi euler(gcry_mpi_new(0));
    gcry_mpi_powm(euler.get(), ratio.get(), half.get(), curve.p());
    const bool square = gcry_mpi_cmp_ui(euler.get(), 1) == 0;
    on_curve += square ? 1 : 0;
    Bytes encoding = Curve::to_le32(ym.get());
    // Both signs must give the same answer. x is 0 only when y^2 = 1, which this range excludes,
    // so a y on the curve has two distinct points, x and -x.
    for (const int sign : {0x00, 0x80}) {
      encoding[31] = static_cast<std::uint8_t>((encoding[31] & 0x7f) | sign);
      EXPECT_EQ(ed25519_public_key_valid(encoding), square);
      const auto wide = plus_p(curve, encoding);
      ASSERT_TRUE(wide.has_value());
      EXPECT_FALSE(ed25519_public_key_valid(*wide));
    }
  }
  // Both outcomes occur in the range, so both branches above were exercised.
  EXPECT_GT(on_curve, 0);
  // The range 2 to 18 holds 17 values, so a count below 17 means at least one y was off the curve.
  EXPECT_LT(on_curve, 17);
  // The largest 255-bit y, 2^255 - 1, which is p + 18 and therefore not canonical.
  Bytes all_ones(32, 0xff);
  all_ones[31] = 0x7f;
  EXPECT_FALSE(ed25519_public_key_valid(all_ones));
}

TEST(Ed25519, MixedOrderKeyIsValidAndVerifiesOnlyUnderTheCofactorlessEquation) {
  const Curve curve;
  const Bytes seed = from_hex(kRfc8032[0].seed);
  const Mpi a = curve.secret_scalar(seed);
  const Pt t = order8_point(curve);
  // A is in the subgroup of order L and T has order 8, so the sum is neither in that subgroup nor
  // of small order.
  const Pt mixed = curve.add(curve.mul_base(a.get()).get(), t.get());
  const Bytes key = curve.encode(mixed.get());
  EXPECT_TRUE(ed25519_public_key_valid(key));

  // With A' = A + T: [S]B - [k]A' = R - [k]T, which is R exactly when 8 divides k (reduced mod L).
  const Mpi r = Curve::number(987654321);
  const Bytes r_encoding = curve.encode(curve.mul_base(r.get()).get());
  bool accepted_case = false;
  bool refused_case = false;
  for (std::uint8_t i = 0; i < 255 && !(accepted_case && refused_case); ++i) {
    const Bytes message{'x', i};
    const Mpi k = curve.hash_mod_l(r_encoding, key, message);
    Mpi rest(gcry_mpi_new(0));
    const Mpi eight = Curve::number(8);
    // T has order 8, so only k mod 8 matters: k = 16 leaves R unchanged and is accepted, while k =
    // 17 gives R - T and is refused. A verifier that multiplied the equation by the cofactor 8
    // would accept both, because that removes T.
    gcry_mpi_mod(rest.get(), k.get(), eight.get());
    const bool divisible = gcry_mpi_cmp_ui(rest.get(), 0) == 0;
    const Bytes signature = curve.signature(r_encoding, r.get(), a.get(), key, message);
    EXPECT_EQ(curve.equation_holds(mixed.get(), key, message, signature), divisible);
    EXPECT_EQ(ed25519_verify(key, message, signature), divisible) << "message " << int{i};
    (divisible ? accepted_case : refused_case) = true;
  }
  // Both outcomes must have been seen; otherwise the comparisons in the loop would have tested one
  // side of the rule alone.
  EXPECT_TRUE(accepted_case);
  EXPECT_TRUE(refused_case);
}

}  // namespace
}  // namespace orvo::trust
