// The profile readers: payloads in both forms, attributes, and the reasons a
// document is refused.

#include "velmarin/clut/profile_file.h"

#include <gtest/gtest.h>

#include "profile_test_support.h"
#include "velmarin/clut/blowfish.h"
#include "velmarin/common/text.h"

namespace velmarin {
namespace {

using profile_fixture::Bytes;
using profile_fixture::Damage;
using profile_fixture::DocumentOptions;
using profile_fixture::LutPattern;
using profile_fixture::PayloadForm;
using testing::document_file;
using testing::TempFolder;

// The key is made once per process and shared by every test, so a document written with it can be
// read back with the same bytes.
const profile_fixture::Key& test_key() {
  static const profile_fixture::Key key = profile_fixture::random_key();
  return key;
}

// The images are made once: two of level 2 and one of level 3, each with a different pattern, so a
// payload returned in the wrong order or from the wrong item fails the equality checks.
const std::vector<Bytes>& images() {
  static const std::vector<Bytes> made = {profile_fixture::lut_png(LutPattern::identity, 2),
                                          profile_fixture::lut_png(LutPattern::invert, 2),
                                          profile_fixture::lut_png(LutPattern::swap_rb, 3)};
  return made;
}

// Builds the attribute name of a numbered list item, for example the list key followed by "[2]";
// the loops below count items from 1.
std::string item_key(std::size_t n) { return std::string(kProfilePayloadListKey) + "[" + std::to_string(n) + "]"; }

// Each test that walks this array runs once with one payload per item and once with all payloads
// in a single merged list.
constexpr PayloadForm kForms[] = {PayloadForm::per_item, PayloadForm::merged};
const char* form_name(PayloadForm form) { return form == PayloadForm::per_item ? "per item" : "merged list"; }

// A clut document deciphers only its first image, so any further items stay behind as attributes,
// while an mlut document deciphers every image it holds.
TEST(ProfileFile, ReadsPayloadsAndAttributesInBothForms) {
  struct Case {
    const char* name;
    ProfileFormat format;
    std::size_t images_in_document;
    std::size_t payloads;  // images the format deciphers
  };
  const Case cases[] = {
      {"camera profile", ProfileFormat::clut, 1, 1},
      {"camera list with three items: items 2 and 3 are attributes", ProfileFormat::clut, 3, 1},
      {"film profile with three images", ProfileFormat::mlut, 3, 3},
      {"film profile with two images", ProfileFormat::mlut, 2, 2},
  };
  TempFolder folder;
  for (const PayloadForm form : kForms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + form_name(form));
      // Takes the first images_in_document images; for the two-image film case that is the
      // identity and invert tables.
      const std::vector<Bytes> in(images().begin(), images().begin() + static_cast<std::ptrdiff_t>(c.images_in_document));
      const std::string path = document_file(folder, "profile.xmp", c.format == ProfileFormat::mlut, test_key(), in,
                                             {.form = form});
      // Loads with the shared key and an empty last argument.
      const Expected<XmpProfileFile> file = XmpProfileFile::load(c.format, path, test_key(), "");
      ASSERT_TRUE(file) << file.error().message();
      // The payloads come back in document order. In the camera list case, payloads is 1, so only
      // the identity image is expected, and items 2 and 3 must still be attributes (checked
      // further down).
      EXPECT_EQ(file->luts, std::vector<Bytes>(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(c.payloads)));
      EXPECT_FALSE(file->from_cache);
      EXPECT_EQ(file->get_attribute("nsid"), "fixture");
      // A deciphered item is taken out of the attributes; one left undeciphered stays in.
      for (std::size_t n = 1; n <= c.payloads; ++n) EXPECT_FALSE(file->attributes.contains(item_key(n)));
      for (std::size_t n = c.payloads + 1; n <= c.images_in_document; ++n) EXPECT_TRUE(file->attributes.contains(item_key(n))) << n;

      // Without a key: the attributes alone, the payloads undeciphered among them.
      const Expected<XmpProfileFile> plain = XmpProfileFile::load(c.format, path, {}, "");
      ASSERT_TRUE(plain);
      EXPECT_TRUE(plain->luts.empty());
      EXPECT_EQ(plain->get_attribute("nsid"), "fixture");
      // In per-item form the first item keeps its numbered key; in merged form the undeciphered
      // payload stays under the list key itself.
      EXPECT_TRUE(plain->attributes.contains(form == PayloadForm::per_item ? item_key(1) : kProfilePayloadListKey));
    }
  }
}

