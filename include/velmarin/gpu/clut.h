#pragma once
// Colour look-up tables held in GPU textures, ready to be sampled by kernels.
//
// Layouts (RGBA, alpha 1):
//   lut1d   N texels; texel i holds the curves of red, green and blue at i / (N - 1).
//   lut3d   N x N x N; red along x, green along y, blue along z; node k of an
//           axis stands for k / (N - 1). Kernels read it with the lattice
//           correction u' = (u (N - 1) + 0.5) / N, so an identity reproduces its input.
//   lut2d   the "square" image of level L: L^3 x L^3 texels in L x L tiles of
//           L^2 x L^2; the tile in tile-row j, tile-column i holds blue index
//           i + L j, red along x and green along y inside it. Its size is L^2.
//   hald    a Hald image whose texels in row order are a cube; only a
//           conversion source.
//
// Identities and conversions are complete when their constructor returns.
// Allocation failures throw texture::memory_exception, kernel failures
// std::runtime_error, and refused arguments std::invalid_argument. Each object
// works on its own queue; none is shared between threads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "velmarin/gpu/function.h"
#include "velmarin/gpu/texture_input.h"

namespace velmarin {

struct StreamSpace;

class CLut {
 public:
  enum Type : std::int32_t {
    lut1d = 0,
    lut2d = 1,
    lut3d = 2,
    hald = 3,
  };

  struct Options {
    std::size_t lut_size = 0;  // points per axis
    TextureDesc::PixelFormat pixel_format = TextureDesc::rgba32float;
  };

  virtual ~CLut() = default;

  virtual const std::shared_ptr<TextureHolder>& get_texture() const = 0;
  // Points per axis.
  virtual std::size_t get_lut_size() const = 0;
  virtual Type get_lut_type() const = 0;
  // The texture's channel count; 0 without a texture.
  virtual std::size_t get_channels() const;
};

// A square table loaded from an image (rgba32float). Its size follows the
// loaded texture's width W: n^2 for n = W^(1/3) rounded (512 -> 64, 729 -> 81);
// 0 before the first successful load. A failed load keeps the previous table.
class CLutSquareInput : public CLut, public TextureInput {
 public:
  explicit CLutSquareInput(CommandQueue command_queue);

  const std::shared_ptr<TextureHolder>& get_texture() const override { return TextureInput::get_texture(); }
  std::size_t get_lut_size() const override;
  Type get_lut_type() const override { return lut2d; }

  // The size of a square table `width` texels wide.
  static std::size_t lut_size_of_width(std::size_t width);
};

// A cube loaded from raw data: size^3 RGBA floats, red fastest, then green,
// then blue. The size given to a load is kept even when the upload fails.
class CLutCubeInput : public CLut, public TextureInput {
 public:
  explicit CLutCubeInput(CommandQueue command_queue);

  const std::shared_ptr<TextureHolder>& get_texture() const override { return TextureInput::get_texture(); }
  std::size_t get_lut_size() const override { return lut_size_; }
  Type get_lut_type() const override { return lut3d; }

  using TextureInput::load_from_lut;
  Error load_from_lut(const float* data, std::size_t size) override;
  // 603 when the vector holds fewer than size^3 entries.
  Error load_from_lut(const std::vector<float>& data, std::size_t size) override;

 private:
  std::size_t lut_size_ = 0;
};

// Identity tables, filled on the GPU by their constructor (with the caller's
// wait flag). Sizes below 2 are refused: the identities divide by N - 1.
class CLutIdentity : public Function, public CLut {
 public:
  const std::shared_ptr<TextureHolder>& get_texture() const override { return texture_; }
  std::size_t get_lut_size() const override { return lut_size_; }

 protected:
  CLutIdentity(CommandQueue command_queue, const char* kernel_name, std::size_t lut_size, bool wait_until_completed,
               const std::string& library_path);
  // Makes the texture and fills it: argument 0 the texture, 1 the compression
  // (1, 0), which leaves the values as they are, 2 `level` when it is not 0.
  void fill(const TextureDesc& desc, std::uint32_t level = 0);

