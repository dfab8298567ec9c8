// Damaged profile files and caches: each gives one clear error (or falls back
// to the document), stores nothing, loses nothing and never names the key;
// and a seeded run of random mutations never yields an image other than the
// original.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "opencl_test_support.h"
#include "profile_test_support.h"
#include "velmarin/clut/profile_cache.h"
#include "velmarin/common/text.h"
#include "velmarin/gpu/texture_input.h"

namespace velmarin {
namespace {

using profile_fixture::Bytes;
using profile_fixture::Damage;
using profile_fixture::LutPattern;
using testing::TempFolder;

// Fixed, so that the damage each case does is the same on every run.
const profile_fixture::Key kKey = [] {
  // Every byte is set from its own index, and only the low byte of 0xC3 ^ (i * 29) survives the
  // cast, so the key depends on nothing but its size.
  profile_fixture::Key key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xC3 ^ (i * 29));
  return key;
}();

// Every call gives the same id and type, so in the cases below the requests to the cache differ
// only in path and cache folder.
StreamSpace camera_stream() {
  StreamSpace space;
  space.id = "camera";
  space.type = 30;
  return space;
}

// Wraps one image in a profile document encrypted with kKey. Only the chosen Damage is applied.
// The default image, a size-2 inverting LUT, is built anew on each call.
std::string document(Damage damage, const Bytes& image = profile_fixture::lut_png(LutPattern::invert, 2)) {
  return profile_fixture::profile_document(false, kKey, {image}, {.damage = damage});
}

// Appends width and then height as big-endian 32-bit words, so 60000 gives 00 00 EA 60. It then
// pads with zeros to 64 bytes, which leaves the declared size as the only large thing in the
// image.
Bytes png_header(std::uint32_t width, std::uint32_t height) {
  Bytes header = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (const std::uint32_t word : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<std::uint8_t>(word >> shift));
  }
  header.resize(64, 0);
  return header;
}

// Checks each form that key_forms gives for kKey separately, so a message holding two forms
// reports both.
void expect_no_key_in(const std::string& text) {
  for (const std::string& form : testing::key_forms(kKey)) EXPECT_EQ(text.find(form), std::string::npos) << text;
}

// Each case damages the file or its cache on disk in its own way, and then one load must either
// succeed from the document or fail with the listed code. A failure's message must name the path
// and hold no form of the key.
TEST(DamagedProfiles, EachGivesOneClearErrorOrTheDocument) {
  struct Case {
    const char* name;
    // Gets both the profile path and the cache folder, and ignores whichever one the case does not
    // touch.
    std::function<void(const std::string& path, const std::string& cache)> make;  // writes the damage
    int code;  // 0: the profile loads (from the document)
  };
  // The undamaged document; the cases that cut it or set it beside a bad cache capture it by
  // reference.
  const std::string whole = document(Damage::none);
  const Case cases[] = {
      {"truncated document", [&](const std::string& path, const std::string&) { testing::write_text(path, whole.substr(0, whole.size() / 2)); },
       error_codes::unparsable},
      {"truncated base64", [](const std::string& path, const std::string&) { testing::write_text(path, document(Damage::truncated_base64)); },
       error_codes::unparsable},
      {"wrong key", [](const std::string& path, const std::string&) {
         profile_fixture::Key other = kKey;
         // Indexing byte 31 needs a Key of at least 32 bytes. The document is otherwise undamaged,
         // so only the key differs at load time.
         other[31] ^= 0x55;
         testing::write_text(path, profile_fixture::profile_document(false, other, {profile_fixture::lut_png(LutPattern::invert, 2)}, {}));
       },
       error_codes::unparsable},
      {"bad padding", [](const std::string& path, const std::string&) { testing::write_text(path, document(Damage::bad_padding)); },
       error_codes::unparsable},
      {"length not a multiple of 8", [](const std::string& path, const std::string&) { testing::write_text(path, document(Damage::unaligned_length)); },
       error_codes::unparsable},
      {"a PNG declaring 60000 x 60000",
       [](const std::string& path, const std::string&) { testing::write_text(path, document(Damage::none, png_header(60000, 60000))); },
       error_codes::unparsable},
      {"an oversized document", [&](const std::string& path, const std::string&) {
         testing::write_text(path, whole);
         // truncate sets the length whether the file is shorter or longer, padding with zero
         // bytes. The file ends up one byte past kMaxProfileDocumentBytes, so only the size bound
         // can refuse it.
         ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kMaxProfileDocumentBytes + 1)), 0);
       },
       error_codes::unparsable},
      {"deep XML nesting", [](const std::string& path, const std::string&) {
         std::string text = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">";
         // Opens 100000 nested elements and closes none.
         for (int i = 0; i < 100000; ++i) text += "<a>";
         testing::write_text(path, text);
       },
       error_codes::unparsable},
      {"a damaged .meta", [&](const std::string& path, const std::string& cache) {
         testing::write_text(path, whole);
         // Built only to ask where the .meta for this path and cache folder lies. JSON cut off
         // mid-object is then written there, and the load must still succeed from the document.
         XmpProfileFile file;
         file.path = path;
         file.cache_dir = cache;
         std::filesystem::create_directories(cache);
         testing::write_text(file.get_meta_path(), "{\"meta\": [ {\"key\": 3");
       },
       error_codes::ok},
      {"a cache folder that is a file", [&](const std::string& path, const std::string& cache) {
         testing::write_text(path, whole);
         // A regular file stands where the cache folder should be, and the profile must still
         // load.
         testing::write_text(cache, "not a folder");
       },
       error_codes::ok},
  };
  // A process-wide instance shared by every case and test, hence the clear at the end.
  CameraProfileCache& profiles = CameraProfileCache::instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so no case sees another's file or cache.
    TempFolder folder;
    const std::string path = folder / "camera.clut";
    const std::string cache = folder / "cache";
    c.make(path, cache);
    // Snapshot of the file, used to check that loading changes nothing on disk.
    const std::string before = testing::read_text(path);
    // Counts are taken relative to this value because earlier cases and tests have already read
    // files through the same instance.
    const std::uint64_t reads = profiles.reads();
    const auto profile = profiles.load(testing::shared_queue(), path, cache, kKey, camera_stream(), 2);
    if (c.code == error_codes::ok) {
      ASSERT_TRUE(profile) << profile.error().message();
      // Success alone is not enough: a built transform must come with it.
      EXPECT_TRUE((*profile)->get_transform());
    } else {
      ASSERT_FALSE(profile);
      EXPECT_EQ(profile.error().value(), c.code) << profile.error().message();
      EXPECT_NE(profile.error().message().find(path), std::string::npos) << profile.error().message();
      expect_no_key_in(profile.error().message());
      // Nothing stored: the next request reads the file again.
      EXPECT_FALSE(profiles.get(testing::shared_queue(), path, cache, kKey, camera_stream(), 2));
      // One read by load and one by get: a rise of exactly two shows the failure was not stored.
      EXPECT_EQ(profiles.reads(), reads + 2);
      // The cache folder may not exist after a failure. Where it does exist as a folder, it must
      // hold no files.
      if (std::filesystem::is_directory(cache)) {
        EXPECT_TRUE(testing::files_below(cache).empty());
      }
    }
    EXPECT_EQ(testing::read_text(path), before);  // nothing lost
  }
  // Leaves the shared instance empty for later tests.
  profiles.clear();
}

