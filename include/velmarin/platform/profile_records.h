#pragma once
// Catalogue records: one film or print profile, and the camera vendor, model
// and profile records, as JSON objects and as their MessagePack bytes in the
// catalogues' `data` columns.
//
//   const FilmProfileRecord record = read_film_record(row_blob);  // throws
//   const std::vector<std::uint8_t> bytes = to_msgpack(record);
//
// Reading is strict: a present key of the wrong type, a number that does not
// fit its field (1e300 into an int32, -1 into an unsigned), or a blob that is
// not exactly one small, shallow MessagePack value throws the JSON library's
// exception (parse or type error), which the catalogues turn into Error 400.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velmarin::platform {

struct FilmProfileRecord {
  std::string id;
  std::string url;
  std::uint64_t file_size = 0;
  std::int32_t revision = 0;
  std::int64_t updated_at = 0;
  // Relative to the user container folder.
  std::string local_path;
  std::string caption;
  std::string description;
  std::string author;
  std::string maintainer;
  std::string tags;
  bool is_published = false;
  bool is_photo_enabled = true;
  bool is_video_enabled = true;
  std::uint32_t download_count = 0;
  std::int64_t datetime = 0;
  std::uint32_t ISO_index = 0;  // NOLINT(readability-identifier-naming): the JSON key
  // Below 0: not yet taken from the profile file.
  std::int32_t expand_mode = -1;
  float expand_impact = 0.0f;
  std::int32_t color_type = 0;
  std::int32_t film_type = 0;
  std::uint32_t exports_count = 0;
  std::uint32_t exports_files = 0;

  bool operator==(const FilmProfileRecord&) const = default;
};

struct CameraVendorRecord {
  std::string id;
  std::string name;
  std::string caption;
  std::string description;

  bool operator==(const CameraVendorRecord&) const = default;
};

struct CameraModelRecord {
  std::string id;
  std::string name;
  std::string caption;
  std::string description;
  std::vector<std::string> formats;
  std::string vendor_id;

  bool operator==(const CameraModelRecord&) const = default;
};

// Every key is optional; a missing one leaves the field at its default.
struct CameraProfileRecord {
  std::string id;
  std::string url;
  std::uint64_t file_size = 0;
  std::uint32_t revision = 0;
  std::int64_t updated_at = 0;
  std::string local_path;
  std::string caption;
  std::string description;
  std::string author;
  std::string maintainer;
  std::string tags;
  bool is_published = false;
  bool is_photo_enabled = true;
  bool is_video_enabled = true;
  std::string vendor_id;
  std::string model_id;
  std::string format_id;

  bool operator==(const CameraProfileRecord&) const = default;
};

// Required keys: id, url, file_size, revision, caption, author, maintainer,
// datetime. A missing `exports` member reads as 0.
void from_json(const nlohmann::json& json, FilmProfileRecord& record);
// Every key, `exports` as an object {count, files}.
void to_json(nlohmann::json& json, const FilmProfileRecord& record);

void from_json(const nlohmann::json& json, CameraVendorRecord& record);
void to_json(nlohmann::json& json, const CameraVendorRecord& record);
void from_json(const nlohmann::json& json, CameraModelRecord& record);
void to_json(nlohmann::json& json, const CameraModelRecord& record);
void from_json(const nlohmann::json& json, CameraProfileRecord& record);

// Limits a record blob is checked against before it is decoded.
inline constexpr std::size_t kMaxRecordBytes = 64 * 1024;
inline constexpr int kMaxRecordDepth = 8;

// True when `bytes` hold exactly one MessagePack value of at most
// kMaxRecordBytes, nested at most kMaxRecordDepth deep, every declared length
// inside the bytes. Checked before decoding, so a hostile blob costs no more
// than its own length.
bool is_sound_msgpack(std::span<const std::uint8_t> bytes);

// Strict decoding of a checked blob into a record; throws on any failure.
FilmProfileRecord read_film_record(std::span<const std::uint8_t> bytes);
CameraVendorRecord read_camera_vendor_record(std::span<const std::uint8_t> bytes);
CameraModelRecord read_camera_model_record(std::span<const std::uint8_t> bytes);
CameraProfileRecord read_camera_profile_record(std::span<const std::uint8_t> bytes);

std::vector<std::uint8_t> to_msgpack(const FilmProfileRecord& record);

}  // namespace velmarin::platform
