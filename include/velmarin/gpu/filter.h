#pragma once
// Filter: an ordered chain of kernels and nested filters run from a source
// texture to a destination texture.
//
// Items run in the order they were added; each reads what the one before
// wrote. Between items the picture passes through two intermediate textures
// (ping and pong, labelled "Filter[<name>] ping texture" and "... pong texture")
// that the filter makes for one process() call and drops afterwards. Items are
// switched on and off with set_enabled between frames, without rebuilding.
//
//   auto chain = std::make_shared<Filter>(queue, source, destination);
//   chain->add(first_kernel).add(second_kernel).add(nested_filter, true, false);
//   chain->set_enabled(1, false);
//   chain->process();
//
// A kernel that reports itself a pass-through (Kernel::is_pass_through) is
// skipped like a disabled item.
//
// The last item writes the destination directly when every item is enabled
// and the source and destination descriptions are equal; otherwise the result
// is copied into the destination with a PassKernel (so a chain with nothing
// enabled copies its source). With `emplace`, every item after the first works
// in place on the destination and no copy follows.
//
// No locks: a filter and its kernels are used by one thread at a time. Failures
// of texture creation (texture::memory_exception) and of items leave process()
// at once; the destination then holds what the items before wrote.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "velmarin/gpu/function.h"
#include "velmarin/gpu/gpu_types.h"
#include "velmarin/gpu/texture.h"

namespace velmarin {

namespace impl {
struct Filter;
}  // namespace impl

class Filter : public std::enable_shared_from_this<Filter> {
 public:
  // One item of the chain as added.
  struct Item {
    std::shared_ptr<Kernel> kernel;  // exactly one of kernel and filter is set
    std::shared_ptr<Filter> filter;
    bool enabled = true;
    bool emplace = false;
  };

  // The wait flag and library path go to the copy kernels the filter makes.
  Filter(CommandQueue command_queue, std::shared_ptr<TextureHolder> source = nullptr,
         std::shared_ptr<TextureHolder> destination = nullptr,
         bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");
  virtual ~Filter();

  // process(false).
  virtual void process();
  // set_source, set_destination, then process(emplace), all virtual.
  virtual void process(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                       bool emplace = false);
  // Runs the chain. Nothing happens without a source. Throws std::runtime_error
  // when there are items but no destination.
  virtual void process(bool emplace);

  virtual std::shared_ptr<TextureHolder> get_source() const;
  virtual std::shared_ptr<TextureHolder> get_destination() const;
  // Derived filters override these to pass the textures on to their kernels.
  virtual void set_source(const std::shared_ptr<TextureHolder>& source);
  virtual void set_destination(const std::shared_ptr<TextureHolder>& destination);

  // Append an item; the chain runs in the order of the add calls. A nested
  // filter with `emplace` works in place on the texture it is given. Throws
  // std::invalid_argument for a null item.
  Filter& add(std::shared_ptr<Kernel> kernel, bool enabled = true, bool emplace = false);
  Filter& add(std::shared_ptr<Filter> filter, bool enabled = true, bool emplace = false);

  // False (and nothing changes) for an index past the end.
  bool set_enabled(std::size_t index, bool enabled);
  // Switches the first item holding this very kernel; false when none does.
  // Nested filters are switched by index.
  bool set_enabled(const std::shared_ptr<Kernel>& kernel, bool enabled);

  // The items in chain order.
  std::vector<Item> get_items() const;
  // True when some item would run: switched on and not a pass-through kernel.
  bool has_active_item() const;

  // `name`, or the filter's type name when it is empty.
  std::string get_name() const;
  CommandQueue get_command_queue() const;

 protected:
  // Copies `from` into `to` with a PassKernel on the filter's queue, with its
  // wait flag and library path.
  void copy_texture(const std::shared_ptr<TextureHolder>& from, const std::shared_ptr<TextureHolder>& to) const;

  // Set by derived filters (for example "Film Filter"); names the intermediates.
  std::string name;

 private:
  std::shared_ptr<impl::Filter> filter_;
};

}  // namespace velmarin
