/*
 * Checks and opens an image file, reads it by offset, recognises its format from its first bytes,
 * hands it to that format's decoder, and turns the decoded samples into the frame's RGBA floats.
 * ImageSource stats the path, opens it without blocking, and fstats the descriptor again. It then
 * serves reads through one 64 KiB buffer and remembers any short read or errno. decode_image
 * matches up to eight leading bytes against kFormats. make_raster sizes the frame and lays a
 * raster over its float storage, so samples are written where to_rgba later widens them and flips
 * the rows.
 */
#include "image_decoding.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host.h"

namespace velmarin::ofxhost {
namespace {

using namespace std::string_view_literals;

// 64 KiB: a read of at least this many bytes skips the buffer, and a smaller one refills it with
// up to this many bytes from the offset asked for.
constexpr std::size_t kBufferBytes = std::size_t{1} << 16;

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

struct Format {
  // Made with the sv suffix, so a signature keeps its zero bytes: "II*\0"sv is four bytes long,
  // where a C string would end after three.
  std::string_view signature;
  Raster (*decode)(ImageSource&, Frame&);
};

// Classic and big TIFF in both byte orders; a PFM names its layout in its
// second letter.
constexpr Format kFormats[] = {
    {"\x89PNG\r\n\x1a\n"sv, decode_png}, {"II*\0"sv, decode_tiff}, {"MM\0*"sv, decode_tiff},
    {"II+\0"sv, decode_tiff},           {"MM\0+"sv, decode_tiff}, {"\x76\x2f\x31\x01"sv, decode_exr},
    {"PF"sv, decode_pfm},               {"Pf"sv, decode_pfm},
};
// decode_image reads this many bytes; it is the length of the longest entry in kFormats, and a
// longer signature added there could never match.
constexpr std::size_t kLongestSignature = 8;

// Each pixel's samples are loaded before its floats are stored, and pixels
// go from the last to the first: a pixel's floats then cover only samples
// already converted, as no layout takes more than the 16 bytes a pixel its
// floats do.
template <class Sample>
void widen_row(std::byte* row, int width, int channels, double full_scale) {
  // With one or two channels, green and blue read the grey sample too; a grey and alpha uint8
  // pixel (51, 255) becomes 0.2, 0.2, 0.2, 1.0.
  const int green = channels >= 3 ? 1 : 0;
  const int blue = channels >= 3 ? 2 : 0;
  const bool alpha = channels == 2 || channels == 4;
  const auto value = [full_scale](Sample sample) {
    if constexpr (std::is_floating_point_v<Sample>) {
      return sample;
    } else {
      // Floats pass through unchanged; integers are divided in double, so uint16 code 65535 gives
      // exactly 1.0 and 32768 about 0.500008.
      return static_cast<float>(static_cast<double>(sample) / full_scale);
    }
  };
  const std::size_t pixel_bytes = static_cast<std::size_t>(channels) * sizeof(Sample);
  for (int x = width - 1; x >= 0; --x) {
    Sample in[4];
    // Copied out whole before anything is stored, since a pixel's own input and output can
    // overlap: for 3-channel floats at x = 2 the input is bytes 24 to 35 and the floats go to 32
    // to 47.
    std::memcpy(in, row + static_cast<std::size_t>(x) * pixel_bytes, pixel_bytes);
    const float out[4] = {value(in[0]), value(in[green]), value(in[blue]), alpha ? value(in[channels - 1]) : 1.0f};
    std::memcpy(row + static_cast<std::size_t>(x) * sizeof(out), out, sizeof(out));
  }
}

}  // namespace

// The buffer is left uninitialised; buffer_size_ starting at 0 keeps read_at from copying out of
// it before a pread has filled it.
ImageSource::ImageSource(const std::filesystem::path& path)
    : name_(path.string()), buffer_(std::make_unique_for_overwrite<std::byte[]>(kBufferBytes)) {
  // Looked at before it is opened, so that a device is never opened at all.
  struct stat status {};
  if (::stat(name_.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) refuse(*this, "no such file");
    if (errno == EACCES) refuse(*this, "permission to reach it is denied");
    refuse(*this, "it cannot be opened: " + system_reason(errno));
  }
  if (const std::string_view why = not_a_file(status.st_mode); !why.empty()) refuse(*this, why);

  // Without O_NONBLOCK, a FIFO put in the file's place since would wait for
  // a writer; what was opened is checked again, and its size is the one
  // every check of the file's headers goes by.
  fd_ = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) {
    if (errno == EACCES) refuse(*this, "permission to read it is denied");
    refuse(*this, "it cannot be opened: " + system_reason(errno));
  }
  // The constructor that throws runs no destructor.
  const auto close_and_refuse = [this](std::string_view why) {
    ::close(fd_);
    refuse(*this, why);
  };
  // fstat of the descriptor judges the object actually opened, not whatever the path names by now.
  if (::fstat(fd_, &status) != 0) close_and_refuse("it cannot be read: " + system_reason(errno));
  if (const std::string_view why = not_a_file(status.st_mode); !why.empty()) close_and_refuse(why);
  if (status.st_size <= 0) close_and_refuse("the file is empty");
  // Fixed here: read_at never reads at or past this size, however the file changes later.
  size_ = static_cast<std::uint64_t>(status.st_size);
}

