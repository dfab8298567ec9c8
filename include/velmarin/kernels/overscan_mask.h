#pragma once
// OverscanMask: the mix-in through which the overscan stage publishes the
// film-gate mask of a frame and the stages that follow it receive it.
//
//   publisher.set_mask(mask);   // then
//   publisher.publish();        // every subscriber once, in subscription order
//
// A subscriber added after a publication gets nothing until the next one.
// subscribe_to_mask() makes the hand-over callback of a stage: it holds the
// publisher and the stage weakly, so a stage destroyed before the publication
// is skipped instead of written into.
//
// No locks: a chain is built and run by the thread that renders its frame.

#include <functional>
#include <memory>
#include <vector>

#include "velmarin/gpu/texture.h"

namespace velmarin {

namespace impl {
struct OverscanMaskImpl;
}

class OverscanMask {
 public:
  using Subscriber = std::function<void()>;

  OverscanMask();
  virtual ~OverscanMask();

  virtual void set_mask(std::shared_ptr<TextureHolder> texture);
  // The published mask; empty before the first publication.
  virtual std::shared_ptr<TextureHolder> get_mask() const;
  virtual void subscribe(Subscriber callback);
  virtual std::vector<Subscriber> get_subscribers() const;

  // Runs every subscriber once, in the order they subscribed.
  void publish() const;

 private:
  std::shared_ptr<impl::OverscanMaskImpl> impl_;
};

// Subscribes `subscriber`'s mask setter to `publisher`'s mask. Either may be
// gone by the time of a publication; then nothing is handed over.
template <class Publisher, class Subscriber>
void subscribe_to_mask(const std::shared_ptr<Publisher>& publisher, const std::shared_ptr<Subscriber>& subscriber) {
  if (!publisher || !subscriber) return;
  publisher->subscribe([from = std::weak_ptr<Publisher>(publisher), to = std::weak_ptr<Subscriber>(subscriber)] {
    const std::shared_ptr<Publisher> source = from.lock();
    const std::shared_ptr<Subscriber> stage = to.lock();
    if (source && stage) stage->set_overscan_mask(source->get_mask());
  });
}

}  // namespace velmarin
