#pragma once
// The argument binder handed to every kernel launch.
//
// Arguments are set by index in the order of the kernel's signature: by the
// convention of Kernel::process, 0 is the source texture, 1 the destination,
// and a kernel's own arguments start at 2. Value setters copy the value at
// once; texture and buffer setters bind the object, which must stay alive until
// the launch is queued. Setting an index twice keeps the last value.
//
// A stage binds its own arguments in one call, in the kernel's parameter order:
//
//   void WBKernel::setup(CommandEncoder& encoder) {
//     encoder.set_arguments(CommandEncoder::kFirstOwnArgument, wb.temperature.scaled(), wb.tint.scaled());
//   }
//
// The encoder turns host values into the bytes the kernel compiler expects.
// The packing is written once here; the back end's subclass supplies only its
// wire widths (WireFormat), the byte sink, the texture and buffer binding and
// the block size:
//
//   kind                     OpenCL               CUDA
//   bool                     4 bytes (uint)       1 byte (bool)
//   bool vector component    4 bytes (uint)       4 bytes (uint)
//   3-component vectors      16 bytes, w = 0      12 bytes
//   StreamSpace record       240 bytes            236 bytes
//
// A subclass that overrides one `set` overload must bring the others back into
// scope with `using CommandEncoder::set;`.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

#include "velmarin/gpu/gpu_types.h"
#include "velmarin/math/matrix.h"
#include "velmarin/math/vectors.h"

namespace velmarin {

class TextureHolder;
class MemoryHolder;
struct StreamSpace;

class CommandEncoder {
 public:
  struct Size {
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t depth = 0;

    // The texture's extents; all zero for a null texture.
    static Size From(const std::shared_ptr<TextureHolder>& texture);
    bool operator==(const Size&) const = default;
  };

  // Launch geometry. The unit of `grid` belongs to the back end: OpenCL counts
  // work items (the global size), CUDA counts blocks. `threads_in_grid` is the
  // number of blocks in the width-height plane.
  struct ComputeSize {
    Size grid;
    Size block;
    std::size_t threads_in_grid = 0;
    bool operator==(const ComputeSize&) const = default;
  };

  // Byte widths of the types whose size differs between kernel compilers.
  struct WireFormat {
    std::size_t bool_size;     // a scalar bool argument
    std::size_t vector3_size;  // a 3-component 32-bit vector (float3, int3, uint3, bool3)
  };

  // An image kernel's source, then its destination (see Kernel::process),
  // then its own arguments.
  static constexpr std::uint32_t kSourceArgument = 0;
  static constexpr std::uint32_t kFirstOwnArgument = 2;

  // A kernel record the encoder has no typed setter for, sent as its bytes.
  struct Bytes {
    const void* data;
    std::size_t length;
  };
  template <class Record>
    requires std::is_trivially_copyable_v<Record>
  static Bytes bytes_of(const Record& record) {
    return {&record, sizeof record};
  }

  virtual ~CommandEncoder();

  // The largest work-group (block) this kernel may launch with.
  virtual std::size_t get_block_max_size() const = 0;

  virtual ComputeSize get_compute_size(const std::shared_ptr<TextureHolder>& texture) const;
  virtual ComputeSize get_compute_size(const Size& size) const;
  // Block shape from get_block_max_size (m): m <= 256 gives 16 x m/16,
  // m <= 1024 gives m/16 x 16, larger m gives m/32 x 32; m below 16 gives a
  // one-row block of m. The grid covers whole blocks; its depth is `depth`.
  virtual ComputeSize get_compute_size(std::size_t width, std::size_t height, std::size_t depth) const;

  // The colour-stream record in its kernel layout (see stream_record.h).
  virtual void set(const StreamSpace& stream, std::uint32_t index);

  // Boolean vectors: one 32-bit 0/1 per component.
  virtual void set(const math::bool4& value, std::uint32_t index);
  virtual void set(const math::bool3& value, std::uint32_t index);
  virtual void set(const math::bool2& value, std::uint32_t index);
  virtual void set(const math::int4& value, std::uint32_t index);
  virtual void set(const math::int3& value, std::uint32_t index);
  virtual void set(const math::int2& value, std::uint32_t index);
  virtual void set(const math::uint4& value, std::uint32_t index);
  virtual void set(const math::uint3& value, std::uint32_t index);
  virtual void set(const math::uint2& value, std::uint32_t index);
  // Matrices: their floats in storage order (row after row).
  virtual void set(const math::float4x4& value, std::uint32_t index);
  virtual void set(const math::float3x3& value, std::uint32_t index);
  virtual void set(const math::float2x2& value, std::uint32_t index);
  virtual void set(const math::float4& value, std::uint32_t index);
  virtual void set(const math::float3& value, std::uint32_t index);
  virtual void set(const math::float2& value, std::uint32_t index);
  virtual void set(float value, std::uint32_t index);
  virtual void set(std::uint32_t value, std::uint32_t index);
  virtual void set(std::int16_t value, std::uint32_t index);
  virtual void set(std::int8_t value, std::uint32_t index);
  virtual void set(std::int32_t value, std::uint32_t index);
  virtual void set(std::uint16_t value, std::uint32_t index);
  virtual void set(std::uint8_t value, std::uint32_t index);
  virtual void set(char value, std::uint32_t index);
  virtual void set(bool value, std::uint32_t index);

  // The byte sink every value setter ends in.
  virtual void set(const void* bytes, std::size_t length, std::uint32_t index) = 0;
  virtual void set(const std::shared_ptr<MemoryHolder>& buffer, std::uint32_t index) = 0;
  virtual void set(const std::shared_ptr<TextureHolder>& texture, std::uint32_t index) = 0;

  virtual WireFormat wire_format() const = 0;

  // Binds `arguments` to consecutive indices from `first`, each through its
  // typed `set` (a `Bytes` through the byte sink), so a binding reads as the
  // kernel's parameter list.
  template <class... Arguments>
  void set_arguments(std::uint32_t first, const Arguments&... arguments) {
    std::uint32_t index = first;
    (set_argument(arguments, index++), ...);
  }

 private:
  template <class Argument>
  void set_argument(const Argument& argument, std::uint32_t index) {
    // A pointer would convert to the bool overload without a word.
    static_assert(!std::is_pointer_v<Argument> && !std::is_array_v<Argument>,
                  "pass a record as CommandEncoder::bytes_of(record)");
    if constexpr (std::is_same_v<Argument, Bytes>) {
      set(argument.data, argument.length, index);
    } else {
      set(argument, index);
    }
  }

  void set_vector(const void* components, std::size_t count, std::uint32_t index);
};

// Binds a launch's arguments and returns its work size.
using Binder = std::function<CommandEncoder::Size(CommandEncoder&)>;

}  // namespace velmarin
