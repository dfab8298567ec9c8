/*
 * Decodes MessagePack record blobs into film, camera vendor, camera model and camera profile
 * records, and encodes film records back to MessagePack. decode_checked first runs
 * is_sound_msgpack, a structural scan that bounds size and nesting and requires exactly one
 * complete value, and only then calls nlohmann's strict from_msgpack. The from_json overloads
 * reset the record and fill it through read_required, where a missing key throws, and
 * read_optional, where an absent key leaves the default. Numeric fields pass through read_number,
 * which range-checks every conversion. All failures surface as nlohmann json exceptions thrown to
 * the caller.
 */
#include "velmarin/platform/profile_records.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace velmarin::platform {

using nlohmann::json;

namespace {

// The message reads, for example, `value of "file_size" is out of range, but is number`, with the
// offending value attached as context.
[[noreturn]] void throw_type(const json& value, const char* key, const char* why) {
  throw json::type_error::create(302, std::string("value of \"") + key + "\" " + why + ", but is " +
                                          value.type_name(),
                                 &value);
}

// A number, integer, unsigned or floating (truncated toward zero), or a
// boolean, converted to T only when it fits: a value out of range is a type
// error rather than a silently wrapped field.
template <typename T>
T read_number(const json& value, const char* key) {
  using Limits = std::numeric_limits<T>;
  // A boolean becomes 1 or 0 for a numeric field. Bool fields themselves reject numbers in
  // read_required.
  if (value.is_boolean()) return static_cast<T>(value.get<bool>() ? 1 : 0);
  if constexpr (std::is_floating_point_v<T>) {
    if (value.is_number()) {
      const double number = value.get<double>();
      // For a floating-point field any finite number whose magnitude is at most max() is accepted;
      // for a float field, 1e39 is refused.
      if (std::isfinite(number) && std::fabs(number) <= static_cast<double>(Limits::max())) {
        return static_cast<T>(number);
      }
      throw_type(value, key, "is out of range");
    }
  } else {
    if (value.is_number_unsigned()) {
      const std::uint64_t number = value.get<std::uint64_t>();
      // For an int32_t field, 3000000000 exceeds 2147483647 and is refused.
      if (number <= static_cast<std::uint64_t>(Limits::max())) return static_cast<T>(number);
      throw_type(value, key, "is out of range");
    }
    if (value.is_number_integer()) {
      const std::int64_t number = value.get<std::int64_t>();
      // The bounds test is split by signedness so that a negative value never reaches an unsigned
      // comparison; -1 into a uint32_t field is refused.
      const bool fits = Limits::is_signed ? number >= static_cast<std::int64_t>(Limits::min()) &&
                                                number <= static_cast<std::int64_t>(Limits::max())
                                          : number >= 0 && static_cast<std::uint64_t>(number) <= Limits::max();
      if (fits) return static_cast<T>(number);
      throw_type(value, key, "is out of range");
    }
    if (value.is_number_float()) {
      // The value is truncated before the bounds test, so 3.9 becomes 3 and -2.5 becomes -2.
      const double number = std::trunc(value.get<double>());
      // The bounds are exact powers of two in double; max() + 1 of a 64-bit
      // type is, max() itself may not be.
      const double low = static_cast<double>(Limits::min());
      // For int64_t, max() / 2 + 1 is 2^62, which doubles exactly to 2^63. max() itself, converted
      // to double, rounds up to 2^63, so a `<= max` test would accept a value that does not fit.
      const double past_high = 2.0 * static_cast<double>(Limits::max() / 2 + 1);
      if (std::isfinite(number) && number >= low && number < past_high) return static_cast<T>(number);
      throw_type(value, key, "is out of range");
    }
  }
  // Strings, null, arrays and objects all end here.
  throw_type(value, key, "must be a number");
}

template <typename T>
void read_required(const json& object, const char* key, T& field) {
  // at throws out_of_range when the key is absent, which is what makes the field required.
  const json& value = object.at(key);
  if constexpr (std::is_same_v<T, std::string>) {
    field = value.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    field = value.get<bool>();  // a number is a type error, not a truth value
  } else {
    field = read_number<T>(value, key);
  }
}

template <typename T>
void read_optional(const json& object, const char* key, T& field) {
  // find on a non-object returns end, so without this check a value such as "exports": 5 would be
  // skipped silently instead of rejected.
  if (!object.is_object()) throw_type(object, key, "needs an object");
  const auto it = object.find(key);
  if (it != object.end()) read_required(object, key, field);
}

// MessagePack lead bytes: how many bytes follow before the payload, and how
// the payload's length or item count is read.
struct Lead {
  std::size_t header = 0;  // bytes of length after the lead byte
  std::size_t fixed = 0;   // payload bytes that are not counted by a length
  // scalar skips `fixed` bytes, bytes skips the length plus `fixed`, and array and map open a new
  // level of `count` items.
  enum Kind { scalar, bytes, array, map } kind = scalar;
};

// Returns false only for a lead byte with no defined meaning. The fix forms carry their count in
// the lead byte's low bits; the other forms leave count at zero for the caller to read from
// `header` bytes.
bool read_lead(std::uint8_t b, Lead& lead, std::uint64_t& count) {
  lead = {};
  count = 0;
  if (b <= 0x7f || b >= 0xe0 || b == 0xc0 || b == 0xc2 || b == 0xc3) return true;
  if (b >= 0x80 && b <= 0x8f) return lead.kind = Lead::map, count = b & 0x0f, true;
  if (b >= 0x90 && b <= 0x9f) return lead.kind = Lead::array, count = b & 0x0f, true;
  if (b >= 0xa0 && b <= 0xbf) return lead.kind = Lead::bytes, count = b & 0x1f, true;
  switch (b) {
    case 0xc4: case 0xd9: lead = {1, 0, Lead::bytes}; return true;
    case 0xc5: case 0xda: lead = {2, 0, Lead::bytes}; return true;
    case 0xc6: case 0xdb: lead = {4, 0, Lead::bytes}; return true;
    case 0xc7: lead = {1, 1, Lead::bytes}; return true;
    case 0xc8: lead = {2, 1, Lead::bytes}; return true;
    case 0xc9: lead = {4, 1, Lead::bytes}; return true;
    case 0xca: case 0xce: case 0xd2: lead.fixed = 4; return true;
    case 0xcb: case 0xcf: case 0xd3: lead.fixed = 8; return true;
    case 0xcc: case 0xd0: lead.fixed = 1; return true;
    case 0xcd: case 0xd1: lead.fixed = 2; return true;
    case 0xd4: lead.fixed = 2; return true;
    case 0xd5: lead.fixed = 3; return true;
    case 0xd6: lead.fixed = 5; return true;
    case 0xd7: lead.fixed = 9; return true;
    case 0xd8: lead.fixed = 17; return true;
    case 0xdc: lead = {2, 0, Lead::array}; return true;
    case 0xdd: lead = {4, 0, Lead::array}; return true;
    case 0xde: lead = {2, 0, Lead::map}; return true;
    case 0xdf: lead = {4, 0, Lead::map}; return true;
    // 0xc1 is the only byte left unmatched by the ranges and cases above.
    default: return false;  // 0xc1 is never used
  }
}

// The scan runs before from_msgpack, so an oversized, overly deep or truncated blob is rejected
// with parse error 113 at position 0. strict=true also makes from_msgpack reject trailing bytes.
json decode_checked(std::span<const std::uint8_t> bytes) {
  if (!is_sound_msgpack(bytes)) {
    throw json::parse_error::create(113, 0, "record blob is too large, too deep or not one complete value",
                                    nullptr);
  }
  return json::from_msgpack(bytes.begin(), bytes.end(), /*strict=*/true);
}

}  // namespace

