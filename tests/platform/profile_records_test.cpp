/*
 * Checks how FilmProfileRecord, CameraProfileRecord and CameraModelRecord convert to and from
 * nlohmann::json and MessagePack. The tests cover which keys are required, how each value's type
 * and range are checked, which defaults fill absent keys, and that records survive a round trip
 * unchanged. Blobs are tested through is_sound_msgpack, which must reject malformed or oversized
 * input, and read_film_record, which must then throw json::exception. required_keys supplies the
 * smallest accepted object and full_record sets every field, several at edge values.
 */
#include "velmarin/platform/profile_records.h"

#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

namespace velmarin::platform {
namespace {

using nlohmann::json;

// The keys a film record must have; the key test removes or replaces one of them per case.
json required_keys() {
  return json{{"id", "kodak-5219"}, {"url", "u"},        {"file_size", 12}, {"revision", 3},
              {"caption", "5219"},  {"author", "a"},     {"maintainer", "m"}, {"datetime", 1700000000}};
}

FilmProfileRecord full_record() {
  FilmProfileRecord r;
  r.id = "kodak-5219";
  r.url = "https://profiles.invalid/5219";
  // A value past 32 bits, so the round trip shows file_size keeps 64 bits.
  r.file_size = 1ull << 40;
  r.revision = 70000;
  // Negative values here and in color_type show that signed fields keep their sign through both
  // encodings.
  r.updated_at = -5;
  r.local_path = "\\LUTs\\film\\5219.mlut";
  r.caption = "Vision3 500T";
  r.description = "d";
  r.author = "a";
  r.maintainer = "m";
  r.tags = "t";
  r.is_published = true;
  // Both are false, against defaults of true, so a dropped key would show up as a mismatch.
  r.is_photo_enabled = false;
  r.is_video_enabled = false;
  // Fits an unsigned 32-bit field but exceeds a signed one.
  r.download_count = 4000000000u;
  r.datetime = 1700000000;
  r.ISO_index = 7;
  r.expand_mode = 2;
  // 0.375 is exact in binary, so comparing floats for equality after the round trip is sound.
  r.expand_impact = 0.375f;
  r.color_type = -3;
  r.film_type = 9;
  r.exports_count = 11;
  r.exports_files = 12;
  return r;
}

// Absent optional keys give empty strings, -1 for expand_mode, 0 for expand_impact and
// exports_count, true for the photo and video flags, and false for is_published.
TEST(FilmProfileRecord, RequiredKeysAloneGiveTheDefaultsOfTheRest) {
  const FilmProfileRecord r = required_keys().get<FilmProfileRecord>();
  EXPECT_EQ(r.id, "kodak-5219");
  EXPECT_EQ(r.revision, 3);
  EXPECT_EQ(r.local_path, "");
  EXPECT_EQ(r.description, "");
  EXPECT_EQ(r.tags, "");
  EXPECT_EQ(r.expand_mode, -1);
  EXPECT_EQ(r.expand_impact, 0.0f);
  EXPECT_TRUE(r.is_photo_enabled);
  EXPECT_TRUE(r.is_video_enabled);
  EXPECT_FALSE(r.is_published);
  EXPECT_EQ(r.exports_count, 0u);
}

// Each case changes the required object by one key and says whether reading
// succeeds; a refused record must be refused with a JSON library exception,
// which the catalogues turn into Error 400.
TEST(FilmProfileRecord, ReadingAcceptsOrRefusesEachKeyByItsType) {
  struct Case {
    const char* name;
    const char* key;
    json value;  // null: remove the key
    bool accepted;
  };
  const Case cases[] = {
      {"datetime is required", "datetime", nullptr, false},
      {"caption is required", "caption", nullptr, false},
      {"a float revision is truncated", "revision", 7.9, true},
      {"a bool counts as a number", "revision", true, true},
      {"1e300 does not fit an int32", "revision", 1e300, false},
      {"2^31 does not fit an int32", "revision", 2147483648ll, false},
      {"-1 does not fit an unsigned", "file_size", -1, false},
      {"-1.5 does not fit an unsigned", "download_count", -1.5, false},
      {"NaN is no number", "revision", std::nan(""), false},
      {"a number is not a bool", "is_published", 1, false},
      {"a string is not a number", "revision", "3", false},
      {"a number is not a string", "caption", 5, false},
      {"exports without members reads as 0", "exports", json::object(), true},
      {"an exports member out of range", "exports", json{{"count", -2}}, false},
      {"an unknown key is ignored", "colour", "x", true},
      {"1e300 does not fit a float", "expand_impact", 1e300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json object = required_keys();
    if (c.value.is_null()) {
      object.erase(c.key);
    } else {
      // operator[] adds the key when it is absent, as for "colour", and replaces it otherwise.
      object[c.key] = c.value;
    }
    if (c.accepted) {
      EXPECT_NO_THROW((void)object.get<FilmProfileRecord>());
    } else {
      EXPECT_THROW((void)object.get<FilmProfileRecord>(), json::exception);
    }
  }
  // Acceptance alone is not enough: 7.9 must be truncated to 7, not rounded to 8.
  json revision = required_keys();
  revision["revision"] = 7.9;
  EXPECT_EQ(revision.get<FilmProfileRecord>().revision, 7);
}

TEST(FilmProfileRecord, DefaultAndFullRecordsRoundTripExactly) {
  for (const FilmProfileRecord& record : {FilmProfileRecord{}, full_record()}) {
    SCOPED_TRACE(record.id);
    // Both the JSON path and the MessagePack path must give back a record equal to the one
    // written.
    EXPECT_EQ(json(record).get<FilmProfileRecord>(), record);
    EXPECT_EQ(read_film_record(to_msgpack(record)), record);
  }
  const json written = json(full_record());
  // exports_count and exports_files are written as members of one nested "exports" object, the
  // same shape the reader accepts in the key test.
  ASSERT_TRUE(written.at("exports").is_object());
  EXPECT_EQ(written.at("exports").at("count"), 11);
  EXPECT_EQ(written.at("exports").at("files"), 12);
}

// is_sound_msgpack must accept a real record and refuse trailing bytes, nesting deeper than eight
// levels, lengths that run past the blob, blobs over kMaxRecordBytes, empty input and the unused
// lead byte. read_film_record must throw for each refused blob.
TEST(FilmProfileRecord, BlobsAreCheckedBeforeTheyAreDecoded) {
  const std::vector<std::uint8_t> good = to_msgpack(full_record());
  std::vector<std::uint8_t> trailing = good;
  trailing.push_back(0xc0);
  // A million levels and nine levels are both refused while eight are accepted, which puts the
  // limit between eight and nine.
  std::vector<std::uint8_t> deep(1000000, 0x91);
  deep.push_back(0xc0);
  std::vector<std::uint8_t> nine(9, 0x91);
  nine.push_back(0xc0);
  std::vector<std::uint8_t> eight(8, 0x91);
  eight.push_back(0xc0);
  const std::vector<std::uint8_t> long_string = {0xdb, 0xff, 0xff, 0xff, 0xf0, 'a'};
  const std::vector<std::uint8_t> long_array = {0xdd, 0x7f, 0xff, 0xff, 0xff, 0xc0};
  // One byte more than kMaxRecordBytes.
  const std::vector<std::uint8_t> huge(kMaxRecordBytes + 1, 0xc0);
  struct Case {
    const char* name;
    // A reference to the local vectors above, which outlive the cases array.
    const std::vector<std::uint8_t>& bytes;
    bool sound;
  };
  const std::vector<std::uint8_t> empty;
  const std::vector<std::uint8_t> never_used = {0xc1};
  const Case cases[] = {
      {"a record", good, true},
      {"a trailing byte", trailing, false},
      {"10^6 nested arrays", deep, false},
      {"nine nested arrays", nine, false},
      {"eight nested arrays", eight, true},
      {"a string longer than the blob", long_string, false},
      {"an array longer than the blob", long_array, false},
      {"more than 64 KiB", huge, false},
      {"no bytes", empty, false},
      {"the unused lead byte", never_used, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_sound_msgpack(c.bytes), c.sound);
    // Only refused blobs must throw; the eight-level blob is accepted but is not a record, so it
    // is not decoded here.
    if (!c.sound) {
      EXPECT_THROW((void)read_film_record(c.bytes), json::exception);
    }
  }
}

// A camera profile accepts an empty object and fills defaults, but a negative revision, a number
// given for a bool, or an array in place of an object must throw. A camera model must survive a
// MessagePack round trip unchanged.
TEST(CameraProfileRecord, EveryKeyIsOptionalButTypesAreChecked) {
  const CameraProfileRecord empty = json::object().get<CameraProfileRecord>();
  EXPECT_TRUE(empty.is_video_enabled);
  EXPECT_TRUE(empty.is_photo_enabled);
  EXPECT_FALSE(empty.is_published);
  EXPECT_EQ(empty.revision, 0u);
  const json full{{"id", "alexa"}, {"local_path", "/LUTs/camera/a.clut"}, {"vendor_id", "v"}, {"revision", 4}};
  const CameraProfileRecord r = read_camera_profile_record(json::to_msgpack(full));
  EXPECT_EQ(r.id, "alexa");
  EXPECT_EQ(r.local_path, "/LUTs/camera/a.clut");
  EXPECT_EQ(r.vendor_id, "v");
  EXPECT_EQ(r.revision, 4u);
  // revision is compared with 0u above, so -1 is out of range for it and must throw.
  EXPECT_THROW((void)json({{"revision", -1}}).get<CameraProfileRecord>(), json::exception);
  EXPECT_THROW((void)json({{"is_video_enabled", 0}}).get<CameraProfileRecord>(), json::exception);
  EXPECT_THROW((void)json::array().get<CameraProfileRecord>(), json::exception);
  const CameraModelRecord model{"m", "M", "c", "d", {"f1", "f2"}, "v"};
  // A model written to JSON, then to MessagePack, must read back equal to the one written.
  EXPECT_EQ(read_camera_model_record(json::to_msgpack(json(model))), model);
}

}  // namespace
}  // namespace velmarin::platform
