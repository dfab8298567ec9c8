// The payload cipher: the published Blowfish vectors, CBC chaining through one
// object, and the strict padding check.

#include "velmarin/clut/blowfish.h"

#include <gtest/gtest.h>

#include <string>

#include "profile_fixture.h"

namespace velmarin {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes from_hex(const std::string& hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

Blowfish::Block block_of(const std::string& hex) {
  const Bytes bytes = from_hex(hex);
  Blowfish::Block block{};
  std::copy(bytes.begin(), bytes.end(), block.begin());
  return block;
}

Bytes text_bytes(const char* text) { return Bytes(text, text + std::char_traits<char>::length(text)); }

const profile_fixture::Key kKey = [] {
  profile_fixture::Key key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return key;
}();

TEST(Blowfish, ReproducesThePublishedBlockVectors) {
  struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Vector vectors[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.key);
    const Blowfish cipher(from_hex(v.key));
    EXPECT_EQ(cipher.encrypt_block(block_of(v.plain)), block_of(v.cipher));
    EXPECT_EQ(cipher.decrypt_block(block_of(v.cipher)), block_of(v.plain));
  }
}

// The published CBC vector: 29 bytes zero-filled to 32 under a 16-byte key and
// a given IV; the cipher's own pad adds a block after them.
TEST(Blowfish, ReproducesThePublishedCbcVector) {
  const Bytes key = from_hex("0123456789ABCDEFF0E1D2C3B4A59687");
  const Bytes plain = from_hex("37363534333231204E6F77206973207468652074696D6520666F722000000000");
  const Bytes expected = from_hex("6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");
  Blowfish cipher(key, block_of("FEDCBA9876543210"));
  Bytes out;
  cipher.encrypt(plain, out);
  ASSERT_EQ(out.size(), 40u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 32), expected);
  Blowfish decipher(key, block_of("FEDCBA9876543210"));
  Bytes back;
  ASSERT_FALSE(decipher.decrypt(out, back).is_error());
  EXPECT_EQ(back, plain);
}

TEST(Blowfish, PadsEveryInputToWholeBlocksAndStripsThePad) {
  for (const std::size_t length : {0u, 1u, 7u, 8u, 9u, 16u, 23u}) {
    SCOPED_TRACE(length);
    Bytes plain(length);
    for (std::size_t i = 0; i < length; ++i) plain[i] = static_cast<std::uint8_t>(i + 1);
    Blowfish cipher(kKey);
    Bytes out;
    cipher.encrypt(plain, out);
    EXPECT_EQ(out.size(), (length / 8 + 1) * 8);  // 0 -> 8, 7 -> 8, 8 -> 16
    // An independent CBC with the same key agrees.
    EXPECT_EQ(out, profile_fixture::encipher_chain(kKey, {plain}).front());
    Blowfish decipher(kKey);
    Bytes back;
    ASSERT_FALSE(decipher.decrypt(out, back).is_error());
    EXPECT_EQ(back, plain);
  }
  Bytes none;
  EXPECT_FALSE(Blowfish(kKey).decrypt({}, none).is_error());
  EXPECT_TRUE(none.empty());
}

// One object is one chain: B's first block depends on A's last.
TEST(Blowfish, SuccessiveCallsFormOneChain) {
  const Bytes a = text_bytes("first payload, seventeen");
  const Bytes b = text_bytes("second payload of twenty-nine");
  Blowfish cipher(kKey);
  Bytes ca;
  Bytes cb;
  cipher.encrypt(a, ca);
  cipher.encrypt(b, cb);
  EXPECT_EQ(profile_fixture::encipher_chain(kKey, {a, b}), (std::vector<Bytes>{ca, cb}));

  Blowfish decipher(kKey);
  Bytes back;
  ASSERT_FALSE(decipher.decrypt(ca, back).is_error());
  EXPECT_EQ(back, a);
  ASSERT_FALSE(decipher.decrypt(cb, back).is_error());
  EXPECT_EQ(back, b);

  // A fresh chain gets B's first block wrong and the rest right.
  Blowfish fresh(kKey);
  ASSERT_FALSE(fresh.decrypt(cb, back).is_error());
  ASSERT_EQ(back.size(), b.size());
  EXPECT_NE(Bytes(back.begin(), back.begin() + 8), Bytes(b.begin(), b.begin() + 8));
  EXPECT_EQ(Bytes(back.begin() + 8, back.end()), Bytes(b.begin() + 8, b.end()));
}

TEST(Blowfish, AWrongKeyIsRefused) {
  Bytes out;
  Blowfish(kKey).encrypt(text_bytes("a LUT image of some length"), out);
  profile_fixture::Key wrong = kKey;
  wrong[0] ^= 0x80;
  Bytes back = {1, 2, 3};
  const Error error = Blowfish(wrong).decrypt(out, back);
  EXPECT_EQ(error.value(), error_codes::unparsable);
  EXPECT_EQ(error.message(), kUndecipherable);
  EXPECT_TRUE(back.empty());
}

// The last block deciphered to chosen bytes: only 1..8 equal pad bytes pass,
// and a length that is not whole blocks is refused before anything else.
TEST(Blowfish, AcceptsOnlyStrictPadding) {
  struct Case {
    const char* name;
    Bytes tail;       // the plaintext's last bytes (the rest of 16 is 0xAA)
    bool accepted;
  };
  std::vector<Case> cases = {
      {"last byte 0", {0x00}, false},
      {"last byte 9", {0x09}, false},
      {"pad 04 05", {0x05, 0x05, 0x05, 0x04, 0x05}, false},
      {"pad 08 of seven", {0x07, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08}, false},
  };
  for (std::uint8_t n = 1; n <= 8; ++n) cases.push_back({"a valid pad", Bytes(n, n), true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(" ") + std::to_string(c.tail.size()));
    Bytes plain(16, 0xAA);
    std::copy(c.tail.begin(), c.tail.end(), plain.end() - static_cast<std::ptrdiff_t>(c.tail.size()));
    const Bytes cipher_text = profile_fixture::encipher_chain(kKey, {plain}, false).front();
    Bytes back;
    const Error error = Blowfish(kKey).decrypt(cipher_text, back);
    EXPECT_EQ(error.is_error(), !c.accepted);
    EXPECT_EQ(back.size(), c.accepted ? 16 - c.tail.back() : 0u);
  }
  Bytes back;
  Bytes twelve = profile_fixture::encipher_chain(kKey, {Bytes(8, 1)}).front();
  twelve.resize(12);
  EXPECT_TRUE(Blowfish(kKey).decrypt(twelve, back).is_error());
}

}  // namespace
}  // namespace velmarin
