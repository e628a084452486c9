// SHA-2 and Ed25519 on libgcrypt's hash and public point API.
//
// Ed25519 verification is done here by hand rather than with gcry_pk_verify, which is lenient
// (it accepts S + L and small-order R, and does not reduce k modulo L) and aborts the process on
// some keys. Points are decoded with plain gcry_mpi arithmetic per RFC 8032 5.1.3, refused when
// they are of small order (compared with the known encodings before any curve arithmetic), and
// only the curve operations known to be safe on such inputs are used: gcry_mpi_ec_mul, _dup, _add
// and _sub on points with z = 1 and on their outputs (the doubling and addition that
// gcry_mpi_ec_mul itself runs on them; Ed25519's addition law is complete, so no input point
// needs a special case), and gcry_mpi_ec_get_affine on those outputs. gcry_mpi_ec_curve_point and
// gcry_mpi_ec_decode_point are never called.
#include "crypto.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>

#include <gcrypt.h>

namespace orvo::trust {

namespace {

inline constexpr std::size_t kSha256Bytes = 32;
inline constexpr std::size_t kSha512Bytes = 64;
inline constexpr std::size_t kScalarBytes = 32;
inline constexpr char kCurveName[] = "Ed25519";
// RFC 8032's constants of the field, in hexadecimal: d = -121665 / 121666 mod p, and the square
// root of -1, 2^((p - 1) / 4) mod p. Written out rather than computed on each call: an inversion
// and an exponentiation would cost a tenth of a verification.
inline constexpr char kCurveDHex[] =
    "52036CEE2B6FFE738CC740797779E89800700A4D4141D8AB75EB4DCA135978A3";
inline constexpr char kSqrtMinusOneHex[] =
    "2B8324804FC1DF0B2B4D00993DFBD7A72F431806AD2FE478C4EE1B274A0EA0B0";

// The y-coordinate encodings (sign bit cleared) of every point of small order, canonical and not:
// 0 (order 4), 1 (the identity), the two y values of the order-8 points, p - 1 (order 2), and the
// non-canonical p (= 0) and p + 1 (= 1). Every other non-canonical y (y + p below 2^255) belongs
// to y < 19, none of which is on this list or of small order.
inline constexpr std::uint8_t kSmallOrderEncodings[][kEd25519PublicKeyBytes] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4,
     0x89, 0xf2, 0xef, 0x98, 0xf0, 0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6,
     0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b,
     0x76, 0x0d, 0x10, 0x67, 0x0f, 0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39,
     0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0xee, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
};

using Encoding = std::array<std::uint8_t, kEd25519PublicKeyBytes>;

// ---- owning handles for libgcrypt objects ----

struct MpiRelease {
  void operator()(gcry_mpi_t m) const noexcept { gcry_mpi_release(m); }
};
struct PointRelease {
  void operator()(gcry_mpi_point_t p) const noexcept { gcry_mpi_point_release(p); }
};
struct ContextRelease {
  void operator()(gcry_ctx_t c) const noexcept { gcry_ctx_release(c); }
};
using Mpi = std::unique_ptr<std::remove_pointer_t<gcry_mpi_t>, MpiRelease>;
using Point = std::unique_ptr<std::remove_pointer_t<gcry_mpi_point_t>, PointRelease>;
using Context = std::unique_ptr<std::remove_pointer_t<gcry_ctx_t>, ContextRelease>;

Mpi new_mpi() {
  return Mpi(gcry_mpi_new(0));
}
// For secret values: libgcrypt keeps them in secure memory and uses its constant-time paths.
Mpi new_secret_mpi() {
  return Mpi(gcry_mpi_snew(0));
}
Mpi mpi_of(unsigned long value) {
  return Mpi(gcry_mpi_set_ui(nullptr, value));
}
Mpi mpi_of_hex(const char* hex) {
  gcry_mpi_t out = nullptr;
  if (gcry_mpi_scan(&out, GCRYMPI_FMT_HEX, hex, 0, nullptr) != 0) {
    return nullptr;
  }
  return Mpi(out);
}
Point new_point() {
  return Point(gcry_mpi_point_new(0));
}

// Overwrites a secret buffer in a way the compiler may not drop.
void wipe(void* data, std::size_t size) noexcept {
  volatile auto* bytes = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = 0;
  }
}

