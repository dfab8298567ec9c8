#include "velmarin/ofx/gpu_frame.h"

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "velmarin/common/format.h"
#include "velmarin/gpu/device_cache.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/rgba_transfer.h"
#include "velmarin/gpu/texture.h"
#include "velmarin/ofx/deliverable.h"
#include "velmarin/processor/film.h"

namespace velmarin::ofx {

namespace {

// The download's wait-until-completed argument: a host queue is the host's to
// wait for, and a read-back into host memory waits by itself.
constexpr bool kDownloadWait = false;

// Made at the first render that borrows a queue. A constructor that throws
// (a back end that cannot enumerate its devices) leaves it unmade, and the
// next such render tries again.
gpu_device_cache& render_device_cache() {
  static gpu_device_cache cache;
  return cache;
}

// Round-robin over the borrowable devices. Racing renders may pick the same
// device; each still gets a queue of its own from that device's pool.
std::atomic<std::uint32_t> next_render_device{0};

// A queue lent by the render device cache, given back when the frame ends,
// however it ends.
class BorrowedQueue {
 public:
  BorrowedQueue() = default;
  ~BorrowedQueue() {
    if (queue_ != nullptr) cache_->return_command_queue(queue_);
  }
  BorrowedQueue(const BorrowedQueue&) = delete;
  BorrowedQueue& operator=(const BorrowedQueue&) = delete;

  // Lends a queue of the next borrowable device; null when there is none or
  // the back end cannot give one.
  CommandQueue borrow() {
    try {
      gpu_device_cache& cache = render_device_cache();
      // The device list is fixed once the cache exists; asking it per frame
      // is a scan of a few records.
      const std::vector<DeviceHandle> devices = cache.get_device_list(borrowed_queue_device_types());
      if (devices.empty()) return nullptr;
      const std::uint32_t index = next_render_device.fetch_add(1) % static_cast<std::uint32_t>(devices.size());
      queue_ = cache.get_command_queue(cache.get_device_id(devices[index]));
      if (queue_ != nullptr) cache_ = &cache;
    } catch (const std::exception&) {
      // No queue is what the caller reports; the back end's own text would
      // only say why the devices could not be listed.
      queue_ = nullptr;
    }
    return queue_;
  }

 private:
  gpu_device_cache* cache_ = nullptr;
  CommandQueue queue_ = nullptr;
};

// The deliverable's API as the host enabled it for this call.
struct HostGpu {
  bool enabled = false;
  CommandQueue queue = nullptr;
};

HostGpu host_gpu_of(const OFX::RenderArguments& args, GpuApi api) {
  if (api == GpuApi::cuda) return {args.isEnabledCudaRender, args.isEnabledCudaRender ? args.pCudaStream : nullptr};
  return {args.isEnabledOpenCLRender, args.isEnabledOpenCLRender ? args.pOpenCLCmdQ : nullptr};
}

FrameOutcome out_of_memory(FrameOutcome::Kind kind, const texture::memory_exception& e) { return {kind, e.what()}; }

// Upload, frame processor, download, on one queue. `device_images`: the
// image data are device memory of the queue's API.
FrameOutcome render_on_queue(CommandQueue queue, bool device_images, const GpuFrame& frame) {
  using Kind = FrameOutcome::Kind;
  const bool half_float = frame.state.input.precision_half;

  std::shared_ptr<TextureHolder> source;
  std::shared_ptr<TextureHolder> destination;
  try {
    source = Rgba2Texture(queue, frame.source.data(), static_cast<std::size_t>(frame.source.width()),
                          static_cast<std::size_t>(frame.source.height()), device_images, half_float,
                          kernel_names::buffer_to_texture, kDefaultWaitUntilCompleted, "")
                 .get_texture();
    destination = TextureHolder::Make(queue, source->get_desc());
  } catch (const texture::memory_exception& e) {
    return out_of_memory(Kind::out_of_memory_in_transfer, e);
  } catch (const std::exception& e) {
    return FrameOutcome::failed(e.what());
  }

  // A failure of the frame processor still lets the source through, so a host
  // that shows the output anyway shows the picture rather than stale memory;
  // the frame is reported as failed all the same.
  std::optional<FrameOutcome> processing_failure;
  bool processed = false;
  std::vector<std::string> profile_warnings;
  if (frame.state.enabled) {
    try {
      auto film = std::make_shared<processor::Film>(queue, frame.state, false, nullptr, nullptr, nullptr, "",
                                                    kDefaultWaitUntilCompleted, "");
      film->set_source(source);
      film->set_destination(destination);
      film->process(false);
      processed = true;
      profile_warnings = film->get_base()->get_frame_warnings();
    } catch (const texture::memory_exception& e) {
      return out_of_memory(Kind::out_of_memory_in_processing, e);
    } catch (const std::exception& e) {
      processing_failure = FrameOutcome::failed(e.what());
    } catch (...) {
      processing_failure = FrameOutcome::failed("");
    }
  }

  try {
    RgbaFromTexture(queue, frame.output.data(), processed ? destination : source, device_images, half_float,
                    kernel_names::texture_to_buffer, kDownloadWait, "");
  } catch (const texture::memory_exception& e) {
    return processing_failure.value_or(out_of_memory(Kind::out_of_memory_in_transfer, e));
  } catch (const std::exception& e) {
    return processing_failure.value_or(FrameOutcome::failed(e.what()));
  }
  if (processing_failure) return *processing_failure;
  FrameOutcome rendered = FrameOutcome::rendered();
  rendered.profile_warnings = std::move(profile_warnings);
  return rendered;
}

}  // namespace

FrameOutcome process_frame_on_gpu(const GpuFrame& frame) {
  const Deliverable& deliverable = get_deliverable();
  const HostGpu host = host_gpu_of(frame.args, deliverable.api);
  if (host.enabled && host.queue == nullptr) {
    // The images are then the API's device memory, which no borrowed queue of
    // another context may read as host memory.
    return FrameOutcome::failed(format_plain("The host enabled %s rendering without giving its %s",
                                             deliverable.api_name,
                                             deliverable.api == GpuApi::cuda ? "CUDA stream" : "command queue"));
  }
  if (host.queue != nullptr) return render_on_queue(host.queue, true, frame);

  BorrowedQueue borrowed;
  const CommandQueue queue = borrowed.borrow();
  if (queue == nullptr) {
    return FrameOutcome::failed(format_plain("GPU processing mode should be enabled with %s", deliverable.api_name));
  }
  return render_on_queue(queue, false, frame);
}

}  // namespace velmarin::ofx
