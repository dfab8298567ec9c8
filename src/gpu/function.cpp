/*
 * Three layers that run compute work on a command queue. A Command wraps a back-end command object
 * made from the queue and reports device limits. A Function adds a kernel looked up by name in a
 * library and runs it through a binder. A Kernel adds a source, a destination and an opaque shared
 * record. Its process binds the textures, lets setup add arguments and dispatches over the
 * destination's size.
 */
#include "velmarin/gpu/function.h"

#include <stdexcept>

#include "velmarin/gpu/backend.h"

namespace velmarin {

namespace impl {

// Out-of-line destructors for the back-end interfaces.
Command::~Command() = default;
Function::~Function() = default;

// The textures and the shared record of a Kernel.
struct Kernel {
  std::shared_ptr<TextureHolder> source;
  std::shared_ptr<TextureHolder> destination;
  std::shared_ptr<void> shared_record;
};

}  // namespace impl

// ---- Command ---------------------------------------------------------------

Command::Command(CommandQueue command_queue, bool wait_until_completed)
    : command_(impl::make_command(command_queue, wait_until_completed)) {}

Command::~Command() = default;

void Command::set_wait_completed(bool wait_until_completed) { command_->set_wait_completed(wait_until_completed); }

bool Command::get_wait_completed() const { return command_->get_wait_completed(); }

CommandEncoder::Size Command::get_max_texture_size(TextureDesc::Type type) const {
  return command_->get_max_texture_size(type);
}

std::size_t Command::get_global_memory_size() const { return command_->get_global_memory_size(); }

CommandQueue Command::get_command_queue() const { return command_->get_command_queue(); }

std::shared_ptr<TextureHolder> Command::make_texture(std::size_t width, std::size_t height,
                                                     std::size_t depth) const {
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.depth = depth;
  // Depth 2 or more gives 3D; otherwise any height other than 1 gives 2D. So 64x1x1 is 1D, 64x32x1
  // is 2D and 64x32x4 is 3D.
  desc.type = depth >= 2 ? TextureDesc::i3d : (height != 1 ? TextureDesc::i2d : TextureDesc::i1d);
  desc.pixel_format = TextureDesc::rgba32float;
  desc.mem_flags = TextureDesc::read_write;
  // The texture is made on this command's own queue.
  return TextureHolder::Make(get_command_queue(), desc);
}

// ---- Function --------------------------------------------------------------

Function::Function(CommandQueue command_queue, const std::string& kernel_name, bool wait_until_completed,
                   const std::string& library_path)
    : Command(command_queue, wait_until_completed),
      kernel_name_(kernel_name),
      library_path_(library_path),
      function_(impl::make_function(get_command_impl(), kernel_name, library_path)) {}

Function::~Function() = default;

std::size_t Function::get_block_max_size() const { return function_->get_block_max_size(); }

CommandEncoder::ComputeSize Function::get_compute_size(const std::shared_ptr<TextureHolder>& texture) const {
  // The texture's extent is turned into a size, then into the back end's dispatch grid.
  const CommandEncoder::Size size = CommandEncoder::Size::From(texture);
  return get_compute_size(size.width, size.height, size.depth);
}

CommandEncoder::ComputeSize Function::get_compute_size(const CommandEncoder::Size& size) const {
  return get_compute_size(size.width, size.height, size.depth);
}

CommandEncoder::ComputeSize Function::get_compute_size(std::size_t width, std::size_t height,
                                                       std::size_t depth) const {
  return function_->get_compute_size(width, height, depth);
}

void Function::execute(const Binder& binder) { function_->execute(binder); }

// ---- Kernel ----------------------------------------------------------------

Kernel::Kernel(CommandQueue command_queue, const std::string& kernel_name, std::shared_ptr<TextureHolder> source,
               std::shared_ptr<TextureHolder> destination, bool wait_until_completed,
               const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path),
      kernel_(std::make_shared<impl::Kernel>(impl::Kernel{std::move(source), std::move(destination), nullptr})) {}

Kernel::~Kernel() = default;

void Kernel::process(const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination) {
  // The textures stay stored on the kernel after this call.
  set_source(source);
  set_destination(destination);
  process();
}

void Kernel::process() {
  execute([this](CommandEncoder& encoder) {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    // The source goes to index 0 and the destination after it; without a source, the destination
    // takes index 0.
    std::uint32_t index = 0;
    if (source) encoder.set(source, index++);
    if (destination) encoder.set(destination, index);
    // Runs after the textures are bound, so its arguments follow them; by default it calls
    // encode_functor when one is set.
    setup(encoder);
    // The dispatch size is the destination's size, else the source's, else get_encoder_size, whose
    // base version throws.
    if (destination) return CommandEncoder::Size::From(destination);
    if (source) return CommandEncoder::Size::From(source);
    return get_encoder_size();
  });
}

void Kernel::setup(CommandEncoder& encoder) {
  if (encode_functor) encode_functor(encoder);
}

std::shared_ptr<TextureHolder> Kernel::get_source() const { return kernel_->source; }

std::shared_ptr<TextureHolder> Kernel::get_destination() const { return kernel_->destination; }

void Kernel::set_source(const std::shared_ptr<TextureHolder>& source) { kernel_->source = source; }

void Kernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
  kernel_->destination = destination;
}

// A base kernel is never pass-through, so Filter never skips it for that reason.
bool Kernel::is_pass_through() const { return false; }

std::shared_ptr<void> Kernel::get_shared_record() const { return kernel_->shared_record; }

CommandEncoder::Size Kernel::get_encoder_size() const {
  throw std::runtime_error("get_encoder_size must be defined for kernel: " + get_name());
}

void Kernel::set_shared_record(std::shared_ptr<void> record) { kernel_->shared_record = std::move(record); }

}  // namespace velmarin