// Little-endian bytes (at most 64) to a non-negative integer.
Mpi from_little_endian(std::span<const std::uint8_t> bytes, bool secret = false) {
  std::array<std::uint8_t, kSha512Bytes> big{};
  const std::size_t n = std::min(bytes.size(), big.size());
  std::reverse_copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), big.begin());
  gcry_mpi_t out = nullptr;
  if (gcry_mpi_scan(&out, GCRYMPI_FMT_USG, big.data(), n, nullptr) != 0) {
    out = nullptr;
  } else if (secret) {
    // Moves the value to secure memory; libgcrypt then takes its constant-time paths with it.
    gcry_mpi_set_flag(out, GCRYMPI_FLAG_SECURE);
  }
  wipe(big.data(), big.size());
  return Mpi(out);
}

// A non-negative integer below 2^256 to 32 little-endian bytes.
bool to_little_endian(gcry_mpi_t value, Encoding& out) {
  std::array<std::uint8_t, kScalarBytes> big{};
  std::size_t written = 0;
  if (gcry_mpi_is_neg(value) ||
      gcry_mpi_print(GCRYMPI_FMT_USG, big.data(), big.size(), &written, value) != 0 ||
      written > big.size()) {
    return false;
  }
  out.fill(0);
  // `big` holds `written` big-endian bytes at its start.
  for (std::size_t i = 0; i < written; ++i) {
    out[i] = big[written - 1 - i];
  }
  return true;
}

// ---- one call's curve: a fresh context (it holds scratch state) and the field constants ----

struct Curve {
  Context ctx;
  Mpi p;               // field prime 2^255 - 19
  Mpi order;           // L, the prime order of the base point
  Mpi d;               // curve constant
  Mpi sqrt_minus_one;  // 2^((p-1)/4) mod p
  Mpi root_exponent;   // (p-5)/8
  Point base;          // B
};

std::optional<Curve> make_curve() {
  gcry_ctx_t raw = nullptr;
  if (gcry_mpi_ec_new(&raw, nullptr, kCurveName) != 0) {
    return std::nullopt;
  }
  Curve c;
  c.ctx.reset(raw);
  c.p.reset(gcry_mpi_ec_get_mpi("p", raw, 1));
  c.order.reset(gcry_mpi_ec_get_mpi("n", raw, 1));
  c.base.reset(gcry_mpi_ec_get_point("g", raw, 1));
  if (!c.p || !c.order || !c.base) {
    return std::nullopt;
  }
  c.d = mpi_of_hex(kCurveDHex);
  c.sqrt_minus_one = mpi_of_hex(kSqrtMinusOneHex);
  if (!c.d || !c.sqrt_minus_one) {
    return std::nullopt;
  }
  // (p - 5) / 8.
  c.root_exponent = new_mpi();
  gcry_mpi_sub_ui(c.root_exponent.get(), c.p.get(), 5);
  gcry_mpi_rshift(c.root_exponent.get(), c.root_exponent.get(), 3);
  return c;
}

bool small_order_encoding(std::span<const std::uint8_t, kEd25519PublicKeyBytes> encoded) {
  Encoding y{};
  std::copy(encoded.begin(), encoded.end(), y.begin());
  y.back() &= 0x7f;
  return std::any_of(
      std::begin(kSmallOrderEncodings), std::end(kSmallOrderEncodings),
      [&](const auto& known) { return std::memcmp(known, y.data(), y.size()) == 0; });
}

