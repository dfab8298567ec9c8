#pragma once
// Profile files: XMP documents that carry a profile's attributes and its LUT
// images, each enciphered (velmarin/clut/blowfish.h) and written as base64.
// `.clut` (camera) files carry one image, `.mlut` (film and print) files up to
// three, all deciphered with one cipher object in item order.
//
//   Expected<ClutXmpFile> file = ClutXmpFile::load(path, key, cache_folder);
//   if (!file) ... file.error() says why; file->luts[0] is the LUT image
//
// Payloads: the items "Xmp.Velmarin.mlutClutList.undo[1]/rdf:clutList[n]"
// (n = 1 for `.clut`, 1..3 for `.mlut`), or the one item
// "Xmp.Velmarin.mlutClutList.undo[1]/rdf:clutList" holding the same list as an
// array (payload n = array item n-1). A document mixing both forms is refused
// (604). Every other item is an attribute, kept under its full key.
//
// Without a key (an empty span) only the attributes are read: the payloads
// stay undeciphered among them and no disk cache is read or written.
//
// The disk cache, in the cache folder (made private, 0700; a folder reached
// through a link at its name, or one others may write, is not used): a
// "<kind>_<h>.meta" (JSON: the attributes, the document's path, size and
// modification time, and each LUT file's length and FNV-1a) and the LUT files
// "<kind>_<h>.clut" (camera) or ".clut0".. (film), each enciphered on its own
// chain; h is the decimal FNV-1a of the document path. It is written only by
// write_cache(), which the profile caches call once the images built their
// tables; LUT files first, the ".meta" last, each through a temporary file and
// a rename, so a reader sees whole files or none; temporary files that killed
// writers left are removed when the folder is next opened. A reading takes the
// cache only when every recorded fact matches; any mismatch or damage reads the
// document instead.
//
// Limits checked before reading: documents up to 64 MiB, ".meta" files up to
// 1 MiB and nested at most kMaxJsonDepth deep. Documents and cache files are
// read only as regular files and not through a link at their name; anything
// else there counts as missing (velmarin/common/files.h).

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmarin/common/error.h"

namespace velmarin {

struct ProfileAttribute {
  std::int32_t type_id = 0;  // the XMP library's type id of the value
  std::string text;          // the value's text form
  bool operator==(const ProfileAttribute&) const = default;
};
using ProfileAttributes = std::map<std::string, ProfileAttribute>;

enum class ProfileFormat : std::uint8_t { clut, mlut };

inline constexpr std::uint64_t kMaxProfileDocumentBytes = 64ull << 20;
inline constexpr std::uint64_t kMaxProfileMetaBytes = 1ull << 20;

class XmpProfileFile {
 public:
  ProfileFormat format = ProfileFormat::clut;
  std::string path;       // as the caller gave it
  std::string cache_dir;  // empty: no disk cache
  ProfileAttributes attributes;
  std::vector<std::vector<std::uint8_t>> luts;  // deciphered LUT images, in item order
  bool from_cache = false;                      // read from the disk cache, not the document
  // The document as it was read: the disk cache records these.
  std::uint64_t document_size = 0;
  std::int64_t document_mtime_ns = 0;

  // The document at `path`, from the disk cache when it holds it. 602
  // (unreadable_profile_file) for a missing, unreadable or non-regular file,
  // 604 for one beyond 64 MiB or refused by the parser or the cipher.
  static Expected<XmpProfileFile> load(ProfileFormat format, const std::string& path,
                                       std::span<const std::uint8_t> key, const std::string& cache_dir);
  // The packet text of a document (no disk cache is read or written).
  static Expected<XmpProfileFile> parse(ProfileFormat format, std::string_view packet,
                                        std::span<const std::uint8_t> key, const std::string& path,
                                        const std::string& cache_dir);

  std::string get_cache_base() const;
  std::string get_meta_path() const;
  std::string get_cache_lut_path(std::size_t index) const;

  // Writes the disk cache of this reading under `key` (nothing without a key,
  // a cache folder or images). 400 with the failing step; a failure leaves no
  // ".meta" that names the new files.
  Error write_cache(std::span<const std::uint8_t> key) const;
  // Removes the cache files of this document (the ".meta" first).
  void remove_cache() const;

  // The attribute "<prefix>" + name of the file's attribute group.
  std::optional<std::string> get_attribute(const std::string& name) const;
};

// The one form every refused profile file is said in, as the error `code`:
//   The profile file <path> is not applied: <reason>.
// `reason` is a clause: "it could not be parsed", "its LUT image 2 is not square".
Error refused_profile_file(int code, const std::string& path, const std::string& reason);

// 602 for a profile file that cannot be read, saying why (velmarin/common/files.h,
// look_at_file):
//   The profile file <path> is not applied: it is a named pipe (FIFO), not a profile file.
Error unreadable_profile_file(const std::string& path);

// A camera profile file (one LUT image).
class ClutXmpFile {
 public:
  ClutXmpFile() = delete;
  static Expected<XmpProfileFile> load(const std::string& path, std::span<const std::uint8_t> key,
                                       const std::string& cache_dir) {
    return XmpProfileFile::load(ProfileFormat::clut, path, key, cache_dir);
  }
};

// A film or print profile file (up to three LUT images).
class MlutXmpFile {
 public:
  MlutXmpFile() = delete;
  static Expected<XmpProfileFile> load(const std::string& path, std::span<const std::uint8_t> key,
                                       const std::string& cache_dir) {
    return XmpProfileFile::load(ProfileFormat::mlut, path, key, cache_dir);
  }
  // The attributes only: no key, no disk cache.
  static Expected<XmpProfileFile> read(const std::string& path) {
    return XmpProfileFile::load(ProfileFormat::mlut, path, {}, "");
  }
  // nsexpandBlendingMode as an integer, 0 when absent or not a number.
  static int get_expand_blending_mode(const XmpProfileFile& file);
  // nsexpandImpact as a float, 1 when absent or not a number.
  static float get_expand_impact(const XmpProfileFile& file);
};

// The payload list's item key, and the check a LUT image passes before it is
// decoded: a PNG whose header declares a square of width L^3, 2 <= L <= 16.
// 604 otherwise, its message a clause whose subject is the image: "is not
// square".
inline constexpr const char* kProfilePayloadListKey = "Xmp.Velmarin.mlutClutList.undo[1]/rdf:clutList";
Error check_lut_image(std::span<const std::uint8_t> bytes);

}  // namespace velmarin
