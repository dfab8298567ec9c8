/*
 * Runs separable neighbourhood filters as a pass along x and then a pass along y, repeated
 * iterations times. Each iteration after the first reads the destination written by the one
 * before, and zero iterations copy. With line functions and a source the size of the destination,
 * three functions share two cached buffers. Otherwise the kernel's own function runs twice per
 * iteration through an rgba16float intermediate. SaturationAverage converts each iteration's input
 * to CIELAB first, then takes a weighted mean.
 */
#include "velmarin/gpu/morphology.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/memory.h"
#include "velmarin/gpu/pass_kernel.h"

namespace velmarin {

// This constructor leaves the three line functions null, so process always takes the
// intermediate-texture path.
MorphKernel::MorphKernel(CommandQueue command_queue, const std::string& kernel_name,
                         std::shared_ptr<TextureHolder> source, std::shared_ptr<TextureHolder> destination,
                         std::size_t size, std::size_t iterations, bool wait_until_completed,
                         const std::string& library_path)
    : Kernel(command_queue, kernel_name, std::move(source), std::move(destination), wait_until_completed,
             library_path),
      size_(size),
      iterations_(iterations) {}

MorphKernel::MorphKernel(CommandQueue command_queue, const std::string& kernel_name, LinePasses line_passes,
                         std::shared_ptr<TextureHolder> source, std::shared_ptr<TextureHolder> destination,
                         std::size_t size, std::size_t iterations, bool wait_until_completed,
                         const std::string& library_path)
    : MorphKernel(command_queue, kernel_name, std::move(source), std::move(destination), size, iterations,
                  wait_until_completed, library_path) {
  // All three line functions share this kernel's queue, wait flag and library.
  const auto function = [&](const char* name) {
    return std::make_shared<Function>(command_queue, name, wait_until_completed, library_path);
  };
  to_lines_ = function(kernel_names::texture_to_lines);
  first_lines_ = function(line_passes.first);
  second_lines_ = function(line_passes.second);
}

std::int32_t MorphKernel::reach(const TextureHolder& source) const {
  // The kernels count taps in an int: -reach .. reach and the places of the
  // taps must not overflow (no texture comes near this).
  constexpr std::size_t kMaxReach = std::numeric_limits<std::int32_t>::max() / 4;
  // For example, size 50 on a 1920x1080 texture gives 50, and size 5000 gives 1920; size 0 gives
  // 0.
  return static_cast<std::int32_t>(std::min({size_, std::max(source.get_width(), source.get_height()), kMaxReach}));
}

void MorphKernel::process() {
  const std::shared_ptr<TextureHolder> source = get_source();
  const std::shared_ptr<TextureHolder> destination = get_destination();
  // The destination is checked first, so a missing destination throws even when there is no
  // source.
  if (!destination) throw std::invalid_argument("a line filter needs a destination");
  if (!source) return;
  const CommandQueue queue = get_command_queue();
  if (iterations_ == 0) {
    // Zero iterations copy the source, or do nothing when it is the destination.
    if (source != destination) PassKernel(queue, source, destination, get_wait_completed(), get_library_path()).process();
    return;
  }
  // The buffer path needs the line functions and matching sizes; anything else falls through to
  // the texture path.
  if (to_lines_ && source->get_width() == destination->get_width() &&
      source->get_height() == destination->get_height()) {
    const std::size_t width = destination->get_width();
    const std::size_t height = destination->get_height();
    // Kept for the next run of the same size.
    const std::size_t length = width * height * 4 * sizeof(float);
    const std::shared_ptr<MemoryHolder>& texels = texels_.get(queue, length);
    const std::shared_ptr<MemoryHolder>& across = across_.get(queue, length);
    const CommandEncoder::Size size{width, height, 1};
    const bool wait = get_wait_completed();
    // The kernel's current wait flag is copied to the line functions on every run.
    for (const auto& function : {to_lines_, first_lines_, second_lines_}) function->set_wait_completed(wait);
    // Taken once from the source; since the sizes match, it holds for the destination too.
    const std::int32_t radius = reach(*source);
    std::shared_ptr<TextureHolder> input = source;
    // Each run converts the input into texels, passes along x into across, and passes along y into
    // the destination.
    for (std::size_t i = 0; i < iterations_; ++i) {
      to_lines_->execute([&](CommandEncoder& encoder) {
        encoder.set_arguments(CommandEncoder::kSourceArgument, input, texels);
        return size;
      });
      first_lines_->execute([&](CommandEncoder& encoder) {
        // Only the first pass gets the line width and height; both passes get the radius and their
        // step.
        encoder.set_arguments(CommandEncoder::kSourceArgument, texels, across, static_cast<std::int32_t>(width),
                              static_cast<std::int32_t>(height), radius, math::int2{{1, 0}});
        return size;
      });
      second_lines_->execute([&](CommandEncoder& encoder) {
        encoder.set_arguments(CommandEncoder::kSourceArgument, across, destination, radius, math::int2{{0, 1}});
        return size;
      });
      input = destination;
    }
    return;
  }
  // The intermediate has the destination's shape but rgba16float texels, and it is made anew on
  // every call.
  TextureDesc desc = destination->get_desc();
  desc.pixel_format = TextureDesc::rgba16float;
  desc.mem_flags = TextureDesc::intermediate;
  desc.label = "line filter pass";
  const std::shared_ptr<TextureHolder> across = TextureHolder::Make(queue, desc);

  const auto pass = [&](const std::shared_ptr<TextureHolder>& from, const std::shared_ptr<TextureHolder>& to,
                        math::int2 step) {
    execute([&](CommandEncoder& encoder) {
      // The reach comes from each pass's input: the source or destination first, then across,
      // which has the destination's size.
      encoder.set_arguments(CommandEncoder::kSourceArgument, from, to, reach(*from), step);
      return CommandEncoder::Size::From(to);
    });
  };
  std::shared_ptr<TextureHolder> input = source;
  for (std::size_t i = 0; i < iterations_; ++i) {
    pass(input, across, math::int2{{1, 0}});
    pass(across, destination, math::int2{{0, 1}});
    input = destination;
  }
}

DilateKernel::DilateKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                           std::shared_ptr<TextureHolder> destination, std::size_t size, std::size_t iterations,
                           bool wait_until_completed, const std::string& library_path)
    : MorphKernel(command_queue, kernel_names::dilate,
                  {kernel_names::dilate_lines, kernel_names::dilate_lines_to_texture}, std::move(source),
                  std::move(destination), size, iterations, wait_until_completed, library_path) {}

