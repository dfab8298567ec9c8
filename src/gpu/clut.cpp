/*
 * Builds colour lookup tables as GPU textures and converts between their layouts. Inputs load a
 * table from a square image or from cube data, and each identity class fills a fresh 1-D, 2-D or
 * 3-D texture with a kernel when it is constructed. CLutTransform picks a conversion kernel by
 * source and target type, makes an identity of the target type, and runs the kernel with the
 * source over it. A Hald source is first copied into a 3-D texture on the host, so every
 * conversion starts from a 1-D, 2-D or 3-D table.
 */
#include "velmarin/gpu/clut.h"

#include <cmath>
#include <stdexcept>

#include "velmarin/gpu/kernel_names.h"
#include "velmarin/processor/stream_space.h"

namespace velmarin {

namespace {

// The identity kernels divide by N - 1.
std::size_t checked_identity_size(std::size_t lut_size) {
  // Sizes 0 and 1 throw here, before any texture or kernel is made.
  if (lut_size < 2) throw std::invalid_argument("LUT size must be at least 2, got " + std::to_string(lut_size));
  return lut_size;
}

TextureDesc lut_desc(std::size_t width, std::size_t height, std::size_t depth, TextureDesc::Type type,
                     TextureDesc::PixelFormat pixel_format) {
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.depth = depth;
  desc.pixel_format = pixel_format;
  desc.type = type;
  desc.mem_flags = TextureDesc::read_write;
  return desc;
}

}  // namespace

std::size_t CLut::get_channels() const {
  const std::shared_ptr<TextureHolder>& texture = get_texture();
  return texture ? texture->get_channels() : 0;
}

// ---- inputs ----------------------------------------------------------------

CLutSquareInput::CLutSquareInput(CommandQueue command_queue) : TextureInput(command_queue, TextureDesc::rgba32float) {}

std::size_t CLutSquareInput::lut_size_of_width(std::size_t width) {
  // The cube root in single precision, rounded half away from zero.
  const float level = std::round(std::pow(static_cast<float>(width), 0.33333334f));
  const auto n = static_cast<std::size_t>(level);
  // The table size is the square of that level: width 512 means level 8 and size 64.
  return n * n;
}

std::size_t CLutSquareInput::get_lut_size() const {
  // Follows the held texture, which only a successful load exchanges.
  const std::shared_ptr<TextureHolder>& texture = get_texture();
  // Without a texture the size is 0.
  return texture ? lut_size_of_width(texture->get_width()) : 0;
}

CLutCubeInput::CLutCubeInput(CommandQueue command_queue) : TextureInput(command_queue, TextureDesc::rgba32float) {}

Error CLutCubeInput::load_from_lut(const float* data, std::size_t size) {
  // The size is recorded before the upload, whatever the upload's outcome.
  lut_size_ = size;
  // Always a 3-D texture, even of one texel (the placeholder of a stream
  // without a table): kernels take the cube as a 3-D image argument.
  return upload(data, size, size, size, TextureDesc::i3d);
}

Error CLutCubeInput::load_from_lut(const std::vector<float>& data, std::size_t size) {
  // Each entry takes four floats, so size 33 needs at least 143,748 floats. Shorter data records
  // the size but uploads nothing and returns a memory_object error.
  if (data.size() < size * size * size * 4) {
    lut_size_ = size;
    return Error(error_codes::memory_object, "LUT data is shorter than a cube of size " + std::to_string(size));
  }
  return load_from_lut(data.data(), size);
}

// ---- identities ------------------------------------------------------------

CLutIdentity::CLutIdentity(CommandQueue command_queue, const char* kernel_name, std::size_t lut_size,
                           bool wait_until_completed, const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path),
      lut_size_(checked_identity_size(lut_size)) {}

void CLutIdentity::fill(const TextureDesc& desc, std::uint32_t level) {
  // Each fill makes a new texture and replaces the one held before.
  texture_ = TextureHolder::Make(get_command_queue(), desc);
  execute([&](CommandEncoder& encoder) {
    encoder.set_arguments(0, texture_, math::float2{1.0f, 0.0f});
    // Only the 2-D identity's kernel takes the level, after the domain.
    if (level != 0) encoder.set(level, 2);
    return CommandEncoder::Size::From(texture_);
  });
}

CLut1DIdentity::CLut1DIdentity(CommandQueue command_queue, std::size_t lut_size, bool wait_until_completed,
                               const std::string& library_path)
    : CLutIdentity(command_queue, kernel_names::make_1d_lut, lut_size, wait_until_completed, library_path) {
  // A single row of lut_size texels.
  fill(lut_desc(lut_size, 1, 1, TextureDesc::i1d, TextureDesc::rgba32float));
}

CLut2DIdentity::CLut2DIdentity(CommandQueue command_queue, const Options& options, bool wait_until_completed,
                               const std::string& library_path)
    : CLutIdentity(command_queue, kernel_names::make_2d_lut, options.lut_size, wait_until_completed, library_path),
      level_(static_cast<std::uint32_t>(std::sqrt(static_cast<float>(options.lut_size)))) {
  // The level is floor(sqrt(size)): size 64 gives level 8 and a 512 x 512 texture, and size 33
  // gives level 5 and 125 x 125.
  const std::size_t side = std::size_t{level_} * level_ * level_;
  fill(lut_desc(side, side, 1, TextureDesc::i2d, options.pixel_format), level_);
}

CLut2DIdentity::CLut2DIdentity(CommandQueue command_queue, std::size_t lut_size, bool wait_until_completed,
                               const std::string& library_path)
    : CLut2DIdentity(command_queue, Options{lut_size, TextureDesc::rgba32float}, wait_until_completed, library_path) {}

CLut3DIdentity::CLut3DIdentity(CommandQueue command_queue, const Options& options, bool wait_until_completed,
                               const std::string& library_path)
    : CLutIdentity(command_queue, kernel_names::make_3d_lut, options.lut_size, wait_until_completed, library_path) {
  const std::size_t n = options.lut_size;
  // An n x n x n volume, such as 33 x 33 x 33 for size 33.
  fill(lut_desc(n, n, n, TextureDesc::i3d, options.pixel_format));
}

CLut3DIdentity::CLut3DIdentity(CommandQueue command_queue, std::size_t lut_size, bool wait_until_completed,
                               const std::string& library_path)
    : CLut3DIdentity(command_queue, Options{lut_size, TextureDesc::rgba32float}, wait_until_completed, library_path) {}

// ---- conversions -----------------------------------------------------------

CLutTransformFunction::CLutTransformFunction(CommandQueue command_queue, const std::string& kernel_name,
                                             const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& target, bool wait_until_completed,
                                             const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path) {
  // Each work item reads only the target texel it writes, so the target can
  // be bound for reading and writing at once.
  execute([&](CommandEncoder& encoder) {
    // From the source slot the order is target for reading, target for writing, then the source
    // table.
    encoder.set_arguments(CommandEncoder::kSourceArgument, target, target, source);
    return CommandEncoder::Size::From(target);
  });
}

CLutHaldTo3DTransform::CLutHaldTo3DTransform(CommandQueue command_queue, const std::shared_ptr<CLut>& source)
    : lut_size_(source->get_lut_size()) {
  const std::shared_ptr<TextureHolder>& hald = source->get_texture();
  if (!hald) throw std::invalid_argument("Hald LUT has no texture");
  std::vector<std::uint8_t> bytes;
  // The whole Hald image is copied to host memory and then uploaded again, unchanged, as a cube.
  const Error error = hald->get_bytes(bytes);
  if (error.is_error()) throw std::runtime_error("Hald LUT could not be read: " + error.message());
  // A Hald image of level L has L^3 x L^3 float texels, the N^3 entries of a cube of N = L^2.
  const std::size_t cube_bytes = lut_size_ * lut_size_ * lut_size_ * 4 * sizeof(float);
  // Any format other than RGBA float, or a byte count that differs at all, throws rather than
  // uploading a partial cube.
  if (hald->get_pixel_format() != TextureDesc::rgba32float || bytes.size() != cube_bytes)
    throw std::runtime_error("Hald LUT does not hold a float cube of size " + std::to_string(lut_size_));
  texture_ = TextureHolder::Make(
      command_queue, lut_desc(lut_size_, lut_size_, lut_size_, TextureDesc::i3d, TextureDesc::rgba32float),
      bytes.data());
}

const char* CLutTransform::kernel_name(Type source, Type target) {
  // Rows by source type (a Hald source is converted to a cube first), columns by target type.
  static constexpr const char* kKernels[3][3] = {
      {kernel_names::resample_1d_lut_to_1d_lut, kernel_names::convert_1d_lut_to_2d_lut,
       kernel_names::convert_1d_lut_to_3d_lut},
      {kernel_names::convert_2d_lut_to_1d_lut, kernel_names::resample_2d_lut_to_2d_lut,
       kernel_names::convert_2d_lut_to_3d_lut},
      {kernel_names::convert_3d_lut_to_1d_lut, kernel_names::convert_3d_lut_to_2d_lut,
       kernel_names::resample_3d_lut_to_3d_lut},
  };
  // Hald shares the 3-D row because it is converted to a cube before the kernel runs.
  const int row = source == hald ? lut3d : source;
  // The check runs before indexing, so an unknown type throws instead of reading outside the
  // table.
  if (row < lut1d || row > lut3d || target < lut1d || target > lut3d)
    throw std::invalid_argument("No LUT conversion from type " + std::to_string(source) + " to type " +
                                std::to_string(target));
  return kKernels[row][target];
}

namespace {

std::shared_ptr<CLut> make_identity(CommandQueue command_queue, CLut::Type type, std::size_t lut_size) {
  switch (type) {
    case CLut::lut1d: return std::make_shared<CLut1DIdentity>(command_queue, lut_size);
    case CLut::lut2d: return std::make_shared<CLut2DIdentity>(command_queue, lut_size);
    case CLut::lut3d: return std::make_shared<CLut3DIdentity>(command_queue, lut_size);
    case CLut::hald: break;
  }
  // The switch breaks only for hald; a value outside the enumeration also falls through to this
  // throw.
  throw std::invalid_argument("LUT target type " + std::to_string(type) + " cannot be made");
}

}  // namespace

CLutTransform::CLutTransform(CommandQueue command_queue, const std::shared_ptr<CLut>& source, Type type,
                             std::size_t lut_size, const StreamSpace* stream_space, std::int32_t option, bool,
                             const std::string& library_path)
    : stream_space_(stream_space ? std::make_shared<const StreamSpace>(*stream_space) : nullptr),
      option_(option),
      lut_size_(lut_size != 0 ? lut_size : source->get_lut_size()),
      type_(type) {
  // The kernel name is resolved first, so an unsupported pair throws before any texture is made.
  const char* kernel = kernel_name(source->get_lut_type(), type);
  if (!source->get_texture()) throw std::invalid_argument("LUT source has no texture");
  // The identity supplies the target's texture and size, and the conversion kernel then writes
  // into that texture.
  target_ = make_identity(command_queue, type, lut_size_);
  const std::shared_ptr<CLut> cube =
      source->get_lut_type() == hald ? std::make_shared<CLutHaldTo3DTransform>(command_queue, source) : source;
  // This is a temporary: its constructor runs the kernel with waiting set to true, and the result
  // stays in target_'s texture.
  CLutTransformFunction(command_queue, kernel, cube->get_texture(), target_->get_texture(), true, library_path);
}

}  // namespace velmarin
