#pragma once
// The cipher of profile LUT payloads and of their disk cache: Blowfish (64-bit
// blocks, 16 rounds) in CBC mode with PKCS#7 padding.
//
//   Blowfish cipher(key);                     // 1..56 key bytes, used cyclically
//   std::vector<std::uint8_t> plain;
//   if (Error error = cipher.decrypt(payload, plain); error.is_error()) ... refuse the file
//
// One object is one CBC stream in each direction: the chain lives in the
// object and is never reset, so a second decrypt() continues from the last
// ciphertext block of the first (the payloads of one multi-LUT document rely on
// this). Make a fresh object for an independent stream.
//
// Padding is checked strictly: a ciphertext that is not whole blocks, or whose
// last block does not end in 1..8 equal pad bytes, is refused as a whole, never
// shortened. A wrong key is refused by the same check (almost always) and
// otherwise yields bytes that the image decoder refuses.
//
// The object keeps no copy of the key, only the derived schedule; no message
// names the key.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "velmarin/common/error.h"

namespace velmarin {

class Blowfish {
 public:
  static constexpr std::size_t block_size = 8;
  static constexpr int rounds = 16;
  using Block = std::array<std::uint8_t, block_size>;

  // `iv` starts both chains; the profile formats use the zero block.
  explicit Blowfish(std::span<const std::uint8_t> key, const Block& iv = Block{});
  ~Blowfish();
  Blowfish(const Blowfish&) = delete;
  Blowfish& operator=(const Blowfish&) = delete;

  // `output` receives the ciphertext of `input` padded with n bytes of value n
  // (1 <= n <= 8: whole input blocks gain a block of eights).
  void encrypt(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output);
  // `output` receives the plaintext without its pad; an empty input gives an
  // empty output. Refused (604 "cannot be deciphered (wrong key or damaged
  // file)", `output` emptied): a length that is not a multiple of 8, or a last
  // byte outside 1..8, or pad bytes that differ.
  Error decrypt(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output);

  // One block, no chaining: the published Blowfish test vectors.
  Block encrypt_block(const Block& block) const;
  Block decrypt_block(const Block& block) const;

 private:
  struct Schedule;
  std::unique_ptr<Schedule> schedule_;
  Block encrypt_chain_;  // last ciphertext block written (the IV before the first)
  Block decrypt_chain_;  // last ciphertext block read (the IV before the first)
};

// The message of every refused deciphering.
inline constexpr const char* kUndecipherable = "cannot be deciphered (wrong key or damaged file)";

}  // namespace velmarin
