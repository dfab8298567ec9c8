#pragma once
// processor::Film, the filter named "Film Filter": one frame's processing. It
// holds the Base chain (the look, velmarin/processor/base.h) and the Post chain
// (output blend, gate weave and the exposure monitors,
// velmarin/processor/post.h), both built from the State at construction and
// switched by it at once.
//
// How the render driver uses it, once per rendered frame, after the frame's
// State is complete (tool groups, profiles, per-frame jitter, thumbnail
// switches):
//
//   auto film = std::make_shared<processor::Film>(queue, state, false, nullptr, nullptr, nullptr, "",
//                                                 kDefaultWaitUntilCompleted, "");
//   film->set_source(source_texture);     // the uploaded frame; also the output blend's source
//   film->set_destination(TextureHolder::Make(queue, source_texture->get_desc()));
//   film->process(false);                 // queued on `queue`; read the destination back after
//
// Any failure (a kernel the
// library lacks, a texture that cannot be allocated: texture::memory_exception)
// is thrown from the constructor or from process(); the destination then holds
// an unfinished frame and must not be shown. A Film is used by one thread and
// lives for one render; the caches its stages use are process-wide and guard
// themselves, so Films of several instances may run at once on their own queues.

#include <memory>
#include <string>

#include "velmarin/gpu/filter.h"
#include "velmarin/processor/base.h"
#include "velmarin/processor/post.h"
#include "velmarin/states/state.h"

namespace velmarin::processor {

class Film : public Filter {
 public:
  // `flag` goes to the Base and `name` to the Post, neither uses them;
  // `shared_record` is what the Base hands to the mask-using stages while
  // overscan is off. Builds both chains, then switches them by `state`.
  Film(CommandQueue command_queue, const State& state, bool flag, std::shared_ptr<TextureHolder> source,
       std::shared_ptr<TextureHolder> destination, std::shared_ptr<void> shared_record, const std::string& name,
       bool wait_until_completed, const std::string& library_path);
  ~Film() override;

  // The frame's source, for the chains and for the output blend.
  void set_source(const std::shared_ptr<TextureHolder>& source) override;

  // Runs the Base from the source into the destination, then the Post in place
  // on the destination; a chain with nothing switched on is skipped, so a
  // frame with nothing to do costs one copy. No intermediate texture is made,
  // unless source and destination are one texture (the output blend must read
  // the untouched source): then the chains run through the Filter's
  // intermediates.
  void process(bool emplace) override;
  using Filter::process;

  const std::shared_ptr<Base>& get_base() const { return base_; }
  const std::shared_ptr<Post>& get_post() const { return post_; }

 private:
  std::shared_ptr<Base> base_;
  std::shared_ptr<Post> post_;
};

}  // namespace velmarin::processor
