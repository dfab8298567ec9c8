/*
 * Builds test material for profile files: random keys kept in 0600 files, 16-bit PNG lookup tables
 * whose nodes follow a chosen pattern, and XMP documents that carry enciphered images. In
 * profile_document, images are PKCS#7-padded, enciphered with Blowfish-CBC on one chain by
 * encipher_chain, base64-encoded and wrapped in an attribute group and a payload list. Each chosen
 * damage is applied at the step it concerns. lut_code is the single source of node values: lut_png
 * writes them and lut_node gives tests the decoded values to compare against.
 */
#include "profile_fixture.h"

#include <fcntl.h>
#include <nettle/base64.h>
#include <nettle/blowfish.h>
#include <nettle/cbc.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>

namespace velmarin::profile_fixture {

namespace {

void encrypt_blocks(const void* context, std::size_t length, std::uint8_t* out, const std::uint8_t* in) {
  blowfish_encrypt(static_cast<const blowfish_ctx*>(context), length, out, in);
}

// Padded base64 of the whole input. BASE64_ENCODE_RAW_LENGTH allows four characters per started
// three bytes, so 10 bytes give 16 characters, which exactly fill the buffer.
std::string base64(const Bytes& bytes) {
  std::string text(BASE64_ENCODE_RAW_LENGTH(bytes.size()), '\0');
  base64_encode_raw(reinterpret_cast<char*>(text.data()), bytes.size(), bytes.data());
  return text;
}

std::string list_items(const std::vector<std::string>& payloads, PayloadForm form) {
  std::string items;
  for (const std::string& payload : payloads) {
    // A qualifier on the items makes the XMP library report each item under its
    // own key; plain items arrive as one array value.
    items += form == PayloadForm::per_item ? "<rdf:li xml:lang=\"x-default\">" : "<rdf:li>";
    items += payload + "</rdf:li>";
  }
  return items;
}

std::string description(const char* uri, const std::string& body) {
  return std::string("<rdf:Description rdf:about=\"\" xmlns:Velmarin=\"") + uri + "\">" + body + "</rdf:Description>";
}

std::string payload_list(const std::vector<std::string>& payloads, PayloadForm form) {
  return "<Velmarin:mlutClutList.undo><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><rdf:clutList><rdf:Seq>" +
         list_items(payloads, form) + "</rdf:Seq></rdf:clutList></rdf:li></rdf:Seq></Velmarin:mlutClutList.undo>";
}

}  // namespace

// Loops because getrandom may return fewer bytes than asked. Any error throws rather than return a
// partly random key.
Key random_key() {
  Key key{};
  std::size_t done = 0;
  while (done < key.size()) {
    const ssize_t got = ::getrandom(key.data() + done, key.size() - done, 0);
    if (got < 0) throw std::runtime_error("no random bytes");
    done += static_cast<std::size_t>(got);
  }
  return key;
}

// Creates the file with mode 0600 if new, or truncates it, and repeats write until every byte is
// out. It stops at the first write that returns zero or less. A failed close also makes the result
// false, and a partial file stays behind on failure.
bool write_file(const std::string& path, const void* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < size) {
    const ssize_t wrote = ::write(fd, bytes + done, size - done);
    ok = wrote > 0;
    if (ok) done += static_cast<std::size_t>(wrote);
  }
  return ::close(fd) == 0 && ok;
}

bool write_key_file(const std::string& path, const Key& key) {
  ::unlink(path.c_str());  // a new file, so that its mode is 0600 whatever was there
  // O_EXCL after the unlink makes open fail rather than reuse a file that reappeared at the path.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // fchmod sets 0600 whatever the umask, which open's mode argument is subject to. A short write
  // counts as failure.
  const bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
  return ::close(fd) == 0 && ok;
}

bool read_key_file(const std::string& path, Key& key) {
  std::ifstream file(path, std::ios::binary);
  file.read(reinterpret_cast<char*>(key.data()), static_cast<std::streamsize>(key.size()));
  // gcount rejects a missing file or one shorter than 32 bytes, and the peek rejects a longer one,
  // so only exactly 32 bytes succeed.
  return file.gcount() == static_cast<std::streamsize>(key.size()) && file.peek() == std::char_traits<char>::eof();
}

std::array<std::uint16_t, 3> lut_code(LutPattern pattern, std::size_t level, std::size_t r, std::size_t g,
                                      std::size_t b) {
  // Indices run 0 to L^2-1, so `top` maps to 65535. At level 4, top is 15 and index 5 gives
  // lround(65535*5/15) = 21845.
  const std::size_t top = level * level - 1;
  auto code = [&](std::size_t index) {
    return static_cast<std::uint16_t>(std::lround(65535.0 * static_cast<double>(index) / static_cast<double>(top)));
  };
  switch (pattern) {
    case LutPattern::identity:
      return {code(r), code(g), code(b)};
    case LutPattern::constant:
      return {16384, 32768, 49152};
    case LutPattern::invert:
      return {code(top - r), code(top - g), code(top - b)};
    case LutPattern::swap_rb:
      return {code(b), code(g), code(r)};
  }
  return {};
}

std::array<double, 3> lut_node(LutPattern pattern, std::size_t level, std::size_t r, std::size_t g, std::size_t b) {
  const std::array<std::uint16_t, 3> codes = lut_code(pattern, level, r, g, b);
  // Divides by 65536, not 65535, matching how the header says the plug-in decodes. So 21845
  // becomes about 0.33333, not exactly one third.
  return {codes[0] / 65536.0, codes[1] / 65536.0, codes[2] / 65536.0};
}

