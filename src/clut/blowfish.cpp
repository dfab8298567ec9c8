#include "velmarin/clut/blowfish.h"

#include <nettle/blowfish.h>
#include <nettle/cbc.h>

#include <stdexcept>

namespace velmarin {

struct Blowfish::Schedule {
  blowfish_ctx context;
};

namespace {

// The block functions in the shape nettle's CBC mode calls.
void encrypt_blocks(const void* context, std::size_t length, std::uint8_t* out, const std::uint8_t* in) {
  blowfish_encrypt(static_cast<const blowfish_ctx*>(context), length, out, in);
}
void decrypt_blocks(const void* context, std::size_t length, std::uint8_t* out, const std::uint8_t* in) {
  blowfish_decrypt(static_cast<const blowfish_ctx*>(context), length, out, in);
}

}  // namespace

Blowfish::Blowfish(std::span<const std::uint8_t> key, const Block& iv)
    : schedule_(std::make_unique<Schedule>()), encrypt_chain_(iv), decrypt_chain_(iv) {
  // nettle keys any length cyclically but reads key[0] at once and divides by
  // the length.
  if (key.empty() || key.size() > BLOWFISH_MAX_KEY_SIZE)
    throw std::invalid_argument("a Blowfish key holds 1 to 56 bytes");
  // The result only flags a weak key (a repeated S-box entry); the schedule is
  // complete either way and the format does not refuse such keys.
  static_cast<void>(blowfish_set_key(&schedule_->context, key.size(), key.data()));
}

Blowfish::~Blowfish() = default;

void Blowfish::encrypt(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output) {
  const std::size_t pad = block_size - input.size() % block_size;
  output.assign(input.begin(), input.end());
  output.insert(output.end(), pad, static_cast<std::uint8_t>(pad));
  // nettle carries the chain in the IV it is given: it leaves the last
  // ciphertext block there, which is what the next call must start from.
  cbc_encrypt(&schedule_->context, encrypt_blocks, block_size,
              encrypt_chain_.data(), output.size(), output.data(), output.data());
}

Error Blowfish::decrypt(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output) {
  output.clear();
  if (input.empty()) return Error();
  if (input.size() % block_size != 0) return Error(error_codes::unparsable, kUndecipherable);
  output.resize(input.size());
  cbc_decrypt(&schedule_->context, decrypt_blocks, block_size,
              decrypt_chain_.data(), input.size(), output.data(), input.data());
  const std::uint8_t pad = output.back();
  bool valid = pad >= 1 && pad <= block_size;
  for (std::size_t i = 0; valid && i < pad; ++i) valid = output[output.size() - 1 - i] == pad;
  if (!valid) {
    output.clear();
    return Error(error_codes::unparsable, kUndecipherable);
  }
  output.resize(output.size() - pad);
  return Error();
}

Blowfish::Block Blowfish::encrypt_block(const Block& block) const {
  Block out;
  blowfish_encrypt(&schedule_->context, block_size, out.data(), block.data());
  return out;
}

Blowfish::Block Blowfish::decrypt_block(const Block& block) const {
  Block out;
  blowfish_decrypt(&schedule_->context, block_size, out.data(), block.data());
  return out;
}

}  // namespace velmarin