bool is_sound_msgpack(std::span<const std::uint8_t> bytes) {
  // An empty blob or one over kMaxRecordBytes is refused before any byte is read.
  if (bytes.empty() || bytes.size() > kMaxRecordBytes) return false;
  std::size_t pos = 0;
  // Values still expected at each open level; the first level is the one value.
  std::vector<std::uint64_t> pending{1};
  while (!pending.empty()) {
    if (pending.back() == 0) {
      pending.pop_back();
      continue;
    }
    // The decrement comes before reading the item, so a nested level pushed below is already
    // charged to its parent.
    --pending.back();
    if (pos >= bytes.size()) return false;
    Lead lead;
    std::uint64_t count = 0;
    if (!read_lead(bytes[pos++], lead, count)) return false;
    if (bytes.size() - pos < lead.header) return false;
    // Length bytes are big-endian, so header bytes 0x01 0x00 give a count of 256.
    for (std::size_t i = 0; i < lead.header; ++i) count = (count << 8) | bytes[pos++];
    const std::size_t left = bytes.size() - pos;
    switch (lead.kind) {
      case Lead::scalar:
        if (left < lead.fixed) return false;
        pos += lead.fixed;
        break;
      case Lead::bytes:
        // Checking fixed and count in two steps keeps `fixed + count` from overflowing.
        if (left < lead.fixed || left - lead.fixed < count) return false;
        pos += lead.fixed + static_cast<std::size_t>(count);
        break;
      case Lead::array:
      case Lead::map: {
        // A map holds a key and a value for each entry. A count of at most 2^32-1 still fits in
        // uint64 after doubling.
        if (lead.kind == Lead::map) count *= 2;
        // Every item takes at least one byte.
        if (count > left) return false;
        // pending.size() includes the root level, and a push is allowed while the size is at most
        // kMaxRecordDepth.
        if (static_cast<int>(pending.size()) > kMaxRecordDepth) return false;
        pending.push_back(count);
        break;
      }
    }
  }
  // Bytes left over after the one value make the blob unsound.
  return pos == bytes.size();
}

