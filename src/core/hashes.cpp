/*
 * Computes two 64-bit hashes by integer arithmetic on the bytes alone. `siphash13` makes a fresh
 * `SipHash13` for each call, because `hash` starts from the initial state words and leaves them
 * changed, so one object serves one input.
 */
#include "core/hashes.hpp"

namespace tolvar::hashes {

namespace {

// One compression round per block, three finalisation rounds.
class SipHash13 {
 public:
  std::uint64_t hash(std::string_view bytes) noexcept {
    const std::size_t blocks = bytes.size() / 8;
    for (std::size_t i = 0; i < blocks; ++i) {
      std::uint64_t m = 0;
      // Shifting the bytes in, lowest first, gives the same word whatever the machine's byte
      // order. The unsigned cast keeps bytes from 0x80 up from sign-extending over their
      // neighbours.
      for (std::size_t b = 0; b < 8; ++b) m |= std::uint64_t{static_cast<unsigned char>(bytes[i * 8 + b])} << (8 * b);
      compress(m);
    }
    // The low byte of the length goes on top, the left-over bytes below it: 10 bytes make one full
    // block, then a word with 10 in its top byte and bytes 8 and 9 at the bottom.
    std::uint64_t last = std::uint64_t{bytes.size() & 0xFF} << 56;
    for (std::size_t b = 0; b < bytes.size() % 8; ++b)
      last |= std::uint64_t{static_cast<unsigned char>(bytes[blocks * 8 + b])} << (8 * b);
    compress(last);
    v2_ ^= 0xFF;
    for (int i = 0; i < 3; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int b) noexcept { return (x << b) | (x >> (64 - b)); }

  void round() noexcept {
    v0_ += v1_;
    v1_ = rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = rotl(v0_, 32);
    v2_ += v3_;
    v3_ = rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = rotl(v2_, 32);
  }

  void compress(std::uint64_t m) noexcept {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }

  std::uint64_t v0_ = 0x736f6d6570736575ULL;
  std::uint64_t v1_ = 0x646f72616e646f6dULL;
  std::uint64_t v2_ = 0x6c7967656e657261ULL;
  std::uint64_t v3_ = 0x7465646279746573ULL;
};

}  // namespace

std::uint64_t siphash13(std::string_view bytes) noexcept { return SipHash13().hash(bytes); }

std::uint64_t fnv1a_64(std::string_view bytes) noexcept {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    // XOR before the multiplication is what makes this FNV-1a and not FNV-1.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace tolvar::hashes
