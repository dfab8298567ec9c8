/*
 * Loads XMP profile documents of the clut and mlut formats into LUT images and named attributes,
 * with an encrypted cache beside them. load first tries read_cache. That accepts the cache only
 * when its ".meta" record matches the document's path, size and modification time, and every LUT
 * file matches its recorded length and hash. Otherwise load reads the document and hands it to
 * parse. parse deciphers payloads with one Blowfish chain across the document, while write_cache
 * and read_cache give each cached LUT a chain of its own. write_cache writes the LUT files before
 * the ".meta" that names them.
 */
#include "velmarin/clut/profile_file.h"

#include <unistd.h>

#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>

#include "velmarin/clut/blowfish.h"
#include "velmarin/common/files.h"
#include "velmarin/common/format.h"
#include "velmarin/common/text.h"
#include "xmp_packet.h"

namespace velmarin {

namespace {

using Json = nlohmann::json;

// Per-format constants, looked up by traits; max_payloads caps how many deciphered LUTs a document
// or cache may give.
struct FormatTraits {
  const char* kind;              // file-name prefix and message word
  const char* attribute_prefix;  // the key of attribute "name" is this + name
  std::size_t max_payloads;
};

// The table is indexed by the enum value; the static_assert fails the build when a format is added
// without its entry.
const FormatTraits& traits(ProfileFormat format) {
  static constexpr FormatTraits kTraits[] = {
      {"clut", "Xmp.Velmarin.clutAttributes.undo[1]/rdf:", 1},
      {"mlut", "Xmp.Velmarin.mlutAttributes.undo[1]/rdf:", 3},
  };
  static_assert(std::size(kTraits) == static_cast<std::size_t>(ProfileFormat::mlut) + 1);
  return kTraits[static_cast<std::size_t>(format)];
}

// The reason gets "it " in front, so `why` must read as a verb phrase such as "could not be
// parsed".
Error unparsable(const std::string& path, const char* why) {
  return refused_profile_file(error_codes::unparsable, path, std::string("it ") + why);
}

// A view of the string's bytes, valid only while `text` lives unchanged.
std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The item number of "<list>[n]", 0 when the key is not exactly that.
std::size_t list_item_number(const std::string& key) {
  // The shortest match is the list key plus "[", one digit and "]", hence the +3. For example
  // "<list>[2]" gives 2, while "<list>[]", "<list>[2x]" and "<list>[-1]" give 0. "<list>[0]" gives
  // 0 as well, so callers take only 1 and up as payload numbers.
  const std::string_view list = kProfilePayloadListKey;
  if (key.size() < list.size() + 3 || key.compare(0, list.size(), list) != 0 || key[list.size()] != '[' ||
      key.back() != ']')
    return 0;
  const char* first = key.data() + list.size() + 1;
  const char* last = key.data() + key.size() - 1;
  std::size_t number = 0;
  // Parsing stops before "]"; end == last rejects any other character between the brackets.
  const auto [end, error] = std::from_chars(first, last, number);
  return error == std::errc() && end == last ? number : 0;
}

// The key for item `number` of the list, as in the per-item form.
std::string list_item_key(std::size_t number) {
  return std::string(kProfilePayloadListKey) + "[" + std::to_string(number) + "]";
}

// The names of the cache files within the cache folder.
std::string cache_stem(const XmpProfileFile& file) {
  // The path's FNV-1a hash in decimal keys the files, so two paths may share a stem; read_cache
  // compares the stored path to tell them apart.
  return std::string(traits(file.format).kind) + "_" + std::to_string(fnv1a64(file.path));
}
std::string meta_name(const XmpProfileFile& file) { return cache_stem(file) + ".meta"; }
std::string lut_name(const XmpProfileFile& file, std::size_t index) {
  // A clut cache has one ".clut" file; an mlut cache numbers its files ".clut0", ".clut1" and so
  // on by LUT index.
  return file.format == ProfileFormat::clut ? cache_stem(file) + ".clut"
                                            : cache_stem(file) + ".clut" + std::to_string(index);
}

// The cached reading of `file` (path, folder and format set), or nothing when
// the cache is missing, damaged or does not match the document as it is now.
bool read_cache(XmpProfileFile& file, std::span<const std::uint8_t> key) {
  // The document must still be a regular file; its size and mtime are compared with the record
  // below.
  FileFacts document;
  if (!open_regular_file(file.path, {}, &document)) return false;
  const UniqueFd folder = open_cache_folder(file.cache_dir);
  if (!folder) return false;
  // Only this user's own files, which no one else may write.
  const OpenRules cache_file{.folder = folder.get(), .owner_only = true};
  std::string text;
  // Reading is capped by kMaxProfileMetaBytes, and text that fails json_depth_within is refused
  // before it is parsed.
  if (read_regular_file(meta_name(file), kMaxProfileMetaBytes, text, cache_file) != ReadResult::ok ||
      !json_depth_within(text))
    return false;
  // A malformed record is discarded without throwing; missing or mistyped keys below throw and are
  // caught at the end.
  const Json meta = Json::parse(text, nullptr, false);
  if (meta.is_discarded() || !meta.is_object()) return false;
  try {
    // A replaced document, or another path whose hash gives the same name.
    if (meta.at("path").get_ref<const std::string&>() != file.path) return false;
    // Size and nanosecond mtime must equal those recorded at write time, so any rewrite of the
    // document makes the cache a miss.
    if (!meta.at("size").is_number_unsigned() || meta.at("size").get<std::uint64_t>() != document.size) return false;
    if (!meta.at("mtime").is_number_integer() || meta.at("mtime").get<std::int64_t>() != document.mtime_ns)
      return false;
    const Json& luts = meta.at("luts");
    // Between one and max_payloads LUT records, so a clut cache holds exactly one.
    if (!luts.is_array() || luts.empty() || luts.size() > traits(file.format).max_payloads) return false;
    if (file.format == ProfileFormat::mlut) {
      const Json& count = meta.at("lut_count");
      // An mlut record also stores its LUT count, which must agree with the records.
      if (!count.is_number_unsigned() || count.get<std::uint64_t>() != luts.size()) return false;
    }
    for (std::size_t i = 0; i < luts.size(); ++i) {
      const Json& length = luts[i].at("length");
      const Json& hash = luts[i].at("fnv1a");
      if (!length.is_number_unsigned() || !hash.is_number_unsigned()) return false;
      std::string cipher_text;
      // The recorded length is also the read limit, so a longer file is refused as too large and a
      // shorter one fails the size check; the hash covers the cipher text as written.
      if (read_regular_file(lut_name(file, i), length.get<std::uint64_t>(), cipher_text, cache_file) !=
              ReadResult::ok ||
          cipher_text.size() != length.get<std::uint64_t>() ||
          fnv1a64(cipher_text) != hash.get<std::uint64_t>())
        return false;
      std::vector<std::uint8_t> image;
      Blowfish cipher(key);  // each cache file is a chain of its own
      // A fresh cipher per file matches write_cache, which enciphers each LUT with its own chain;
      // an empty plaintext is refused.
      if (cipher.decrypt(as_bytes(cipher_text), image).is_error() || image.empty()) return false;
      file.luts.push_back(std::move(image));
    }
    // Attributes come back exactly as stored, each with its type id and text.
    for (const Json& element : meta.at("meta")) {
      file.attributes[element.at("key").get<std::string>()] =
          ProfileAttribute{element.at("type_id").get<std::int32_t>(), element.at("value").get<std::string>()};
    }
  } catch (const Json::exception&) {
    return false;
  }
  // The document facts seen now are kept, so a later write_cache records the same version.
  file.from_cache = true;
  file.document_size = document.size;
  file.document_mtime_ns = document.mtime_ns;
  return true;
}

}  // namespace

// Every refusal takes the form "The profile file <path> is not applied: <reason>.".
Error refused_profile_file(int code, const std::string& path, const std::string& reason) {
  return Error(code, format_plain("The profile file %s is not applied: %s.", path.c_str(), reason.c_str()));
}

Error unreadable_profile_file(const std::string& path) {
  // The reason comes from an lstat of the path, so a link, folder, device or missing file is named
  // as such.
  std::string why = file_state_reason(look_at_file(path), "profile file");
  // A regular file again by now (replaced meanwhile), or one whose reading failed.
  if (why.empty()) why = "could not be read";
  // Reported under not_found whatever the cause.
  return refused_profile_file(error_codes::not_found, path, "it " + why);
}

Expected<XmpProfileFile> XmpProfileFile::load(ProfileFormat format, const std::string& path,
                                              std::span<const std::uint8_t> key, const std::string& cache_dir) {
  try {
    // The cache is tried only with both a key and a cache folder; a miss of any kind falls through
    // to reading the document.
    if (!key.empty() && !cache_dir.empty()) {
      XmpProfileFile cached;
      cached.format = format;
      cached.path = path;
      cached.cache_dir = cache_dir;
      if (read_cache(cached, key)) return cached;
    }
    std::string packet;
    FileFacts document;
    // The document's facts are kept for the result, so that write_cache can record them.
    switch (read_regular_file(path, kMaxProfileDocumentBytes, packet, {}, &document)) {
      case ReadResult::ok:
        break;
      // missing stands for any failure to open or read the path as a regular file.
      case ReadResult::missing:
        return std::unexpected(unreadable_profile_file(path));
      case ReadResult::too_large:
        return std::unexpected(unparsable(path, "is larger than 64 MiB"));
    }
    Expected<XmpProfileFile> file = parse(format, packet, key, path, cache_dir);
    if (file) {
      file->document_size = document.size;
      file->document_mtime_ns = document.mtime_ns;
    }
    return file;
  } catch (const std::exception& e) {
    return std::unexpected(Error(error_codes::not_found, e.what()));
  }
}

Expected<XmpProfileFile> XmpProfileFile::parse(ProfileFormat format, std::string_view packet,
                                               std::span<const std::uint8_t> key, const std::string& path,
                                               const std::string& cache_dir) {
  // parse may be called directly with a packet, so the size cap is checked here too.
  if (packet.size() > kMaxProfileDocumentBytes)
    return std::unexpected(unparsable(path, "is larger than 64 MiB"));
  std::vector<xmp::Item> items;
  if (!xmp::decode(packet, items)) return std::unexpected(unparsable(path, "could not be parsed"));

  XmpProfileFile file;
  file.format = format;
  file.path = path;
  file.cache_dir = cache_dir;
  const std::size_t max_payloads = traits(format).max_payloads;
  // Without a key the cipher stays empty, and every item, payload keys included, is kept as an
  // attribute.
  std::optional<Blowfish> cipher;  // one chain through every payload of the document
  if (!key.empty()) cipher.emplace(key);
  bool per_item = false;
  bool merged = false;
  std::vector<std::uint8_t> cipher_text;
  // Base64-decodes the text and deciphers it with the shared chain, so payloads are deciphered in
  // document order; each success appends one LUT.
  auto decipher = [&](const std::string& text) -> Error {
    base64_decode(text, cipher_text);
    std::vector<std::uint8_t> image;
    if (cipher->decrypt(cipher_text, image).is_error()) return unparsable(path, kUndecipherable);
    file.luts.push_back(std::move(image));
    return Error();
  };
  for (xmp::Item& item : items) {
    if (cipher) {
      // Merged form: the payloads are the items of one array under the list key.
      if (item.is_array && item.key == kProfilePayloadListKey) {
        merged = true;
        // For example, an mlut array of five items gives LUTs from items 0 to 2, and attributes
        // "<list>[4]" and "<list>[5]" for the rest.
        for (std::size_t n = 0; n < item.array_items.size(); ++n) {
          if (n < max_payloads) {
            if (Error error = decipher(item.array_items[n]); error.is_error()) return std::unexpected(error);
          } else {
            // Beyond the format's payloads an item is an attribute, as in the per-item form.
            file.attributes[list_item_key(n + 1)] = ProfileAttribute{xmp::text_type_id(), item.array_items[n]};
          }
        }
        continue;
      }
      // Per-item form: a key "<list>[n]" with n from 1 to max_payloads is a payload; larger
      // numbers fall through to attributes.
      if (const std::size_t number = list_item_number(item.key); number >= 1 && number <= max_payloads) {
        per_item = true;
        if (Error error = decipher(item.text); error.is_error()) return std::unexpected(error);
        continue;
      }
    }
    // Every other item is stored by its key; a later item with the same key replaces the earlier
    // one.
    file.attributes[std::move(item.key)] = ProfileAttribute{item.type_id, std::move(item.text)};
  }
  // Both forms in one document are refused, but only after the whole packet has been gone through.
  if (per_item && merged) return std::unexpected(unparsable(path, "mixes both payload forms"));
  return file;
}

namespace {
// Joins with a single "/" unless the folder already ends in one; an empty folder gives "/name".
std::string in_cache_folder(const std::string& cache_dir, const std::string& name) {
  return cache_dir.empty() || cache_dir.back() != '/' ? cache_dir + "/" + name : cache_dir + name;
}
}  // namespace

std::string XmpProfileFile::get_cache_base() const { return in_cache_folder(cache_dir, cache_stem(*this)); }

std::string XmpProfileFile::get_meta_path() const { return in_cache_folder(cache_dir, meta_name(*this)); }

std::string XmpProfileFile::get_cache_lut_path(std::size_t index) const {
  return in_cache_folder(cache_dir, lut_name(*this, index));
}

Error XmpProfileFile::write_cache(std::span<const std::uint8_t> key) const {
  // Without a key nothing trustworthy can be cached (an empty key would
  // encipher under a fixed one).
  if (key.empty() || cache_dir.empty() || luts.empty() || luts.size() > traits(format).max_payloads) return Error();
  try {
    // make_cache_folder makes the folder private to this user and clears stale temporaries in it.
    const Expected<UniqueFd> folder = make_cache_folder(cache_dir);
    if (!folder)
      return Error(error_codes::exception, format_plain("profile cache folder %s could not be made: %s",
                                                        cache_dir.c_str(), folder.error().message().c_str()));
    auto write = [&](const std::string& name, std::string_view bytes) {
      // replace_file writes a temporary file and renames it over the name, so a reader sees either
      // the old file or the whole new one.
      const Error error = replace_file(folder->get(), name, bytes);
      if (!error.is_error()) return error;
      return Error(error_codes::exception, format_plain("profile cache file %s could not be written: %s",
                                                        in_cache_folder(cache_dir, name).c_str(),
                                                        error.message().c_str()));
    };
    Json records = Json::array();
    std::vector<std::uint8_t> cipher_text;
    for (std::size_t i = 0; i < luts.size(); ++i) {
      // A fresh chain per LUT, as read_cache expects.
      Blowfish cipher(key);
      cipher.encrypt(luts[i], cipher_text);
      const std::string_view bytes(reinterpret_cast<const char*>(cipher_text.data()), cipher_text.size());
      if (Error error = write(lut_name(*this, i), bytes); error.is_error()) return error;
      // The cipher text's length and hash let read_cache reject a file cut short or changed.
      records.push_back({{"length", cipher_text.size()}, {"fnv1a", fnv1a64(bytes)}});
    }
    Json items = Json::array();
    for (const auto& [name, attribute] : attributes) {
      items.push_back({{"key", name}, {"type_id", attribute.type_id}, {"value", attribute.text}});
    }
    // Size and mtime are those of the document as it was read, tying the cache to that version.
    Json meta = {{"meta", std::move(items)}, {"path", path},      {"size", document_size},
                 {"mtime", document_mtime_ns},    {"luts", records}};
    if (format == ProfileFormat::mlut) meta["lut_count"] = luts.size();
    // Last: a ".meta" names only LUT files that are already whole.
    return write(meta_name(*this), meta.dump());
  } catch (const std::exception& e) {
    return Error(error_codes::exception, e.what());
  }
}

void XmpProfileFile::remove_cache() const {
  // No folder means nothing to remove; open_cache_folder yields nothing for a folder that is not
  // this user's private one, which is then left alone.
  if (cache_dir.empty()) return;
  const UniqueFd folder = open_cache_folder(cache_dir);
  if (!folder) return;
  ::unlinkat(folder.get(), meta_name(*this).c_str(), 0);
  // Every LUT name the format allows is tried, since the count is not known here; unlink results
  // are ignored, so absent files do no harm.
  for (std::size_t i = 0; i < traits(format).max_payloads; ++i) ::unlinkat(folder.get(), lut_name(*this, i).c_str(), 0);
}

std::optional<std::string> XmpProfileFile::get_attribute(const std::string& name) const {
  // Attributes are stored under full XMP keys, so the format's prefix is added, as in
  // "Xmp.Velmarin.mlutAttributes.undo[1]/rdf:nsexpandImpact".
  const auto found = attributes.find(traits(format).attribute_prefix + name);
  if (found == attributes.end()) return std::nullopt;
  return found->second.text;
}

int MlutXmpFile::get_expand_blending_mode(const XmpProfileFile& file) {
  const std::optional<std::string> text = file.get_attribute("nsexpandBlendingMode");
  int value = 0;
  // Missing or unparsable text gives mode 0.
  if (!text || std::from_chars(text->data(), text->data() + text->size(), value).ec != std::errc()) return 0;
  return value;
}

float MlutXmpFile::get_expand_impact(const XmpProfileFile& file) {
  const std::optional<std::string> text = file.get_attribute("nsexpandImpact");
  float value = 1.0f;
  // Missing or unparsable text gives an impact of 1.0.
  if (!text || std::from_chars(text->data(), text->data() + text->size(), value).ec != std::errc()) return 1.0f;
  return value;
}

Error check_lut_image(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto refused = [](const char* why) { return Error(error_codes::unparsable, why); };
  // Signature, then the first chunk: length 13, "IHDR", width, height (big-endian).
  if (bytes.size() < 24 || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0 ||
      std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
    return refused("is not a PNG image");
  auto word = [&](std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           std::uint32_t{bytes[at + 3]};
  };
  // Bytes 16 to 19 and 20 to 23 hold the width and height; the 24-byte minimum above covers them.
  const std::uint32_t width = word(16);
  const std::uint32_t height = word(20);
  if (width != height) return refused("is not square");
  // The side must be the cube of a level from 2 to 16, so a level 8 table is a 512 by 512 image
  // and level 16 is 4096 by 4096.
  for (std::uint32_t level = 2; level <= 16; ++level) {
    if (width == level * level * level) return Error();
  }
  return refused("is not a square table of level 2 to 16");
}

}  // namespace velmarin
