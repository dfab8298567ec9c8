#pragma once
// Single-channel float planes of a texture, and the kernels that split a
// texture into them and join them back.
//
//   ChannelsInput split(queue, source, transform, scales, enabled);
//   split.process();                                    // planes made on the first run
//   ChannelsOutput join(queue, destination, split.get_channels(), transform);
//   join.process();                                     // other channels keep their texels
//
// A plane of channel c is floor(width x scale[c].x) by floor(height x
// scale[c].y) elements, at least 1 x 1; a channel that is not enabled, or whose
// scale is not above 0, has none. Split and join map corner to corner and are
// each other's inverse; equal sizes copy element for element. Down-sampled
// planes are read back bicubically (cubic B-spline, axes clamped at the rim).
//
// The transform is applied per enabled channel on the way in and, by the
// joiner, with its own direction on the way out (the caller reverses it):
//   log-linear  forward 2^(v slope - offset), inverse (log2 v + offset) / slope
//   pow-linear  forward v^slope,             inverse v^(1/slope)
// A slope of 0 is the identity for both; logarithms of v <= 0 read the smallest
// normal float; forward exponents are capped at 126.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "velmarin/gpu/function.h"
#include "velmarin/math/vectors.h"

namespace velmarin {

class MemoryHolder;

// The kernels' VLMR_TransformType and VLMR_TransformDirection.
enum ChannelsTransformType : std::int32_t { log_linear = 0, pow_linear = 1 };
enum ChannelsTransformDirection : std::int32_t { transform_forward = 0, transform_inverse = 1, transform_none = 2 };

struct ChannelsTransform {
  std::int32_t type = log_linear;
  std::array<float, 4> slope{0.0f, 0.0f, 0.0f, 0.0f};
  std::array<float, 4> offset{1.0f, 1.0f, 1.0f, 1.0f};  // log-linear only
  std::array<std::int32_t, 4> enabled{0, 0, 0, 0};      // non-zero: the channel is transformed
  std::int32_t direction = transform_none;
  bool apply_on_input = true;   // the splitter reads `enabled` only when set
  bool apply_on_output = true;  // the joiner likewise

  // The same transform undoing itself: Forward and Inverse swap, anything else is None.
  ChannelsTransform reversed() const;
};

struct ChannelsDesc {
  std::size_t width = 0;
  std::size_t height = 0;
  // Per channel, the fraction of width and height its plane has.
  std::array<math::float2, 4> scale{math::float2{1.0f, 1.0f}, math::float2{1.0f, 1.0f},
                                    math::float2{1.0f, 1.0f}, math::float2{1.0f, 1.0f}};
};

// Up to four planes, one per channel, in linear device buffers of floats
// (element (x, y) at y x width + x). Contents are undefined until written.
class ChannelsHolder : public std::enable_shared_from_this<ChannelsHolder> {
 public:
  // Throws std::runtime_error when a buffer cannot be made.
  static std::shared_ptr<ChannelsHolder> Make(CommandQueue command_queue, const ChannelsDesc& desc,
                                              const std::array<bool, 4>& enabled);

  // Every indexed accessor throws std::out_of_range for an index of 4 or more.
  std::size_t get_width(std::size_t index) const;
  std::size_t get_height(std::size_t index) const;
  math::float2 get_scale(std::size_t index) const;
  const ChannelsDesc& get_desc() const { return desc_; }
  // Null when the channel has no plane.
  std::shared_ptr<MemoryHolder>& get_channel(std::size_t index);
  const std::shared_ptr<MemoryHolder>& get_channel(std::size_t index) const;
  static constexpr std::size_t size() { return 4; }
  const std::array<bool, 4>& get_enabled() const { return enabled_; }

 private:
  ChannelsHolder() = default;

  ChannelsDesc desc_;
  std::array<bool, 4> enabled_{};
  std::array<std::size_t, 4> widths_{};
  std::array<std::size_t, 4> heights_{};
  std::array<std::shared_ptr<MemoryHolder>, 4> planes_;
};

// Splits its source into planes, all in one launch ("image_to_channels");
// has no destination.
class ChannelsInput : public Kernel {
 public:
  ChannelsInput(CommandQueue command_queue, std::shared_ptr<TextureHolder> source, const ChannelsTransform& transform,
                const std::array<math::float2, 4>& scale, const std::array<bool, 4>& enabled,
                bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  // Makes the planes on the first run (and after a change of source size),
  // then fills every plane from the source. Nothing without a source.
  void process() override;
  using Kernel::process;

  // Keeps the planes when the new source has their width and height.
  void set_source(const std::shared_ptr<TextureHolder>& source) override;
  // Ignored: the planes are the output.
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

  // Null before the first run.
  std::shared_ptr<ChannelsHolder>& get_channels() { return channels_; }

  void set_transform(const ChannelsTransform& transform) { transform_ = transform; }
  const ChannelsTransform& get_transform() const { return transform_; }

 private:
  ChannelsDesc desc_;
  std::array<bool, 4> enabled_;
  std::shared_ptr<ChannelsHolder> channels_;
  ChannelsTransform transform_;
};

// Writes planes into the channels of its destination, all in one launch
// ("channels_to_image"); the destination's other channels keep their texels,
// or take those of the base texture when one is set.
class ChannelsOutput : public Kernel {
 public:
  ChannelsOutput(CommandQueue command_queue, std::shared_ptr<TextureHolder> destination,
                 std::shared_ptr<ChannelsHolder> channels, const ChannelsTransform& transform,
                 bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  // Nothing without a destination or planes.
  void process() override;
  using Kernel::process;

  // Ignored: the joiner reads the destination's own texels.
  void set_source(const std::shared_ptr<TextureHolder>& source) override;

  void set_transform(const ChannelsTransform& transform) { transform_ = transform; }
  void set_channels(std::shared_ptr<ChannelsHolder> channels) { channels_ = std::move(channels); }
  const ChannelsTransform& get_transform() const { return transform_; }
  // A texture of the destination's size whose texels the channels without a
  // plane take, in place of the destination's own: a filter from a source
  // then needs no copy of it in the destination first. Null: the destination.
  void set_base(std::shared_ptr<TextureHolder> base) { base_ = std::move(base); }
  // Channels (without planes) that take the base's texel made finite, as a
  // full-size plane through an identity filter would give it back.
  void set_finite_copies(const std::array<bool, 4>& channels) { finite_copies_ = channels; }

 private:
  std::shared_ptr<ChannelsHolder> channels_;
  std::shared_ptr<TextureHolder> base_;
  std::array<bool, 4> finite_copies_{};
  ChannelsTransform transform_;
};

}  // namespace velmarin