ImageSource::~ImageSource() { ::close(fd_); }

std::size_t ImageSource::read_at(std::uint64_t offset, std::span<std::byte> out) {
  std::size_t done = 0;
  // Once read_error_ is set, every later call copies nothing, so ran_out_ is set for any non-empty
  // request.
  while (done < out.size() && read_error_ == 0) {
    const std::uint64_t at = offset + done;
    // A file that grows meanwhile is taken as far as it went when opened.
    if (at >= size_) break;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(out.size() - done, size_ - at));
    // A buffer hit copies what the buffer holds from `at`; a request running past its end
    // continues with a fresh fill from the next offset.
    if (at >= buffer_start_ && at - buffer_start_ < buffer_size_) {
      const std::size_t count = std::min(wanted, static_cast<std::size_t>(buffer_start_ + buffer_size_ - at));
      std::memcpy(out.data() + done, buffer_.get() + (at - buffer_start_), count);
      done += count;
      continue;
    }
    // A small read fills the buffer and loops to copy from it: 4 bytes at offset 100 with an empty
    // buffer preads up to 65536 bytes at 100, then copies 4. A read of 64 KiB or more goes
    // straight into `out` and leaves the buffer as it was.
    const bool direct = wanted >= kBufferBytes;
    const std::size_t count =
        direct ? wanted : static_cast<std::size_t>(std::min<std::uint64_t>(kBufferBytes, size_ - at));
    const ssize_t got = ::pread(fd_, direct ? out.data() + done : buffer_.get(), count, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) read_error_ = errno;
    // A file that shrinks meanwhile is taken as far as it goes.
    if (got <= 0) break;
    if (direct) {
      done += static_cast<std::size_t>(got);
    } else {
      buffer_start_ = at;
      buffer_size_ = static_cast<std::size_t>(got);
    }
  }
  // ran_out_ stays set once set and is also set after a read error, so fail_reading looks at
  // read_error first.
  if (done < out.size()) ran_out_ = true;
  return done;
}

std::size_t Raster::sample_bytes() const {
  switch (type) {
    case SampleType::UInt8: return 1;
    case SampleType::UInt16: return 2;
    case SampleType::Float32: return 4;
  }
  return 4;
}

std::size_t Raster::row_bytes() const {
  // For example, 100 pixels of 16-bit RGB take 100 × 3 × 2 = 600 bytes.
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) * sample_bytes();
}

void refuse(const ImageSource& file, std::string_view what) {
  throw HostError(file.name() + ": " + std::string(what) + ".");
}

void fail_reading(const ImageSource& file, std::string_view format) {
  if (file.read_error() != 0) refuse(file, "it cannot be read: " + system_reason(file.read_error()));
  refuse(file, "the " + std::string(format) + (file.ran_out() ? " data ends early" : " data is damaged"));
}

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  std::uint64_t ab = 0;
  std::uint64_t abc = 0;
  // The builtin returns true on overflow, as for 2^32 × 2^32; either step overflowing saturates
  // the result.
  if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc)) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return abc;
}