ErodeKernel::ErodeKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                         std::shared_ptr<TextureHolder> destination, std::size_t size, std::size_t iterations,
                         bool wait_until_completed, const std::string& library_path)
    : MorphKernel(command_queue, kernel_names::erode, {kernel_names::erode_lines, kernel_names::erode_lines_to_texture},
                  std::move(source), std::move(destination), size, iterations, wait_until_completed,
                  library_path) {}

SaturationAverage::SaturationAverage(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                                     std::shared_ptr<TextureHolder> destination, std::size_t size,
                                     std::size_t iterations, bool wait_until_completed,
                                     const std::string& library_path)
    : MorphKernel(command_queue, kernel_names::saturation_average, std::move(source), std::move(destination), size,
                  iterations, wait_until_completed, library_path) {}

// The line kernel of MorphKernel reads CIELAB here: every texel is converted
// once, instead of once per tap of each line through it.
void SaturationAverage::process() {
  const std::shared_ptr<TextureHolder> source = get_source();
  const std::shared_ptr<TextureHolder> destination = get_destination();
  if (!destination) throw std::invalid_argument("a line filter needs a destination");
  if (!source) return;
  const CommandQueue queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();
  if (get_iterations() == 0) {
    if (source != destination) PassKernel(queue, source, destination, wait, library).process();
    return;
  }
  const auto lab_texture = [&](const TextureDesc& shape, const char* label) {
    TextureDesc desc = shape;
    desc.pixel_format = TextureDesc::rgba32float;
    desc.mem_flags = TextureDesc::intermediate;
    desc.label = label;
    return TextureHolder::Make(queue, desc);
  };
  // The last pass writes RGB; the one before writes CIELAB again.
  const auto pass = [&](const std::shared_ptr<TextureHolder>& from, const std::shared_ptr<TextureHolder>& to,
                        math::int2 step, std::int32_t to_rgb) {
    // The mean is over all 2 x size + 1 taps, the kernel counting those past
    // its reach as copies of the line's ends. 2 x size + 1 overflows a size_t
    // for the largest sizes; as a double it cannot, and its rounding lies far
    // below the float the kernel takes. size - reach is exact.
    const std::int32_t taps_each_way = reach(*from);
    const double count = 2.0 * static_cast<double>(get_size()) + 1.0;
    const float tap_weight = static_cast<float>(1.0 / count);
    const float beyond_weight =
        static_cast<float>(static_cast<double>(get_size() - static_cast<std::size_t>(taps_each_way)) / count);
    execute([&](CommandEncoder& encoder) {
      encoder.set_arguments(CommandEncoder::kSourceArgument, from, to, taps_each_way, step, tap_weight,
                            beyond_weight, to_rgb);
      return CommandEncoder::Size::From(to);
    });
  };
  // Made once per call at the destination's shape, in rgba32float.
  const std::shared_ptr<TextureHolder> across = lab_texture(destination->get_desc(), "line filter pass");
  std::shared_ptr<TextureHolder> input = source;
  std::shared_ptr<TextureHolder> lab;
  for (std::size_t i = 0; i < get_iterations(); ++i) {
    // The source's size at first, the destination's for further iterations.
    if (!lab || lab->get_desc().width != input->get_desc().width ||
        lab->get_desc().height != input->get_desc().height) {
      lab = lab_texture(input->get_desc(), "line filter CIELAB");
    }
    // A plain Kernel binds input at index 0 and lab at index 1, and it dispatches over lab's size.
    Kernel(queue, kernel_names::rgb_to_lab, input, lab, wait, library).process();
    // to_rgb 0 keeps the horizontal result in CIELAB, and 1 makes the vertical pass write RGB into
    // the destination.
    pass(lab, across, math::int2{{1, 0}}, 0);
    pass(across, destination, math::int2{{0, 1}}, 1);
    input = destination;
  }
}

}  // namespace velmarin
