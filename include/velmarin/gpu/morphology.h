#pragma once
// Line filters over a square neighbourhood, run as a horizontal and a vertical
// pass of 2 x size + 1 texels, `iterations` times:
//
//   DilateKernel grow(queue, source, destination, 3, 1);   // 7 x 7 maximum
//   grow.process();                                        // source may be the destination
//
// DilateKernel takes the per-channel maximum starting from 0 (so nothing comes
// out below 0), ErodeKernel the minimum starting from 1 (nothing above 1), and
// SaturationAverage the mean CIELAB a and b of the line's 2 x size + 1 taps
// (clamped to the edges) under the centre's lightness and alpha; a texel reads
// at most its line's texels, whatever the size. The working texture (buffer
// lines for dilation and erosion at one size) holds 16-bit floats;
// SaturationAverage converts each texel to CIELAB once before its passes and
// keeps those texels in 32-bit float (L* spans 100, beyond what 16 bits
// resolve). With 0 iterations the destination takes the source.

#include <cstddef>
#include <memory>
#include <string>

#include "velmarin/gpu/function.h"
#include "velmarin/gpu/working_memory.h"

namespace velmarin {

class MemoryHolder;

class MorphKernel : public Kernel {
 public:
  MorphKernel(CommandQueue command_queue, const std::string& kernel_name, std::shared_ptr<TextureHolder> source,
              std::shared_ptr<TextureHolder> destination, std::size_t size, std::size_t iterations,
              bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  // Throws std::invalid_argument without a destination; nothing without a source.
  void process() override;
  using Kernel::process;

 protected:
  // The same passes on buffer lines, run when source and destination have one
  // size: the first into lines held as 16-bit floats, the second into the
  // destination.
  struct LinePasses {
    const char* first;
    const char* second;
  };
  MorphKernel(CommandQueue command_queue, const std::string& kernel_name, LinePasses line_passes,
              std::shared_ptr<TextureHolder> source, std::shared_ptr<TextureHolder> destination, std::size_t size,
              std::size_t iterations, bool wait_until_completed, const std::string& library_path);

  std::size_t get_size() const { return size_; }
  // The taps each way a run over `source` reads: at most the source's longer
  // side. Further taps would only read the clamped edge texels again, so a
  // wild size costs no more than a line across the frame; the saturation
  // average counts them for its mean.
  std::int32_t reach(const TextureHolder& source) const;
  std::size_t get_iterations() const { return iterations_; }

 private:
  std::size_t size_;
  std::size_t iterations_;
  // Empty without line passes.
  std::shared_ptr<Function> to_lines_;
  std::shared_ptr<Function> first_lines_;
  std::shared_ptr<Function> second_lines_;
  WorkingBuffer texels_;
  WorkingBuffer across_;
};

class DilateKernel : public MorphKernel {
 public:
  DilateKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
               std::shared_ptr<TextureHolder> destination, std::size_t size, std::size_t iterations,
               bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");
};

class ErodeKernel : public MorphKernel {
 public:
  ErodeKernel(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
              std::shared_ptr<TextureHolder> destination, std::size_t size, std::size_t iterations,
              bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");
};

class SaturationAverage : public MorphKernel {
 public:
  SaturationAverage(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
                    std::shared_ptr<TextureHolder> destination, std::size_t size, std::size_t iterations,
                    bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");

  void process() override;
  using Kernel::process;
};

}  // namespace velmarin