// RFC 8032 5.1.3: the point of a 32-byte encoding, with y < p and the sign rule enforced, as an
// affine point with z = 1. Nothing but plain modular arithmetic runs on the untrusted bytes.
Point decode_point(const Curve& c, std::span<const std::uint8_t, kEd25519PublicKeyBytes> encoded) {
  Encoding bytes{};
  std::copy(encoded.begin(), encoded.end(), bytes.begin());
  const bool sign = (bytes.back() & 0x80) != 0;
  bytes.back() &= 0x7f;
  Mpi y = from_little_endian(bytes);
  if (!y || gcry_mpi_cmp(y.get(), c.p.get()) >= 0) {
    return nullptr;
  }
  gcry_mpi_t p = c.p.get();
  // u = y^2 - 1, v = d y^2 + 1.
  const Mpi y2 = new_mpi();
  gcry_mpi_mulm(y2.get(), y.get(), y.get(), p);
  const Mpi one = mpi_of(1);
  const Mpi u = new_mpi();
  gcry_mpi_subm(u.get(), y2.get(), one.get(), p);
  const Mpi v = new_mpi();
  gcry_mpi_mulm(v.get(), c.d.get(), y2.get(), p);
  gcry_mpi_addm(v.get(), v.get(), one.get(), p);
  // x = u v^3 (u v^7)^((p-5)/8).
  const Mpi v3 = new_mpi();
  gcry_mpi_mulm(v3.get(), v.get(), v.get(), p);
  gcry_mpi_mulm(v3.get(), v3.get(), v.get(), p);
  const Mpi uv7 = new_mpi();
  gcry_mpi_mulm(uv7.get(), v3.get(), v3.get(), p);
  gcry_mpi_mulm(uv7.get(), uv7.get(), v.get(), p);
  gcry_mpi_mulm(uv7.get(), uv7.get(), u.get(), p);
  Mpi x = new_mpi();
  gcry_mpi_powm(x.get(), uv7.get(), c.root_exponent.get(), p);
  gcry_mpi_mulm(x.get(), x.get(), v3.get(), p);
  gcry_mpi_mulm(x.get(), x.get(), u.get(), p);
  // v x^2 must be u (x is a root) or -u (x * sqrt(-1) is); otherwise y is not on the curve.
  const Mpi vx2 = new_mpi();
  gcry_mpi_mulm(vx2.get(), x.get(), x.get(), p);
  gcry_mpi_mulm(vx2.get(), vx2.get(), v.get(), p);
  const Mpi minus_u = new_mpi();
  gcry_mpi_subm(minus_u.get(), p, u.get(), p);
  gcry_mpi_mod(minus_u.get(), minus_u.get(), p);
  if (gcry_mpi_cmp(vx2.get(), u.get()) != 0) {
    if (gcry_mpi_cmp(vx2.get(), minus_u.get()) != 0) {
      return nullptr;
    }
    gcry_mpi_mulm(x.get(), x.get(), c.sqrt_minus_one.get(), p);
  }
  // x = 0 with the sign bit set has no point. (Both such y are of small order, so callers that
  // test the encoding first never reach this; the decoder stays correct on its own.)
  const bool x_is_zero = gcry_mpi_cmp_ui(x.get(), 0) == 0;
  if (x_is_zero && sign) {
    return nullptr;
  }
  if (!x_is_zero && gcry_mpi_test_bit(x.get(), 0) != static_cast<int>(sign)) {
    gcry_mpi_subm(x.get(), p, x.get(), p);
  }
  Point point = new_point();
  const Mpi z = mpi_of(1);
  gcry_mpi_point_set(point.get(), x.get(), y.get(), z.get());
  return point;
}

// The canonical encoding of a point produced by the curve arithmetic.
// The last public key that decoded, with its x-coordinate (little-endian). A verification decodes
// its key twice, in the policy's check and in the signature's; the second finds it here and skips
// the square root. Key and point are public values; the lock guards the memo between threads.
struct DecodedKey {
  std::mutex lock;
  bool valid = false;
  Encoding key{};
  Encoding x{};
};

DecodedKey& last_key() {
  static DecodedKey memo;
  return memo;
}