// Each refusal carries an error code and a message fragment naming the reason.
TEST(ProfileFile, RefusesWithTheReason) {
  struct Case {
    const char* name;
    std::string text;  // the document; empty: no file at all
    bool wrong_key;
    int code;
    const char* message_part;
  };
  const Bytes& image = images().front();
  // Builds a two-image mlut document with the given damage, in per-item form unless another form
  // is passed.
  auto document = [&](Damage damage, PayloadForm form = PayloadForm::per_item) {
    return profile_fixture::profile_document(true, test_key(), {image, images()[1]}, {.form = form, .damage = damage});
  };
  const Case cases[] = {
      {"missing file", "", false, error_codes::not_found, "is not applied: it does not exist."},
      {"not XML", "<x:xmpmeta><unclosed", false, error_codes::unparsable, "could not be parsed"},
      {"wrong key", document(Damage::none), true, error_codes::unparsable, kUndecipherable},
      {"mixed forms", document(Damage::mixed_forms), false, error_codes::unparsable, "mixes both payload forms"},
      {"mixed forms, merged first", document(Damage::mixed_forms, PayloadForm::merged), false,
       error_codes::unparsable, "mixes both payload forms"},
  };
  TempFolder folder;
  // Flips the lowest bit of byte 5, so this key differs from the right one in a single bit.
  profile_fixture::Key wrong = test_key();
  wrong[5] ^= 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One path serves every case, so it is removed first: the missing-file case depends on nothing
    // being left there by an earlier case.
    const std::string path = folder / "case.mlut";
    std::filesystem::remove(path);
    if (!c.text.empty()) testing::write_text(path, c.text);
    const Expected<XmpProfileFile> file =
        MlutXmpFile::load(path, c.wrong_key ? std::span<const std::uint8_t>(wrong) : test_key(), "");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().value(), c.code);
    // The message must hold both the reason fragment and the path of the refused file.
    EXPECT_NE(file.error().message().find(c.message_part), std::string::npos) << file.error().message();
    EXPECT_NE(file.error().message().find(path), std::string::npos);
  }
}