// Mutated documents and cache files either fail or give the original image:
// never another decodable image.
TEST(DamagedProfiles, RandomMutationsNeverGiveAnotherImage) {
  const char* seed_text = std::getenv("VELMARIN_MUTATION_SEED");
  // Parsed in base 10 and narrowed to 32 bits. Text that does not parse gives 0, which is still a
  // usable seed.
  const std::uint32_t seed = seed_text ? static_cast<std::uint32_t>(std::strtoul(seed_text, nullptr, 10))
                                       : std::random_device{}();
  // Printed so that a failing run can be repeated exactly.
  std::printf("mutation seed %u (VELMARIN_MUTATION_SEED repeats it)\n", seed);
  std::mt19937 random(seed);
  // The one image every mutated reading may give; anything else must fail.
  const Bytes original = profile_fixture::lut_png(LutPattern::swap_rb, 2);
  const std::string whole = profile_fixture::profile_document(false, kKey, {original}, {});

  auto mutate = [&](std::string text) {
    // One to four edits. Each overwrites a byte, flips one bit, erases 1 to 16 characters (erase
    // stops at the end) or cuts the text at the chosen place. A cut at 0 empties the text and ends
    // the loop.
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 4) {
        case 0: text[at] = static_cast<char>(random()); break;
        case 1: text[at] ^= static_cast<char>(1 << (random() % 8)); break;
        case 2: text.erase(at, 1 + random() % 16); break;
        default: text.resize(at); break;
      }
    }
    return text;
  };
  // An image is acceptable when it is the original or cannot be had.
  auto check = [&](const std::vector<Bytes>& luts) {
    for (const Bytes& lut : luts) {
      // Images that are the original, or that check_lut_image refuses, pass. Anything left must
      // also fail to decode, or the mutation produced another image.
      if (lut == original || check_lut_image(lut).is_error()) continue;
      std::vector<std::uint8_t> pixels;
      std::size_t width = 0;
      std::size_t height = 0;
      std::size_t channels = 0;
      const Error decoded = TextureInput::decode_image(lut, TextureDesc::rgba32float, pixels, width, height, channels);
      EXPECT_TRUE(decoded.is_error()) << "seed " << seed << ": a mutation decoded to another image";
    }
  };

  TempFolder folder;
  for (int i = 0; i < 2000; ++i) {
    // Parses mutated text directly, with no file and an empty cache folder, so only the reader
    // itself is exercised.
    const Expected<XmpProfileFile> file = XmpProfileFile::parse(ProfileFormat::clut, mutate(whole), kKey, "m.clut", "");
    if (file) check(file->luts);
    else expect_no_key_in(file.error().message());
  }

  const std::string path = folder / "camera.clut";
  const std::string cache = folder / "cache";
  testing::write_text(path, whole);
  // A real load and write_cache give genuine .meta and LUT files to mutate below.
  Expected<XmpProfileFile> first = ClutXmpFile::load(path, kKey, cache);
  ASSERT_TRUE(first);
  ASSERT_FALSE(first->write_cache(kKey).is_error());
  const std::string meta = testing::read_text(first->get_meta_path());
  const std::string lut = testing::read_text(first->get_cache_lut_path(0));
  for (int i = 0; i < 1000; ++i) {
    // Each round damages exactly one of the two cache files and restores the other from its saved
    // text, so every damage is tried alone.
    const bool meta_damaged = random() % 2 == 0;
    testing::write_text(first->get_meta_path(), meta_damaged ? mutate(meta) : meta);
    testing::write_text(first->get_cache_lut_path(0), meta_damaged ? lut : mutate(lut));
    const Expected<XmpProfileFile> file = ClutXmpFile::load(path, kKey, cache);
    // The document stays intact, so a damaged cache must never fail the load: it falls back to the
    // document.
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(file->luts, std::vector<Bytes>{original}) << "seed " << seed;
  }
}

}  // namespace
}  // namespace velmarin