// decode_point for a public key, through the memo.
Point decode_key(const Curve& c, std::span<const std::uint8_t, kEd25519PublicKeyBytes> encoded) {
  DecodedKey& memo = last_key();
  {
    const std::lock_guard<std::mutex> guard(memo.lock);
    if (memo.valid && std::equal(encoded.begin(), encoded.end(), memo.key.begin())) {
      Encoding y_bytes{};
      std::copy(encoded.begin(), encoded.end(), y_bytes.begin());
      y_bytes.back() &= 0x7f;
      const Mpi x = from_little_endian(memo.x);
      const Mpi y = from_little_endian(y_bytes);
      if (x && y) {
        Point point = new_point();
        const Mpi z = mpi_of(1);
        gcry_mpi_point_set(point.get(), x.get(), y.get(), z.get());
        return point;
      }
    }
  }
  Point point = decode_point(c, encoded);
  if (point) {
    const Mpi x = new_mpi();
    const Mpi y = new_mpi();
    const Mpi z = new_mpi();
    gcry_mpi_point_get(x.get(), y.get(), z.get(), point.get());
    Encoding x_bytes{};
    if (to_little_endian(x.get(), x_bytes)) {
      const std::lock_guard<std::mutex> guard(memo.lock);
      std::copy(encoded.begin(), encoded.end(), memo.key.begin());
      memo.x = x_bytes;
      memo.valid = true;
    }
  }
  return point;
}

bool encode_point(const Curve& c, gcry_mpi_point_t point, Encoding& out) {
  const Mpi x = new_mpi();
  const Mpi y = new_mpi();
  if (gcry_mpi_ec_get_affine(x.get(), y.get(), point, c.ctx.get()) != 0) {
    return false;
  }
  // Affine coordinates may come back unreduced (even negative).
  gcry_mpi_mod(x.get(), x.get(), c.p.get());
  gcry_mpi_mod(y.get(), y.get(), c.p.get());
  if (!to_little_endian(y.get(), out)) {
    return false;
  }
  if (gcry_mpi_test_bit(x.get(), 0)) {
    out.back() |= 0x80;
  }
  return true;
}

// SHA-512 of the concatenated parts, read little-endian and reduced modulo L.
Mpi hash_scalar(const Curve& c, std::initializer_list<std::span<const std::uint8_t>> parts,
                bool secret = false) {
  gcry_buffer_t buffers[3] = {};
  int count = 0;
  for (const auto& part : parts) {
    buffers[count].data = const_cast<std::uint8_t*>(part.data());
    buffers[count].len = part.size();
    ++count;
  }
  std::array<std::uint8_t, kSha512Bytes> hash{};
  if (gcry_md_hash_buffers(GCRY_MD_SHA512, 0, hash.data(), buffers, count) != 0) {
    return nullptr;
  }
  Mpi scalar = from_little_endian(hash, secret);
  wipe(hash.data(), hash.size());
  if (!scalar) {
    return nullptr;
  }
  gcry_mpi_mod(scalar.get(), scalar.get(), c.order.get());
  return scalar;
}

// The expanded secret of a seed: the clamped scalar a and the 32-byte nonce prefix.
struct Expanded {
  Mpi scalar;
  std::array<std::uint8_t, kScalarBytes> prefix{};
  Expanded() = default;
  Expanded(Expanded&&) = default;
  Expanded& operator=(Expanded&&) = default;
  ~Expanded() { wipe(prefix.data(), prefix.size()); }
};

std::optional<Expanded> expand(std::span<const std::uint8_t> seed) {
  if (seed.size() != kEd25519SeedBytes) {
    return std::nullopt;
  }
  std::array<std::uint8_t, kSha512Bytes> h{};
  gcry_md_hash_buffer(GCRY_MD_SHA512, h.data(), seed.data(), seed.size());
  h[0] &= 248;
  h[31] &= 127;
  h[31] |= 64;
  Expanded e;
  e.scalar = from_little_endian(std::span(h).first(kScalarBytes), true);
  std::copy(h.begin() + kScalarBytes, h.end(), e.prefix.begin());
  wipe(h.data(), h.size());
  if (!e.scalar) {
    return std::nullopt;
  }
  return e;
}

