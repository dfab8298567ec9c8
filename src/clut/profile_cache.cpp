#include "velmarin/clut/profile_cache.h"

#include <exception>

#include "velmarin/common/files.h"
#include "velmarin/common/format.h"
#include "velmarin/common/log.h"
#include "velmarin/common/text.h"
#include "velmarin/gpu/keyed_cache.h"

namespace velmarin {

namespace {

// One LUT image into one table of `type`: the header is checked before the
// image is decoded, so a damaged file cannot ask for a huge allocation.
Expected<std::shared_ptr<CLutTransform>> build_table(CommandQueue command_queue, const XmpProfileFile& file,
                                                     std::size_t index, CLut::Type type, const StreamSpace& stream,
                                                     std::int32_t option) {
  // The messages name the file, so that the user knows which profile to replace.
  auto failed = [&](int code, const std::string& clause) {
    return std::unexpected(
        refused_profile_file(code, file.path, format_plain("its LUT image %zu %s", index + 1, clause.c_str())));
  };
  const std::vector<std::uint8_t>& image = file.luts[index];
  if (Error error = check_lut_image(image); error.is_error()) return failed(error.value(), error.message());
  try {
    auto square = std::make_shared<CLutSquareInput>(command_queue);
    if (Error error = square->load_from_data(image.data(), image.size()); error.is_error()) {
      // The decoders' own reasons went to the log; the user needs only which image.
      if (error.value() == error_codes::exception) return failed(error.value(), "could not be decoded");
      return failed(error.value(), "cannot be used: " + lower_first(error.message()));
    }
    // The square image is released here: the profile keeps only the converted table.
    return std::make_shared<CLutTransform>(command_queue, square, type, 0, &stream, option, false, "");
  } catch (const std::exception& e) {
    return failed(error_codes::exception, "cannot be used: " + lower_first(e.what()));
  }
}

Error no_image(const XmpProfileFile& file) {
  return refused_profile_file(error_codes::unparsable, file.path, "it carries no LUT image");
}

}  // namespace

CameraProfile::CameraProfile(CommandQueue command_queue, const StreamSpace& stream, std::int32_t option)
    : command_queue_(command_queue), stream_(stream), option_(option) {}

Error CameraProfile::load(const XmpProfileFile& file) {
  if (file.luts.empty()) return no_image(file);
  Expected<std::shared_ptr<CLutTransform>> table =
      build_table(command_queue_, file, 0, CLut::lut3d, stream_, option_);
  if (!table) return table.error();
  transform_ = *table;
  return Error();
}

FilmProfile::FilmProfile(CommandQueue command_queue, CLut::Type lut_type, const StreamSpace& stream,
                         std::int32_t option)
    : command_queue_(command_queue), lut_type_(lut_type), stream_(stream), option_(option) {}

Error FilmProfile::load(const XmpProfileFile& file) {
  if (file.luts.empty()) return no_image(file);
  for (std::size_t i = 0; i < file.luts.size() && i < kMaxTables; ++i) {
    Expected<std::shared_ptr<CLutTransform>> table =
        build_table(command_queue_, file, i, lut_type_, stream_, option_);
    if (!table) return table.error();
    transforms_[i] = *table;
  }
  return Error();
}

namespace {

template <class Profile>
std::shared_ptr<Profile> make_profile(CommandQueue command_queue, const StreamSpace& stream, std::int32_t option) {
  if constexpr (std::is_same_v<Profile, FilmProfile>) {
    return std::make_shared<FilmProfile>(command_queue, CLut::lut3d, stream, option);
  } else {
    return std::make_shared<CameraProfile>(command_queue, stream, option);
  }
}

}  // namespace

template <class Profile>
ProfileCache<Profile>& ProfileCache<Profile>::instance() {
  // Never destroyed: profiles hold GPU objects that must not be released
  // after the GPU runtime has gone at process exit.
  static ProfileCache* const cache = new ProfileCache();
  return *cache;
}

template <class Profile>
Expected<std::shared_ptr<Profile>> ProfileCache<Profile>::load(CommandQueue command_queue, const std::string& path,
                                                               const std::string& cache_folder,
                                                               std::span<const std::uint8_t> key,
                                                               const StreamSpace& stream, std::int32_t option) {
  if (path.empty()) return std::unexpected(Error(error_codes::not_found, "no profile file is named"));
  FileFacts file;
  // The resolution gives no file that it refused; this is one that went bad
  // since (removed, replaced by a FIFO), said as plainly.
  if (!open_regular_file(path, {}, &file)) return std::unexpected(unreadable_profile_file(path));
  if (key.empty())
    return std::unexpected(refused_profile_file(error_codes::not_found, path,
                                                "it cannot be deciphered: no profile LUT key is installed"));
  const Key cache_key{command_queue,
                      path,
                      stream.id,
                      stream.type,
                      option,
                      file.size,
                      file.mtime_ns};
  return process_wide<KeyedCache<Key, Profile>>().get(cache_key, [&]() -> Made<Profile> {
    reads_.fetch_add(1);
    Expected<XmpProfileFile> read = XmpProfileFile::load(Profile::kFormat, path, key, cache_folder);
    if (!read) return std::unexpected(read.error());
    std::shared_ptr<Profile> profile = make_profile<Profile>(command_queue, stream, option);
    Error error = profile->load(*read);
    if (error.is_error() && read->from_cache) {
      // Cached images that do not build are not trusted again: the document is
      // read once more, and the cache rewritten from it if it builds.
      read->remove_cache();
      reads_.fetch_add(1);
      read = XmpProfileFile::load(Profile::kFormat, path, key, "");
      if (!read) return std::unexpected(read.error());
      read->cache_dir = cache_folder;
      profile = make_profile<Profile>(command_queue, stream, option);
      error = profile->load(*read);
    }
    if (error.is_error()) return std::unexpected(error);
    if (!read->from_cache) {
      if (Error written = read->write_cache(key); written.is_error())
        log::error("%s", written.message().c_str());  // the profile works; only the next reading is slower
    }
    return profile;
  });
}

template <class Profile>
void ProfileCache<Profile>::clear() {
  process_wide<KeyedCache<Key, Profile>>().clear();
}

template class ProfileCache<CameraProfile>;
template class ProfileCache<FilmProfile>;

}  // namespace velmarin
