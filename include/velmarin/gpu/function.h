#pragma once
// The backend-neutral GPU object model.
//
//   Command   works on one command queue; knows the device limits behind it and
//             whether its launches wait for completion.
//   Function  a Command that names one kernel of the kernel library and
//             launches it with Function::execute(binder).
//   Kernel    a Function with a source and a destination texture; the base of
//             every image kernel. process() binds the source at index 0, the
//             destination at 1 (or 0 without a source), then setup() binds the
//             kernel's own arguments from index 2.
//
// Everything that touches the GPU API lives behind the back end's impl::
// objects (velmarin/gpu/backend.h). These classes hold no lock: an object is
// used by one thread at a time; objects on different queues may launch at once.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "velmarin/gpu/encoder.h"
#include "velmarin/gpu/gpu_types.h"
#include "velmarin/gpu/texture.h"
#include "velmarin/gpu/texture_desc.h"

namespace velmarin {

namespace impl {
class Command;
class Function;
struct Kernel;
}  // namespace impl

// The process-wide default of the wait flag for the library's own operations.
inline constexpr bool kDefaultWaitUntilCompleted = false;

class Command : public std::enable_shared_from_this<Command> {
 public:
  Command(CommandQueue command_queue, bool wait_until_completed);
  virtual ~Command();

  // Applies to the next launch.
  virtual void set_wait_completed(bool wait_until_completed);
  virtual bool get_wait_completed() const;
  // The device's largest texture extents for a texture type.
  virtual CommandEncoder::Size get_max_texture_size(TextureDesc::Type type) const;
  // The device's global memory in bytes; 0 when the device does not say.
  std::size_t get_global_memory_size() const;

  CommandQueue get_command_queue() const;

  // A new rgba32float texture; 3-D when depth >= 2, else 2-D when height != 1,
  // else 1-D. Throws texture::memory_exception.
  std::shared_ptr<TextureHolder> make_texture(std::size_t width, std::size_t height, std::size_t depth) const;

 protected:
  const std::shared_ptr<impl::Command>& get_command_impl() const { return command_; }

 private:
  std::shared_ptr<impl::Command> command_;
};

class Function : public Command {
 public:
  // An empty library path selects the deliverable's default kernel library.
  // Throws std::runtime_error when the kernel cannot be found or built.
  Function(CommandQueue command_queue, const std::string& kernel_name, bool wait_until_completed = false,
           const std::string& library_path = "");
  ~Function() override;

  virtual std::size_t get_block_max_size() const;
  virtual CommandEncoder::ComputeSize get_compute_size(const std::shared_ptr<TextureHolder>& texture) const;
  virtual CommandEncoder::ComputeSize get_compute_size(const CommandEncoder::Size& size) const;
  virtual CommandEncoder::ComputeSize get_compute_size(std::size_t width, std::size_t height,
                                                       std::size_t depth) const;

  // Calls the binder with the kernel's encoder, turns the work size it returns
  // into launch geometry and queues the launch. Returns once it is queued, or
  // once the kernel has finished when the wait flag is set. The binder must not
  // launch this same kernel.
  void execute(const Binder& binder);

  const std::string& get_name() const { return kernel_name_; }
  const std::string& get_library_path() const { return library_path_; }

 private:
  std::string kernel_name_;
  std::string library_path_;
  std::shared_ptr<impl::Function> function_;
};

class Kernel : public Function {
 public:
  Kernel(CommandQueue command_queue, const std::string& kernel_name,
         std::shared_ptr<TextureHolder> source = nullptr, std::shared_ptr<TextureHolder> destination = nullptr,
         bool wait_until_completed = false, const std::string& library_path = "");
  ~Kernel() override;

  // Binds further arguments of a plain Kernel (from index 2); the size it
  // returns is ignored. Empty at construction.
  std::function<CommandEncoder::Size(CommandEncoder&)> encode_functor;

  virtual void process(const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination);
  // One launch over the destination's size (else the source's, else
  // get_encoder_size()).
  virtual void process();
  // Binds the kernel's own arguments; the base calls encode_functor when set.
  virtual void setup(CommandEncoder& encoder);

  virtual std::shared_ptr<TextureHolder> get_source() const;
  virtual std::shared_ptr<TextureHolder> get_destination() const;
  virtual void set_source(const std::shared_ptr<TextureHolder>& source);
  virtual void set_destination(const std::shared_ptr<TextureHolder>& destination);

  // True when a launch would leave the picture as it is (a transform that is
  // the identity for its settings); a Filter then skips the kernel as if it
  // were switched off. False by default.
  virtual bool is_pass_through() const;

  // An opaque record a filter may hand down to its kernels; null by default.
  virtual std::shared_ptr<void> get_shared_record() const;
  // The work size of a kernel without textures; the base throws.
  virtual CommandEncoder::Size get_encoder_size() const;

  void set_shared_record(std::shared_ptr<void> record);

 private:
  std::shared_ptr<impl::Kernel> kernel_;
};

}  // namespace velmarin
