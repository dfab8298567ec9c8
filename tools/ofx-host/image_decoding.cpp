#include "image_decoding.h"

#include <cerrno>
#include <limits>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host.h"

namespace velmarin::ofxhost {
namespace {

using namespace std::string_view_literals;

// The bounds the host has always read images within: a side of 2^20 and
// 2^30 pixels in all (16 GiB as the host's float RGBA).
constexpr std::int64_t kMaxSide = std::int64_t{1} << 20;
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 30;

// Why a file that is not a regular one cannot be an image; empty for a
// regular file.
std::string_view not_a_file(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return "it is a directory, not an image file"sv;
  if (S_ISFIFO(mode)) return "it is a named pipe, not an image file"sv;
  if (S_ISSOCK(mode)) return "it is a socket, not an image file"sv;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not an image file"sv;
  return "it is not a regular file"sv;
}

std::string system_reason(int error) { return std::generic_category().message(error); }

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

struct Format {
  std::string_view signature;
  Raster (*decode)(const EncodedImage&);
};

// Classic and big TIFF in both byte orders; a PFM names its layout in its
// second letter.
constexpr Format kFormats[] = {
    {"\x89PNG\r\n\x1a\n"sv, decode_png}, {"II*\0"sv, decode_tiff}, {"MM\0*"sv, decode_tiff},
    {"II+\0"sv, decode_tiff},           {"MM\0+"sv, decode_tiff}, {"\x76\x2f\x31\x01"sv, decode_exr},
    {"PF"sv, decode_pfm},               {"Pf"sv, decode_pfm},
};

}  // namespace

std::size_t Raster::sample_bytes() const {
  switch (type) {
    case SampleType::UInt8: return 1;
    case SampleType::UInt16: return 2;
    case SampleType::Float32: return 4;
  }
  return 4;
}

std::size_t Raster::row_bytes() const {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) * sample_bytes();
}

void refuse(const EncodedImage& file, std::string_view what) {
  throw HostError(file.name + ": " + std::string(what) + ".");
}

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  std::uint64_t ab = 0;
  std::uint64_t abc = 0;
  if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc)) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return abc;
}

void check_header_size(const EncodedImage& file, std::string_view format, std::int64_t width, std::int64_t height,
                       std::uint64_t least_bytes) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  const std::string header = "the " + std::string(format) + " header gives a size of " + size;
  if (width < 1 || height < 1) refuse(file, header + ", and an image needs a width and height of at least 1");
  if (least_bytes > file.size) {
    refuse(file, header + ", which the file's " + std::to_string(file.size) + " bytes cannot hold");
  }
  if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels) {
    refuse(file, "the image is " + size + " pixels, more than this host reads (" + std::to_string(kMaxSide) +
                     " a side and " + std::to_string(kMaxPixels) + " in all)");
  }
}

Raster make_raster(int width, int height, int channels, SampleType type) {
  Raster raster;
  raster.width = width;
  raster.height = height;
  raster.channels = channels;
  raster.type = type;
  raster.samples = std::make_unique_for_overwrite<std::byte[]>(raster.row_bytes() * static_cast<std::size_t>(height));
  return raster;
}

EncodedImage load_encoded_image(const std::filesystem::path& path) {
  EncodedImage file;
  file.name = path.string();
  // Looked at before it is opened, so that a device is never opened at all.
  struct stat status {};
  if (::stat(file.name.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) refuse(file, "no such file");
    if (errno == EACCES) refuse(file, "permission to reach it is denied");
    refuse(file, "it cannot be opened: " + system_reason(errno));
  }
  if (const std::string_view why = not_a_file(status.st_mode); !why.empty()) refuse(file, why);

  // Without O_NONBLOCK, a FIFO put in the file's place since would wait for
  // a writer; what was opened is checked again.
  Descriptor descriptor{::open(file.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (descriptor.fd < 0) {
    if (errno == EACCES) refuse(file, "permission to read it is denied");
    refuse(file, "it cannot be opened: " + system_reason(errno));
  }
  if (::fstat(descriptor.fd, &status) != 0) refuse(file, "it cannot be read: " + system_reason(errno));
  if (const std::string_view why = not_a_file(status.st_mode); !why.empty()) refuse(file, why);

  const auto expected = static_cast<std::size_t>(status.st_size);
  if (expected == 0) refuse(file, "the file is empty");
  file.data = std::make_unique_for_overwrite<std::uint8_t[]>(expected);
  // A file that shrinks meanwhile is taken as far as it goes; one that grows,
  // as far as it went when it was looked at.
  while (file.size < expected) {
    const ssize_t got = ::read(descriptor.fd, file.data.get() + file.size, expected - file.size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) refuse(file, "it cannot be read: " + system_reason(errno));
    if (got == 0) break;
    file.size += static_cast<std::size_t>(got);
  }
  if (file.size == 0) refuse(file, "the file is empty");
  return file;
}

Raster decode_image(const EncodedImage& file) {
  const std::string_view bytes(reinterpret_cast<const char*>(file.data.get()), file.size);
  for (const Format& format : kFormats) {
    if (bytes.starts_with(format.signature)) return format.decode(file);
  }
  refuse(file, "it is not a PNG, TIFF, OpenEXR or PFM image");
}

}  // namespace velmarin::ofxhost