// [s]B - [k]A in one left-to-right pass over the bits of both scalars (Shamir's trick): one
// doubling per bit and at most one addition, of B, -A or B - A, where two multiplications and a
// subtraction would double twice per bit. -A negates the x-coordinate of the affine `a`, so a
// point of mixed order is negated exactly as the subtraction would (never through [L - k]A).
Point base_minus_multiple(const Curve& c, gcry_mpi_t s, gcry_mpi_t k, gcry_mpi_point_t a) {
  const Mpi x = new_mpi();
  const Mpi y = new_mpi();
  const Mpi z = new_mpi();
  gcry_mpi_point_get(x.get(), y.get(), z.get(), a);
  gcry_mpi_subm(x.get(), c.p.get(), x.get(), c.p.get());
  const Point minus_a = new_point();
  gcry_mpi_point_set(minus_a.get(), x.get(), y.get(), z.get());
  const Point base_minus_a = new_point();
  gcry_mpi_ec_add(base_minus_a.get(), c.base.get(), minus_a.get(), c.ctx.get());

  Point result = new_point();
  const Mpi zero = mpi_of(0);
  const Mpi one = mpi_of(1);
  gcry_mpi_point_set(result.get(), zero.get(), one.get(), one.get());  // the identity
  const unsigned int bits = std::max(gcry_mpi_get_nbits(s), gcry_mpi_get_nbits(k));
  for (unsigned int i = bits; i-- > 0;) {
    gcry_mpi_ec_dup(result.get(), result.get(), c.ctx.get());
    const bool s_bit = gcry_mpi_test_bit(s, i) != 0;
    const bool k_bit = gcry_mpi_test_bit(k, i) != 0;
    if (s_bit || k_bit) {
      gcry_mpi_point_t addend =
          s_bit && k_bit ? base_minus_a.get() : (s_bit ? c.base.get() : minus_a.get());
      gcry_mpi_ec_add(result.get(), result.get(), addend, c.ctx.get());
    }
  }
  return result;
}

bool base_multiple(const Curve& c, gcry_mpi_t scalar, Encoding& out) {
  const Point result = new_point();
  gcry_mpi_ec_mul(result.get(), scalar, c.base.get(), c.ctx.get());
  return encode_point(c, result.get(), out);
}

bool initialise() noexcept {
  // gcry_check_version initialises the library; a runtime older than the headers fails here.
  if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
    return false;
  }
  if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
    gcry_control(GCRYCTL_DISABLE_SECMEM_WARN);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  }
  // The first curve context fills a process-wide cache without a lock: do it here, once.
  gcry_ctx_t ctx = nullptr;
  if (gcry_mpi_ec_new(&ctx, nullptr, kCurveName) != 0) {
    return false;
  }
  gcry_ctx_release(ctx);
  return true;
}

template <class Result, class Body>
Result guarded(Result failure, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

}  // namespace

bool crypto_ready() noexcept {
  static const bool ready = initialise();
  return ready;
}

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes) {
  crypto_ready();
  std::array<std::uint8_t, kSha256Bytes> out{};
  gcry_md_hash_buffer(GCRY_MD_SHA256, out.data(), bytes.data(), bytes.size());
  return out;
}

std::array<std::uint8_t, 64> sha512(std::span<const std::uint8_t> bytes) {
  crypto_ready();
  std::array<std::uint8_t, kSha512Bytes> out{};
  gcry_md_hash_buffer(GCRY_MD_SHA512, out.data(), bytes.data(), bytes.size());
  return out;
}

bool ed25519_public_key_valid(std::span<const std::uint8_t> public_key) noexcept {
  if (public_key.size() != kEd25519PublicKeyBytes || !crypto_ready()) {
    return false;
  }
  const auto key = public_key.first<kEd25519PublicKeyBytes>();
  if (small_order_encoding(key)) {
    return false;
  }
  return guarded(false, [&] {
    const auto curve = make_curve();
    return curve && decode_key(*curve, key) != nullptr;
  });
}