 private:
  std::size_t lut_size_;
  std::shared_ptr<TextureHolder> texture_;
};

class CLut1DIdentity : public CLutIdentity {
 public:
  CLut1DIdentity(CommandQueue command_queue, std::size_t lut_size, bool wait_until_completed = false,
                 const std::string& library_path = "");
  Type get_lut_type() const override { return lut1d; }
};

// Values run from 0 to (L^2 - 1) / L^2 along each axis, not to 1.
class CLut2DIdentity : public CLutIdentity {
 public:
  CLut2DIdentity(CommandQueue command_queue, const Options& options, bool wait_until_completed = false,
                 const std::string& library_path = "");
  CLut2DIdentity(CommandQueue command_queue, std::size_t lut_size, bool wait_until_completed = false,
                 const std::string& library_path = "");
  Type get_lut_type() const override { return lut2d; }
  // L: the integer part of the square root of the size.
  std::uint32_t get_level() const { return level_; }

 private:
  std::uint32_t level_;
};

class CLut3DIdentity : public CLutIdentity {
 public:
  CLut3DIdentity(CommandQueue command_queue, const Options& options, bool wait_until_completed = false,
                 const std::string& library_path = "");
  CLut3DIdentity(CommandQueue command_queue, std::size_t lut_size, bool wait_until_completed = false,
                 const std::string& library_path = "");
  Type get_lut_type() const override { return lut3d; }
};

// Runs one conversion kernel once, in its constructor: argument 0 the target
// (read as the identity it holds), 1 the target again (written in place), 2
// the source; one work item per target texel.
class CLutTransformFunction : public Function {
 public:
  CLutTransformFunction(CommandQueue command_queue, const std::string& kernel_name,
                        const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& target,
                        bool wait_until_completed = false, const std::string& library_path = "");
};

// A Hald source re-laid as a size^3 rgba32float cube: its texels in row order
// are the cube's entries, red fastest. Throws std::runtime_error when the
// source cannot be read back or does not hold size^3 float texels.
class CLutHaldTo3DTransform : public CLut {
 public:
  CLutHaldTo3DTransform(CommandQueue command_queue, const std::shared_ptr<CLut>& source);

  const std::shared_ptr<TextureHolder>& get_texture() const override { return texture_; }
  std::size_t get_lut_size() const override { return lut_size_; }
  Type get_lut_type() const override { return lut3d; }

 private:
  std::size_t lut_size_;
  std::shared_ptr<TextureHolder> texture_;
};

// `source` converted into a table of `type` and `lut_size` points (0: the
// source's size). The conversion rewrites an identity of the target in place,
// which becomes this table; it always waits for completion. The stream record
// (copied: the table may outlive the caller's record) and the option value are
// the caller's settings, kept as given. Throws
// std::invalid_argument for a hald target, a source without a texture or a
// target size below 2.
class CLutTransform : public CLut {
 public:
  CLutTransform(CommandQueue command_queue, const std::shared_ptr<CLut>& source, Type type, std::size_t lut_size = 0,
                const StreamSpace* stream_space = nullptr, std::int32_t option = 0, bool wait_until_completed = false,
                const std::string& library_path = "");

  const std::shared_ptr<TextureHolder>& get_texture() const override { return target_->get_texture(); }
  std::size_t get_lut_size() const override { return lut_size_; }
  Type get_lut_type() const override { return type_; }

  const StreamSpace* get_stream_space() const { return stream_space_.get(); }
  std::int32_t get_option() const { return option_; }

  // The conversion kernel from a source type to a target type.
  static const char* kernel_name(Type source, Type target);

 private:
  std::shared_ptr<const StreamSpace> stream_space_;
  std::int32_t option_;
  std::shared_ptr<CLut> target_;
  std::size_t lut_size_;
  Type type_;
};

}  // namespace velmarin
