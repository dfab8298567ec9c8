#include "velmarin/kernels/overscan_mask.h"

namespace velmarin {

namespace impl {

struct OverscanMaskImpl {
  std::shared_ptr<TextureHolder> mask;
  std::vector<OverscanMask::Subscriber> subscribers;
};

}  // namespace impl

OverscanMask::OverscanMask() : impl_(std::make_shared<impl::OverscanMaskImpl>()) {}

OverscanMask::~OverscanMask() = default;

void OverscanMask::set_mask(std::shared_ptr<TextureHolder> texture) { impl_->mask = std::move(texture); }

std::shared_ptr<TextureHolder> OverscanMask::get_mask() const { return impl_->mask; }

void OverscanMask::subscribe(Subscriber callback) {
  if (callback) impl_->subscribers.push_back(std::move(callback));
}

std::vector<OverscanMask::Subscriber> OverscanMask::get_subscribers() const { return impl_->subscribers; }

void OverscanMask::publish() const {
  // A copy: a subscriber that subscribes another is run from the next
  // publication on, not appended to the list being walked.
  const std::vector<Subscriber> subscribers = impl_->subscribers;
  for (const Subscriber& subscriber : subscribers) subscriber();
}

}  // namespace velmarin