bool ed25519_verify(std::span<const std::uint8_t> public_key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t> signature) noexcept {
  if (public_key.size() != kEd25519PublicKeyBytes || signature.size() != kEd25519SignatureBytes ||
      !crypto_ready()) {
    return false;
  }
  const auto key = public_key.first<kEd25519PublicKeyBytes>();
  const auto r_bytes = signature.first<kEd25519PublicKeyBytes>();
  const auto s_bytes = signature.last<kScalarBytes>();
  if (small_order_encoding(key) || small_order_encoding(r_bytes)) {
    return false;
  }
  return guarded(false, [&] {
    const auto curve = make_curve();
    if (!curve) {
      return false;
    }
    const Curve& c = *curve;
    // S must be below L (no malleable S + L).
    const Mpi s = from_little_endian(s_bytes);
    if (!s || gcry_mpi_cmp(s.get(), c.order.get()) >= 0) {
      return false;
    }
    const Point a = decode_key(c, key);
    if (!a || !decode_point(c, r_bytes)) {
      return false;
    }
    const Mpi k = hash_scalar(c, {r_bytes, key, message});
    if (!k) {
      return false;
    }
    // [S]B - [k]A must encode to R exactly (cofactorless equation).
    const Point check = base_minus_multiple(c, s.get(), k.get(), a.get());
    Encoding encoded{};
    if (!encode_point(c, check.get(), encoded)) {
      return false;
    }
    return std::equal(encoded.begin(), encoded.end(), r_bytes.begin());
  });
}

std::optional<std::array<std::uint8_t, 32>> ed25519_public_key(std::span<const std::uint8_t> seed) {
  if (!crypto_ready()) {
    return std::nullopt;
  }
  const auto curve = make_curve();
  const auto expanded = expand(seed);
  if (!curve || !expanded) {
    return std::nullopt;
  }
  Encoding out{};
  if (!base_multiple(*curve, expanded->scalar.get(), out)) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::array<std::uint8_t, 64>> ed25519_sign(std::span<const std::uint8_t> seed,
                                                         std::span<const std::uint8_t> message) {
  if (!crypto_ready()) {
    return std::nullopt;
  }
  const auto curve = make_curve();
  const auto expanded = expand(seed);
  if (!curve || !expanded) {
    return std::nullopt;
  }
  const Curve& c = *curve;
  Encoding public_key{};
  if (!base_multiple(c, expanded->scalar.get(), public_key)) {
    return std::nullopt;
  }
  // r = SHA-512(prefix || M) mod L, R = [r]B.
  const Mpi r = hash_scalar(c, {expanded->prefix, message}, true);
  Encoding r_encoded{};
  if (!r || !base_multiple(c, r.get(), r_encoded)) {
    return std::nullopt;
  }
  // S = (r + k a) mod L with k = SHA-512(R || A || M) mod L.
  const Mpi k = hash_scalar(c, {r_encoded, public_key, message});
  if (!k) {
    return std::nullopt;
  }
  const Mpi s = new_secret_mpi();
  gcry_mpi_mulm(s.get(), k.get(), expanded->scalar.get(), c.order.get());
  gcry_mpi_addm(s.get(), s.get(), r.get(), c.order.get());
  Encoding s_encoded{};
  if (!to_little_endian(s.get(), s_encoded)) {
    return std::nullopt;
  }
  std::array<std::uint8_t, kEd25519SignatureBytes> signature{};
  std::copy(r_encoded.begin(), r_encoded.end(), signature.begin());
  std::copy(s_encoded.begin(), s_encoded.end(), signature.begin() + kEd25519PublicKeyBytes);
  return signature;
}

std::optional<Ed25519KeyPair> ed25519_generate() {
  if (!crypto_ready()) {
    return std::nullopt;
  }
  Ed25519KeyPair pair;
  gcry_randomize(pair.seed.data(), pair.seed.size(), GCRY_VERY_STRONG_RANDOM);
  const auto public_key = ed25519_public_key(pair.seed);
  if (!public_key) {
    wipe(pair.seed.data(), pair.seed.size());
    return std::nullopt;
  }
  pair.public_key = *public_key;
  return pair;
}

}  // namespace orvo::trust