void from_json(const json& json_value, FilmProfileRecord& r) {
  // Resetting first means no field from an earlier value survives an absent optional key. id,
  // author, caption, maintainer, revision, url, file_size and datetime are required.
  r = FilmProfileRecord{};
  read_required(json_value, "id", r.id);
  read_required(json_value, "author", r.author);
  read_required(json_value, "caption", r.caption);
  read_required(json_value, "maintainer", r.maintainer);
  read_required(json_value, "revision", r.revision);
  read_required(json_value, "url", r.url);
  read_required(json_value, "file_size", r.file_size);
  read_optional(json_value, "download_count", r.download_count);
  // exports is read only when present; if present and not an object, read_optional throws.
  if (const auto it = json_value.find("exports"); it != json_value.end()) {
    read_optional(*it, "count", r.exports_count);
    read_optional(*it, "files", r.exports_files);
  }
  read_optional(json_value, "updated_at", r.updated_at);
  read_required(json_value, "datetime", r.datetime);
  read_optional(json_value, "description", r.description);
  read_optional(json_value, "tags", r.tags);
  read_optional(json_value, "local_path", r.local_path);
  read_optional(json_value, "is_published", r.is_published);
  read_optional(json_value, "is_photo_enabled", r.is_photo_enabled);
  read_optional(json_value, "is_video_enabled", r.is_video_enabled);
  read_optional(json_value, "ISO_index", r.ISO_index);
  read_optional(json_value, "expand_mode", r.expand_mode);
  read_optional(json_value, "expand_impact", r.expand_impact);
  read_optional(json_value, "color_type", r.color_type);
  read_optional(json_value, "film_type", r.film_type);
}

