#pragma once
// CAReductionKernel: reduction of colour fringes (chromatic aberration) along
// high-contrast edges, reading `input.ca_reduction`. The masks are made on a
// copy reduced to at most `basic_size` lines; only the last pass runs at full
// size, and it leaves texels off the fringe path as they came.
//
//   CAReductionKernel fringes(queue, state, source, destination);
//   fringes.process();
//
// Every run makes its working textures for the current source and binds them
// afresh; between runs the stage holds none. Launch and allocation failures
// propagate.

#include <cstddef>
#include <memory>
#include <string>

#include "velmarin/kernels/state_kernel.h"

namespace velmarin {

class CAReductionKernel : public StateKernel {
 public:
  struct Size {
    std::size_t width = 0;
    std::size_t height = 0;
    bool operator==(const Size&) const = default;
  };

  CAReductionKernel(CommandQueue command_queue, const State& state, std::shared_ptr<TextureHolder> source = nullptr,
                    std::shared_ptr<TextureHolder> destination = nullptr,
                    bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  // Reduce, blur, edges, fringe path, widen, average, then the full-size pass,
  // which reads the fringe path only within the reach of the path.
  // Throws std::invalid_argument without a source or a destination.
  void process() override;
  using Kernel::process;

  // Binds 2 the fringe path, 3 the averaged reduced copy, 4 the path's reach
  // (the fringe path dilated once more), during process().
  void setup(CommandEncoder& encoder) override;

  // The reduced copy's size for a source: scaled by basic_size / height when
  // that is below 1, each side at least 1; a basic_size of 0 or below (or
  // NaN) reduces nothing.
  static Size reduced_size(std::size_t width, std::size_t height, float basic_size);

 private:
  std::shared_ptr<TextureHolder> ca_path_;
  std::shared_ptr<TextureHolder> reduced_;
  std::shared_ptr<TextureHolder> path_reach_;
};

}  // namespace velmarin