void check_header_size(const ImageSource& file, std::string_view format, std::int64_t width, std::int64_t height,
                       std::uint64_t least_bytes) {
  const std::string header = "the " + std::string(format) + " header gives a size of " + std::to_string(width) +
                             " x " + std::to_string(height);
  // An image of 0 x 5 stops here, before the file's size or the limits are looked at.
  if (width < 1 || height < 1) refuse(file, header + ", and an image needs a width and height of at least 1");
  if (least_bytes > file.size()) {
    refuse(file, header + ", which the file's " + std::to_string(file.size()) + " bytes cannot hold");
  }
  // Width and height are at least 1 here, so the casts keep their values, and the product
  // saturates rather than wrapping below kLargestPixels.
  if (width > kLargestSide || height > kLargestSide ||
      saturating_product(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)) >
          static_cast<std::uint64_t>(kLargestPixels)) {
    refuse(file, header + ", larger than the largest frame ofx-host renders, which is " +
                     std::to_string(kLargestSide) + " pixels a side and " + std::to_string(kLargestPixels) +
                     " pixels in all");
  }
}

Raster make_raster(Frame& frame, int width, int height, int channels, SampleType type) {
  frame.width = width;
  frame.height = height;
  // Four floats a pixel, multiplied in size_t so that width × height × 4 is not taken in int.
  frame.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  Raster raster;
  raster.width = width;
  raster.height = height;
  raster.channels = channels;
  raster.type = type;
  raster.samples = reinterpret_cast<std::byte*>(frame.pixels.data());
  // Raster row y starts where frame row y does, which is what lets widen_row turn samples into
  // floats in place.
  raster.stride = frame.row_bytes();
  return raster;
}

void to_rgba(const Raster& raster, Frame& frame) {
  for (int y = 0; y < raster.height; ++y) {
    switch (raster.type) {
      case SampleType::UInt8: widen_row<std::uint8_t>(raster.row(y), raster.width, raster.channels, 255.0); break;
      case SampleType::UInt16: widen_row<std::uint16_t>(raster.row(y), raster.width, raster.channels, 65535.0); break;
      case SampleType::Float32: widen_row<float>(raster.row(y), raster.width, raster.channels, 1.0); break;
    }
  }
  // Frames start at the bottom row of the picture.
  if (!raster.bottom_up) {
    const std::size_t row_floats = static_cast<std::size_t>(frame.width) * 4;
    // Swaps rows from both ends toward the middle: height 5 swaps 0 with 4 and 1 with 3 and leaves
    // row 2; height 1 swaps nothing.
    for (std::size_t top = 0, bottom = static_cast<std::size_t>(frame.height) - 1; top < bottom; ++top, --bottom) {
      std::swap_ranges(frame.pixels.begin() + static_cast<std::ptrdiff_t>(top * row_floats),
                       frame.pixels.begin() + static_cast<std::ptrdiff_t>((top + 1) * row_floats),
                       frame.pixels.begin() + static_cast<std::ptrdiff_t>(bottom * row_floats));
    }
  }
  frame.has_alpha = raster.channels == 2 || raster.channels == 4;
}

Raster decode_image(ImageSource& file, Frame& frame) {
  std::byte head[kLongestSignature];
  // A file shorter than eight bytes gives fewer, and the view covers only those, so a longer
  // signature cannot match stray bytes.
  const std::size_t got = file.read_at(0, head);
  const std::string_view bytes(reinterpret_cast<const char*>(head), got);
  for (const Format& format : kFormats) {
    // The first signature the leading bytes start with chooses the decoder; no signature in the
    // table is a prefix of another.
    if (bytes.starts_with(format.signature)) return format.decode(file, frame);
  }
  // With no match, a read error is reported before the file is called unrecognised.
  if (file.read_error() != 0) refuse(file, "it cannot be read: " + system_reason(file.read_error()));
  refuse(file, "it is not a PNG, TIFF, OpenEXR or PFM image");
}

}  // namespace velmarin::ofxhost
