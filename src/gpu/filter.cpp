/*
 * Runs an ordered list of items, each a kernel or a nested filter, from a source texture to a
 * destination texture. The state sits in an impl::Filter behind a shared pointer: the queue, both
 * textures, the copy settings and the items. Between items, process alternates between two
 * intermediate textures made on first use, or writes every step straight into the destination when
 * emplace is set. When the result does not end in the destination, a pass kernel copies it there.
 * Items are added with add, switched with set_enabled and skipped while inactive.
 */
#include "velmarin/gpu/filter.h"

#include <cxxabi.h>

#include <cstdlib>
#include <stdexcept>
#include <typeinfo>
#include <vector>

#include "velmarin/gpu/pass_kernel.h"

namespace velmarin {

namespace impl {

using FilterItem = velmarin::Filter::Item;

struct Filter {
  CommandQueue command_queue;
  std::shared_ptr<TextureHolder> source;
  std::shared_ptr<TextureHolder> destination;
  // In the code shown, this and library_path are used only for the pass kernel that copy_texture
  // builds.
  bool wait_until_completed;
  std::string library_path;
  std::vector<FilterItem> items;
};

}  // namespace impl

namespace {

// Switched on, and changing the picture when it runs.
bool is_active(const impl::FilterItem& item) {
  // A nested filter item has no kernel, so only its enabled flag counts; it is not asked whether
  // it has active items of its own.
  return item.enabled && !(item.kernel && item.kernel->is_pass_through());
}

std::string type_name(const std::type_info& type) {
  int status = 0;
  // The result is malloc'd memory, or null with a nonzero status on failure.
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  // On any failure the mangled name is kept; free of a null pointer does nothing.
  std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
  std::free(demangled);
  return name;
}

}  // namespace

Filter::Filter(CommandQueue command_queue, std::shared_ptr<TextureHolder> source,
               std::shared_ptr<TextureHolder> destination, bool wait_until_completed, const std::string& library_path)
    : filter_(std::make_shared<impl::Filter>(
          impl::Filter{command_queue, std::move(source), std::move(destination), wait_until_completed, library_path, {}})) {}

Filter::~Filter() = default;

void Filter::process() { process(false); }

// The textures are stored before running, so they stay set on the filter after the call.
void Filter::process(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                     bool emplace) {
  set_source(source);
  set_destination(destination);
  process(emplace);
}

void Filter::process(bool emplace) {
  const std::shared_ptr<TextureHolder> source = get_source();
  const std::shared_ptr<TextureHolder> destination = get_destination();
  // Without a source nothing runs and the destination is left untouched.
  if (!source) return;

  const std::vector<impl::FilterItem>& items = filter_->items;
  if (items.empty()) {
    // An empty list copies the source unless the destination is missing or the same texture; it
    // does not throw.
    if (destination && destination != source) copy_texture(source, destination);
    return;
  }
  // A list whose items are all inactive still needs a destination from here on.
  if (!destination) throw std::runtime_error("Filter[" + get_name() + "] has no destination texture");

  // The intermediates take the smaller of the two descriptions, so a chain that
  // starts from a reduced source works at the reduced size.
  const TextureDesc source_desc = source->get_desc();
  const TextureDesc destination_desc = destination->get_desc();
  // Lengths are compared, and a tie takes the destination's description: a source of length 100
  // and a destination of 400 give the source's description.
  const TextureDesc working = source->get_length() < destination->get_length() ? source_desc : destination_desc;
  // Made on first use, dropped when this call ends.
  std::shared_ptr<TextureHolder> ping;
  std::shared_ptr<TextureHolder> pong;
  auto intermediate = [&](std::shared_ptr<TextureHolder>& slot, const char* which) {
    // With emplace, the first item reads the source and every later item reads and writes the
    // destination itself.
    if (emplace) return destination;
    if (!slot) {
      TextureDesc desc = working;
      desc.label = "Filter[" + get_name() + "] " + which + " texture";
      desc.mem_flags = TextureDesc::intermediate;
      slot = TextureHolder::Make(filter_->command_queue, desc);
    }
    return slot;
  };

  std::shared_ptr<TextureHolder> current = source;
  std::size_t ran = 0;
  bool direct = false;
  for (const impl::FilterItem& item : items) {
    if (!is_active(item)) continue;
    std::shared_ptr<TextureHolder> target;
    // Only when no item before was skipped is this the list's last item.
    if (ran + 1 == items.size() && destination_desc == source_desc) {
      target = destination;
      direct = true;
    } else {
      // Even counts take ping and odd counts take pong, so items 0, 1 and 2 write ping, pong and
      // ping, and no item reads the texture it writes.
      target = ran % 2 == 0 ? intermediate(ping, "ping") : intermediate(pong, "pong");
    }
    if (item.kernel) {
      item.kernel->process(current, target);
    } else {
      // A nested filter uses its own item's emplace flag, not this call's.
      item.filter->process(current, target, item.emplace);
    }
    current = target;
    ++ran;
  }

  // With emplace, every item already wrote the destination; if none ran, the source is still
  // copied below.
  if (emplace && ran > 0) return;
  // When nothing ran, current is still the source, so it is copied unless it is the destination.
  if (!direct && current != destination) copy_texture(current, destination);
}

void Filter::copy_texture(const std::shared_ptr<TextureHolder>& from, const std::shared_ptr<TextureHolder>& to) const {
  // A new pass kernel is built for every copy.
  PassKernel(filter_->command_queue, from, to, filter_->wait_until_completed, filter_->library_path).process();
}

std::shared_ptr<TextureHolder> Filter::get_source() const { return filter_->source; }

std::shared_ptr<TextureHolder> Filter::get_destination() const { return filter_->destination; }

void Filter::set_source(const std::shared_ptr<TextureHolder>& source) { filter_->source = source; }

void Filter::set_destination(const std::shared_ptr<TextureHolder>& destination) {
  filter_->destination = destination;
}

Filter& Filter::add(std::shared_ptr<Kernel> kernel, bool enabled, bool emplace) {
  if (!kernel) throw std::invalid_argument("Filter[" + get_name() + "]: a null kernel cannot be added");
  // Each item holds exactly one of a kernel or a filter; the other is null.
  filter_->items.push_back({std::move(kernel), nullptr, enabled, emplace});
  return *this;
}

Filter& Filter::add(std::shared_ptr<Filter> filter, bool enabled, bool emplace) {
  if (!filter) throw std::invalid_argument("Filter[" + get_name() + "]: a null filter cannot be added");
  filter_->items.push_back({nullptr, std::move(filter), enabled, emplace});
  return *this;
}

bool Filter::set_enabled(std::size_t index, bool enabled) {
  // Indexes count items in the order they were added, inactive ones included.
  if (index >= filter_->items.size()) return false;
  filter_->items[index].enabled = enabled;
  return true;
}

bool Filter::set_enabled(const std::shared_ptr<Kernel>& kernel, bool enabled) {
  for (impl::FilterItem& item : filter_->items) {
    // A null kernel never matches. Only the first item holding the kernel changes, and nested
    // filters are not searched.
    if (kernel && item.kernel == kernel) {
      item.enabled = enabled;
      return true;
    }
  }
  return false;
}

// A copy, so changing it leaves the filter's list as it was.
std::vector<Filter::Item> Filter::get_items() const { return filter_->items; }

bool Filter::has_active_item() const {
  for (const impl::FilterItem& item : filter_->items)
    if (is_active(item)) return true;
  return false;
}

// With no name set, the demangled dynamic type is used, so a derived filter reports its own class.
std::string Filter::get_name() const { return name.empty() ? type_name(typeid(*this)) : name; }

CommandQueue Filter::get_command_queue() const { return filter_->command_queue; }

}  // namespace velmarin