Bytes lut_png(LutPattern pattern, std::size_t level) {
  const std::size_t points = level * level;
  const int side = static_cast<int>(points * level);
  cv::Mat image(side, side, CV_16UC3);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      // Each L^2-pixel square tile holds one blue index. At level 4, pixel x 37, y 20 is tile 2 +
      // 4*1 = 6, with red 37 % 16 = 5 and green 20 % 16 = 4.
      const std::size_t tile = static_cast<std::size_t>(x) / points + level * (static_cast<std::size_t>(y) / points);
      const std::array<std::uint16_t, 3> codes =
          lut_code(pattern, level, static_cast<std::size_t>(x) % points, static_cast<std::size_t>(y) % points, tile);
      image.at<cv::Vec3w>(y, x) = cv::Vec3w(codes[2], codes[1], codes[0]);  // the image library stores BGR
    }
  }
  std::vector<std::uint8_t> png;
  if (!cv::imencode(".png", image, png)) throw std::runtime_error("PNG encoding failed");
  return png;
}

std::vector<Bytes> encipher_chain(const Key& key, const std::vector<Bytes>& plaintexts, bool pad_each) {
  blowfish_ctx context;
  blowfish_set_key(&context, key.size(), key.data());
  // The chain starts at a zero IV, and nettle's cbc_encrypt leaves the last ciphertext block in
  // it. Each plaintext after the first therefore continues the previous one's chain.
  std::uint8_t chain[BLOWFISH_BLOCK_SIZE] = {};
  std::vector<Bytes> out;
  for (const Bytes& plain : plaintexts) {
    Bytes padded = plain;
    if (pad_each) {
      // PKCS#7 always adds at least one byte: 10 bytes gain six bytes of 06, and 16 bytes gain a
      // whole block of eight 08s.
      const std::size_t pad = BLOWFISH_BLOCK_SIZE - plain.size() % BLOWFISH_BLOCK_SIZE;
      padded.insert(padded.end(), pad, static_cast<std::uint8_t>(pad));
    } else if (padded.size() % BLOWFISH_BLOCK_SIZE != 0) {
      throw std::invalid_argument("unpadded plaintexts are whole blocks");
    }
    cbc_encrypt(&context, encrypt_blocks, BLOWFISH_BLOCK_SIZE, chain, padded.size(), padded.data(), padded.data());
    out.push_back(std::move(padded));
  }
  return out;
}

std::string profile_document(bool multi, const Key& key, const std::vector<Bytes>& images,
                             const DocumentOptions& options) {
  std::vector<Bytes> ciphertexts;
  if (options.damage == Damage::fresh_chain) {
    // Each image goes through its own encipher_chain call from a zero IV, so payloads after the
    // first differ from the chained form.
    for (const Bytes& image : images) ciphertexts.push_back(encipher_chain(key, {image}).front());
  } else if (options.damage == Damage::bad_padding && !images.empty()) {
    // Every payload padded here, the last one with a pad whose first byte
    // differs from its count (04 05 05 05 05 for a pad of five).
    std::vector<Bytes> plain(images.begin(), images.end());
    for (Bytes& image : plain) {
      const std::size_t pad = BLOWFISH_BLOCK_SIZE - image.size() % BLOWFISH_BLOCK_SIZE;
      image.insert(image.end(), pad, static_cast<std::uint8_t>(pad));
    }
    Bytes& last = plain.back();
    // last.back() is the pad count, so this flips the low bit of the first pad byte. pad_each
    // false below keeps these bytes as they are.
    last[last.size() - last.back()] ^= 1;
    ciphertexts = encipher_chain(key, plain, false);
  } else {
    ciphertexts = encipher_chain(key, images);
  }
  if (options.damage == Damage::unaligned_length && !ciphertexts.empty())
    ciphertexts.back().insert(ciphertexts.back().end(), {1, 2, 3});

  std::vector<std::string> payloads;
  for (const Bytes& ciphertext : ciphertexts) payloads.push_back(base64(ciphertext));
  if (options.damage == Damage::truncated_base64 && !payloads.empty())
    payloads.back().resize(payloads.back().size() / 2);

  const char* group = multi ? "mlutAttributes.undo" : "clutAttributes.undo";
  std::string attributes = std::string("<Velmarin:") + group + "><rdf:Seq><rdf:li rdf:parseType=\"Resource\">";
  for (const auto& [name, value] : options.attributes) attributes += "<rdf:" + name + ">" + value + "</rdf:" + name + ">";
  attributes += std::string("</rdf:li></rdf:Seq></Velmarin:") + group + ">";

  std::string body = description("http://ns.velmarin.example/profile/1.0/", attributes + payload_list(payloads, options.form));
  if (options.damage == Damage::mixed_forms) {
    // Another description that declares the same prefix for another
    // namespace: the parser reports its list under the same keys.
    const PayloadForm other = options.form == PayloadForm::per_item ? PayloadForm::merged : PayloadForm::per_item;
    body += description("http://ns.velmarin.example/profile/2.0/", payload_list(payloads, other));
  }
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
         body + "</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>\n";
}

}  // namespace velmarin::profile_fixture