void to_json(json& j, const FilmProfileRecord& r) {
  // Every field is written, and exports is nested as the object that from_json reads.
  j = json{{"id", r.id},
           {"url", r.url},
           {"file_size", r.file_size},
           {"revision", r.revision},
           {"updated_at", r.updated_at},
           {"local_path", r.local_path},
           {"caption", r.caption},
           {"description", r.description},
           {"author", r.author},
           {"maintainer", r.maintainer},
           {"tags", r.tags},
           {"is_published", r.is_published},
           {"is_photo_enabled", r.is_photo_enabled},
           {"is_video_enabled", r.is_video_enabled},
           {"download_count", r.download_count},
           {"datetime", r.datetime},
           {"ISO_index", r.ISO_index},
           {"expand_mode", r.expand_mode},
           {"expand_impact", r.expand_impact},
           {"color_type", r.color_type},
           {"film_type", r.film_type},
           {"exports", json{{"count", r.exports_count}, {"files", r.exports_files}}}};
}

void from_json(const json& j, CameraVendorRecord& r) {
  // Every field is optional, but a non-object j still throws in read_optional.
  r = CameraVendorRecord{};
  read_optional(j, "id", r.id);
  read_optional(j, "name", r.name);
  read_optional(j, "caption", r.caption);
  read_optional(j, "description", r.description);
}

void to_json(json& j, const CameraVendorRecord& r) {
  j = json{{"id", r.id}, {"name", r.name}, {"caption", r.caption}, {"description", r.description}};
}

void from_json(const json& j, CameraModelRecord& r) {
  r = CameraModelRecord{};
  read_optional(j, "id", r.id);
  read_optional(j, "name", r.name);
  read_optional(j, "caption", r.caption);
  read_optional(j, "description", r.description);
  // A present formats key must be an array of strings, or get throws type_error.
  if (const auto it = j.find("formats"); it != j.end()) r.formats = it->get<std::vector<std::string>>();
  read_optional(j, "vendor_id", r.vendor_id);
}

void to_json(json& j, const CameraModelRecord& r) {
  j = json{{"id", r.id},           {"name", r.name},       {"caption", r.caption},
           {"description", r.description}, {"formats", r.formats}, {"vendor_id", r.vendor_id}};
}

void from_json(const json& j, CameraProfileRecord& r) {
  // Every field is optional, so an empty object yields a default record.
  r = CameraProfileRecord{};
  read_optional(j, "id", r.id);
  read_optional(j, "url", r.url);
  read_optional(j, "file_size", r.file_size);
  read_optional(j, "revision", r.revision);
  read_optional(j, "updated_at", r.updated_at);
  read_optional(j, "local_path", r.local_path);
  read_optional(j, "caption", r.caption);
  read_optional(j, "description", r.description);
  read_optional(j, "author", r.author);
  read_optional(j, "maintainer", r.maintainer);
  read_optional(j, "tags", r.tags);
  read_optional(j, "is_published", r.is_published);
  read_optional(j, "is_photo_enabled", r.is_photo_enabled);
  read_optional(j, "is_video_enabled", r.is_video_enabled);
  read_optional(j, "vendor_id", r.vendor_id);
  read_optional(j, "model_id", r.model_id);
  read_optional(j, "format_id", r.format_id);
}

FilmProfileRecord read_film_record(std::span<const std::uint8_t> bytes) {
  // get<T> reaches the from_json overloads above through argument-dependent lookup, and their
  // exceptions propagate to the caller.
  return decode_checked(bytes).get<FilmProfileRecord>();
}

CameraVendorRecord read_camera_vendor_record(std::span<const std::uint8_t> bytes) {
  return decode_checked(bytes).get<CameraVendorRecord>();
}

CameraModelRecord read_camera_model_record(std::span<const std::uint8_t> bytes) {
  return decode_checked(bytes).get<CameraModelRecord>();
}

CameraProfileRecord read_camera_profile_record(std::span<const std::uint8_t> bytes) {
  return decode_checked(bytes).get<CameraProfileRecord>();
}

// json(record) is built by the to_json overload for FilmProfileRecord.
std::vector<std::uint8_t> to_msgpack(const FilmProfileRecord& record) { return json::to_msgpack(json(record)); }

}  // namespace velmarin::platform