// The XMP library reports what it refuses or changes through the plug-in's
// log, never on the host's standard error. The rebinding follows a document
// that bound the prefix to its own namespace.
TEST(ProfileFile, TheXmpLibraryWritesNothingToStandardError) {
  // A document that binds the Velmarin prefix to a namespace other than the plug-in's own.
  const std::string rebound =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:Velmarin=\"http://ns.velmarin.example/elsewhere/\" Velmarin:nsid=\"x\"/>"
      "</rdf:RDF></x:xmpmeta>";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"damaged XML", "<x:xmpmeta><unclosed"},
      {"a profile", profile_fixture::profile_document(true, test_key(), {images()[0]}, {})},
      {"its prefix bound to another namespace", rebound},
      {"damaged XML again", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><a>"},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder / "damaged.mlut";
    testing::write_text(path, c.text);
    ::testing::internal::CaptureStderr();
    (void)MlutXmpFile::load(path, test_key(), "");
    // The load result is thrown away. Success or refusal does not matter here; only the captured
    // standard error, which must stay empty in every case.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

// Payload 2 enciphered on a fresh chain deciphers with a wrong first block:
// the image no longer passes as one.
TEST(ProfileFile, APayloadOnAFreshChainIsNoImage) {
  TempFolder folder;
  const std::string path = document_file(folder, "fresh.mlut", true, test_key(), {images()[0], images()[1]},
                                         {.damage = Damage::fresh_chain});
  const Expected<XmpProfileFile> file = MlutXmpFile::load(path, test_key(), "");
  ASSERT_TRUE(file);
  // Both payloads are still returned: deciphering does not itself fail, and only the image check
  // catches the damaged second payload.
  ASSERT_EQ(file->luts.size(), 2u);
  EXPECT_EQ(file->luts[0], images()[0]);
  EXPECT_FALSE(check_lut_image(file->luts[0]).is_error());
  EXPECT_TRUE(check_lut_image(file->luts[1]).is_error());
}

// The cache base is the folder, then the format name, then the hash of the profile path.
TEST(ProfileFile, CacheNamesFollowTheFolderAndThePathHash) {
  XmpProfileFile file;
  file.path = "/profiles/a.clut";
  // The hash is the decimal text of fnv1a64 over the profile's path.
  const std::string hash = std::to_string(fnv1a64(file.path));
  // A trailing "/" on the folder is not doubled, but a trailing backslash is kept and "/" is added
  // after it, giving "C:\cache\/clut_" followed by the hash.
  const struct {
    ProfileFormat format;
    const char* folder;
    std::string base;
  } cases[] = {
      {ProfileFormat::clut, "/cache/", "/cache/clut_" + hash},
      {ProfileFormat::clut, "/cache", "/cache/clut_" + hash},
      {ProfileFormat::clut, "C:\\cache\\", "C:\\cache\\/clut_" + hash},
      {ProfileFormat::mlut, "/cache", "/cache/mlut_" + hash},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    file.format = c.format;
    file.cache_dir = c.folder;
    EXPECT_EQ(file.get_cache_base(), c.base);
    EXPECT_EQ(file.get_meta_path(), c.base + ".meta");
    // A clut keeps its single table under ".clut", while mlut tables are numbered, so table 1 is
    // ".clut1".
    EXPECT_EQ(file.get_cache_lut_path(1), c.base + (c.format == ProfileFormat::clut ? ".clut" : ".clut1"));
  }
}

// With the attributes absent, the blending mode defaults to 0 and the impact to 1.0; when set,
// their values are read back as given.
TEST(ProfileFile, ExpansionAttributesHaveTheirDefaults) {
  TempFolder folder;
  const std::string bare = document_file(folder, "bare.mlut", true, test_key(), {images()[0]});
  const std::string set = document_file(folder, "set.mlut", true, test_key(), {images()[0]},
                                        {.attributes = {{"nsexpandBlendingMode", "3"}, {"nsexpandImpact", "0.25"}}});
  // read takes no key here, and the tables stay undeciphered: luts is empty even for the document
  // with attributes set.
  const Expected<XmpProfileFile> without = MlutXmpFile::read(bare);
  const Expected<XmpProfileFile> with = MlutXmpFile::read(set);
  ASSERT_TRUE(without && with);
  EXPECT_EQ(MlutXmpFile::get_expand_blending_mode(*without), 0);
  EXPECT_EQ(MlutXmpFile::get_expand_impact(*without), 1.0f);
  EXPECT_EQ(MlutXmpFile::get_expand_blending_mode(*with), 3);
  EXPECT_EQ(MlutXmpFile::get_expand_impact(*with), 0.25f);
  EXPECT_TRUE(with->luts.empty());
}

// Each case writes a header whose width and height equal the level cubed: 2³ = 8, 16³ = 4096, 17³
// = 4913. Levels 2 and 16 pass; 1 and 17 are refused although both sides are cubes. 64×8 is
// refused as not square, 60 as not a cube.
TEST(ProfileFile, LutImagesMustDeclareASquareTable) {
  const struct {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    bool accepted;
  } cases[] = {{"level 2", 8, 8, true},           {"level 16", 4096, 4096, true}, {"level 1", 1, 1, false},
               {"level 17", 4913, 4913, false},   {"not square", 64, 8, false},  {"not a cube", 60, 60, false},
               {"huge", 60000, 60000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes header = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (const std::uint32_t word : {c.width, c.height}) {
      // Width and height are appended as 32-bit words, most significant byte first.
      for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<std::uint8_t>(word >> shift));
    }
    EXPECT_EQ(check_lut_image(header).is_error(), !c.accepted);
  }
  // Three bytes that are no image header are refused.
  EXPECT_TRUE(check_lut_image(Bytes{'G', 'I', 'F'}).is_error());
}

}  // namespace
}  // namespace velmarin
