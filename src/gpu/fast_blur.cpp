/*
 * Blurs a texture with two separable passes that use paired taps, each pair read by one sample at
 * a fractional offset. set_radius turns a radius into a tap list, folds it into those sample
 * weights and offsets and uploads them, with a power-of-two scale for radii too large to run
 * directly. process optionally shrinks the source by that scale, then runs texture-to-lines, the
 * row pass, the lines re-blend and the column pass into a texture, and enlarges the result back to
 * the destination. set_radius must run before process, which both constructors ensure.
 */
#include "velmarin/gpu/fast_blur.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "velmarin/gpu/convolution.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/memory.h"
#include "velmarin/gpu/pass_kernel.h"
#include "velmarin/gpu/resample_kernel.h"

namespace velmarin {

namespace {

// The symmetric tap list of a working radius x (odd count, centre at count / 2).
std::vector<float> tap_weights(float x, std::int32_t mode) {
  // x = 0 gives [0, 1, 0]. Other lists have length 4k - 1, or come from a B-spline of odd reach,
  // so their length is 3 mod 4 and the folded half list in set_radius pairs up. In mode 0, x = 2
  // gives n = 7 and a Gaussian with sigma 4/3. Mode 1 uses a Gaussian with sigma 2x for n ≤ 8 and
  // a B-spline of radius n above that.
  std::vector<float> a;
  if (x == 0.0f) return {0.0f, 1.0f, 0.0f};
  const int n = static_cast<int>(std::ceil(x)) * 4 - 1;
  if (mode == 1) {
    if (n > 8) {
      make_bspline_weights(static_cast<float>(n), a);
    } else {
      make_gaussian_weights(a, static_cast<int>(std::ceil(3.0f * x)) * 4 - 1, 2.0f * x);
    }
  } else {
    make_gaussian_weights(a, n, 2.0f * x / 3.0f);
  }
  return a;
}

std::shared_ptr<MemoryHolder> upload(CommandQueue queue, const std::vector<float>& values) {
  return MemoryHolder::Make(queue, values.data(), values.size() * sizeof(float), TextureDesc::read_write);
}

bool same_size(const std::shared_ptr<TextureHolder>& a, const std::shared_ptr<TextureHolder>& b) {
  return a->get_width() == b->get_width() && a->get_height() == b->get_height();
}

}  // namespace

FastBlur::FastBlur(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                   std::shared_ptr<TextureHolder> destination, float radius, std::int32_t mode,
                   bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kernel_names::convolve2_lines_to_texture, std::move(source), std::move(destination),
             wait_until_completed, library_path),
      mode_(mode == 1 ? 1 : 0),
      to_lines_(std::make_shared<Function>(command_queue, kernel_names::texture_to_blur_lines, wait_until_completed,
                                           library_path)),
      first_pass_(std::make_shared<Function>(command_queue, kernel_names::convolve2_lines, wait_until_completed,
                                             library_path)),
      between_(std::make_shared<Function>(command_queue, kernel_names::lines_to_blur_lines, wait_until_completed,
                                          library_path)) {
  set_radius(radius);
}

FastBlur::FastBlur(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                   std::shared_ptr<TextureHolder> destination, float radius, bool wait_until_completed,
                   const std::string& library_path)
    : FastBlur(command_queue, std::move(source), std::move(destination), radius, 0, wait_until_completed,
               library_path) {}

void FastBlur::set_radius(float radius) {
  // An infinite radius would never leave the halving loop; like NaN it copies.
  radius = std::isfinite(radius) ? sanitized_radius(radius) : 0.0f;
  radius_.fill(radius);
  options_.scale = 1.0f;
  // Example: radius 40 gives x ≈ 28.3, which is then halved until it is at most kMaxRadius,
  // doubling scale each time.
  float x = radius / std::sqrt(2.0f);
  while (x > kMaxRadius) {
    options_.scale *= 2.0f;
    x /= 2.0f;
  }
  const std::vector<float> a = tap_weights(x, mode_);
  // Half list from the centre outwards; the centre is read on both sides, so it
  // counts half on each.
  const std::size_t h = a.size() / 2;
  std::vector<float> b{a[h] * 0.5f};
  for (std::size_t k = h; k-- > 0;) b.push_back(a[k]);

  // Each pair (b[2j], b[2j+1]) becomes one sample at offset 2j plus the second tap's share; b =
  // [0.5, 0.3] gives weight 0.8 at offset 0.375. A trailing odd tap would be dropped, which the
  // 3-mod-4 lengths from tap_weights avoid.
  const std::size_t samples = b.size() / 2;
  std::vector<float> weights(samples);
  std::vector<float> offsets(samples);
  for (std::size_t j = 0; j < samples; ++j) {
    weights[j] = b[2 * j] + b[2 * j + 1];
    // A pair of zero weights reads nothing; its offset only has to be defined.
    offsets[j] = static_cast<float>(2 * j) + (weights[j] > 0.0f ? b[2 * j + 1] / weights[j] : 0.0f);
  }
  // Weights and offsets are uploaded again on each set_radius; process reads only options_.
  options_.weights = upload(get_command_queue(), weights);
  options_.offsets = upload(get_command_queue(), offsets);
  options_.samples = static_cast<int>(samples);
}

void FastBlur::process() {
  const std::shared_ptr<TextureHolder> source = get_source();
  const std::shared_ptr<TextureHolder> destination = get_destination();
  if (!destination) throw std::invalid_argument("FastBlur needs a destination");
  if (!source) return;
  const CommandQueue queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();
  // radius_ holds the same value in all four slots, so this is a zero radius and the result is a
  // plain copy.
  if (std::all_of(radius_.begin(), radius_.end(), [](float r) { return r == 0.0f; })) {
    PassKernel(queue, source, destination, wait, library).process();
    return;
  }

  TextureDesc desc = destination->get_desc();
  // The working size is the destination's divided by scale, at least 1; 1000 px at scale 4 gives
  // 250.
  desc.width = std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<float>(desc.width) / options_.scale));
  desc.height = std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<float>(desc.height) / options_.scale));
  desc.pixel_format = TextureDesc::rgba16float;
  desc.mem_flags = TextureDesc::intermediate;

  std::shared_ptr<TextureHolder> input = source;
  std::shared_ptr<TextureHolder> output = destination;
  // scale is 1 or a power of two, so above 2 means a reduction by 4 or more, which is resampled
  // bilinearly; at exactly 2, PassKernel writes the reduced texture.
  if (options_.scale > 1.0f) {
    desc.label = "FastBlur reduced";
    const std::shared_ptr<TextureHolder> reduced = TextureHolder::Make(queue, desc);
    if (options_.scale > 2.0f) {
      ResampleKernel(queue, source, reduced, ResampleKernel::bilinear, wait, library).process();
    } else {
      PassKernel(queue, source, reduced, wait, library).process();
    }
    input = reduced;
    // The reduced texture is both input and output; the last pass overwrites it after its texels
    // have been read into the line buffers.
    output = reduced;
  } else if (!same_size(source, destination)) {
    // The passes read and write texel for texel.
    throw std::invalid_argument("FastBlur at full size needs a source and destination of one size");
  }

  // The passes run on lines of float4, each blended across its pass as its
  // samples need: the input's texels, then the first pass's results as a
  // 16-bit texture would hold them.
  const std::size_t width = desc.width;
  const std::size_t height = desc.height;
  const auto lines = [&] {
    return MemoryHolder::Make(queue, nullptr, width * height * 4 * sizeof(float), TextureDesc::intermediate);
  };
  const std::shared_ptr<MemoryHolder> texels = lines();
  const std::shared_ptr<MemoryHolder> across = lines();
  const CommandEncoder::Size size{width, height, 1};
  const math::float2 rows{1.0f, 0.0f};
  const math::float2 columns{0.0f, 1.0f};
  for (const auto& function : {to_lines_, first_pass_, between_}) function->set_wait_completed(wait);
  // Order matters: texture → texels, row pass texels → across, re-blend across → texels for
  // columns, then column pass texels → output. Each stage reads the previous stage's buffer.
  to_lines_->execute([&](CommandEncoder& encoder) {
    encoder.set_arguments(CommandEncoder::kSourceArgument, input, texels, rows);
    return size;
  });
  first_pass_->execute([&](CommandEncoder& encoder) {
    encoder.set_arguments(CommandEncoder::kSourceArgument, texels, across, static_cast<std::int32_t>(width),
                          static_cast<std::int32_t>(height), options_.weights, options_.offsets,
                          static_cast<std::int32_t>(options_.samples), rows);
    return size;
  });
  between_->execute([&](CommandEncoder& encoder) {
    encoder.set_arguments(CommandEncoder::kSourceArgument, across, texels, static_cast<std::int32_t>(width),
                          static_cast<std::int32_t>(height), columns);
    return size;
  });
  execute([&](CommandEncoder& encoder) {
    encoder.set_arguments(CommandEncoder::kSourceArgument, texels, output, options_.weights, options_.offsets,
                          static_cast<std::int32_t>(options_.samples), columns);
    return CommandEncoder::Size::From(output);
  });
  // Bilinear enlargement back to the destination's size.
  if (options_.scale > 1.0f) ResampleKernel(queue, output, destination, ResampleKernel::bilinear, wait, library).process();
}

}  // namespace velmarin
