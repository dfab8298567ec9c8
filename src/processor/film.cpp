/*
 * Runs a film look as two chained filters on one queue: Base, the colour, grain and damage stages,
 * followed by Post, the output blend, weave and monitors. The constructor hands the shared record
 * to Base and applies the starting State to both chains. set_source also retargets the frame that
 * Post blends against. process runs each enabled item in turn, working in the destination.
 */
#include "velmarin/processor/film.h"

#include <stdexcept>

namespace velmarin::processor {

Film::Film(CommandQueue command_queue, const State& state, bool flag, std::shared_ptr<TextureHolder> source,
           std::shared_ptr<TextureHolder> destination, std::shared_ptr<void> shared_record, const std::string& name,
           bool wait_until_completed, const std::string& library_path)
    : Filter(command_queue, source, destination, wait_until_completed, library_path),
      base_(std::make_shared<Base>(command_queue, state, flag, source, destination, wait_until_completed,
                                   library_path)),
      // The second source is the frame's own, for the output blend.
      post_(std::make_shared<Post>(command_queue, state, source, source, destination, name, wait_until_completed,
                                   library_path)) {
  this->name = "Film Filter";
  add(base_, true, true);
  add(post_, true, true);
  base_->set_shared_record(std::move(shared_record));
  // Stages are switched on only by update_state, so it is applied once here, after the shared
  // record is set, before the first frame.
  base_->update_state(state);
  post_->update_state(state);
}

Film::~Film() = default;

void Film::set_source(const std::shared_ptr<TextureHolder>& source) {
  Filter::set_source(source);
  post_->set_frame_source(source);
}

void Film::process(bool emplace) {
  const std::shared_ptr<TextureHolder> source = get_source();
  const std::shared_ptr<TextureHolder> destination = get_destination();
  // Without a source the call returns quietly and leaves the destination untouched.
  if (!source) return;
  if (!destination) throw std::runtime_error("Filter[" + get_name() + "] has no destination texture");
  if (source == destination) {
    Filter::process(emplace);
    return;
  }
  // Every stage reads only the texel it writes (or copies its input first), so
  // both chains can work in the destination.
  std::shared_ptr<TextureHolder> current = source;
  // The first item that runs reads the source, and every later item works in place in the
  // destination. For example, with items A (off), B and C, B reads the source and C reads B's
  // result.
  for (const Item& item : get_items()) {
    if (!item.enabled) continue;
    if (item.filter) {
      // A sub-chain with nothing active is skipped, so it neither copies the frame nor moves
      // current.
      if (!item.filter->has_active_item()) continue;
      item.filter->process(current, destination, true);
    } else {
      if (item.kernel->is_pass_through()) continue;
      item.kernel->process(current, destination);
    }
    current = destination;
  }
  // When nothing ran, the frame is copied so the destination always ends up holding the picture.
  if (current != destination) copy_texture(source, destination);
}

}  // namespace velmarin::processor
