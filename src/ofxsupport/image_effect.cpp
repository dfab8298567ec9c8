/*
 * Wraps the host's image-effect, message, progress and time-line suites in typed calls for plug-in
 * code. ImageEffectDescriptor and ImageEffect both take the host's property set and parameter set
 * from the effect handle when built, then turn setters and getters into property reads and writes.
 * Descriptors record capabilities, an overlay and defined clips during the describe actions, while
 * instances read project and timing values and cache fetched clips by name. Message, progress and
 * time-line calls go through optional suites and fall back to a no-op, a zero value or a failed
 * reply when the host lacks them. The action handlers at the end have empty default bodies.
 */
#include "ofx/support/image_effect.h"

#include "ofx/support/exceptions.h"
#include "ofx/support/interact.h"
#include "suites.h"

namespace OFX {
namespace {

using Private::check;

// Dereferences the stored suite pointer with no null test, so it may only be called once the host
// has supplied the image-effect suite.
const OfxImageEffectSuiteV1& effectSuite() { return *Private::suites().imageEffect; }

// Flags are written as int properties, 1 for true and 0 for false, at the default index.
void setFlag(PropertySet& props, const char* name, bool value) { props.propSetInt(name, value ? 1 : 0); }

// Some capability properties are strings that hold the words true or false rather than ints; the
// setters and the render-argument reader use this form for them.
const char* trueOrFalse(bool value) { return value ? "true" : "false"; }

// Only the three listed statuses map to a real reply; any other status, such as an error from the
// host, becomes eMessageReplyFailed.
Message::MessageReplyEnum replyOf(OfxStatus status) {
  switch (status) {
    case kOfxStatOK: return Message::eMessageReplyOK;
    case kOfxStatReplyYes: return Message::eMessageReplyYes;
    case kOfxStatReplyNo: return Message::eMessageReplyNo;
    default: return Message::eMessageReplyFailed;
  }
}

}  // namespace

namespace Message {

// Posts a one-off message and returns the host's reply; with no message suite it returns
// eMessageReplyFailed without calling anything.
MessageReplyEnum post(OfxImageEffectHandle handle, MessageTypeEnum type, const std::string& id,
                      const std::string& text) {
  const OfxMessageSuiteV1* suite = Private::suites().message;
  if (suite == nullptr) {
    return eMessageReplyFailed;
  }
  // The text goes as an argument of "%s", never as the format.
  return replyOf(suite->message(handle, mapMessageTypeEnumToStr(type), id.c_str(), "%s", text.c_str()));
}

}  // namespace Message

// ------------------------------------------------------ ImageEffectDescriptor

ImageEffectDescriptor::ImageEffectDescriptor(OfxImageEffectHandle handle) : handle_(handle) {
  // The property set is bound before any setter can run, because each setter writes through
  // props_.
  OfxPropertySetHandle props = nullptr;
  check(effectSuite().getPropertySet(handle, &props));
  props_.propSetHandle(props);
  OfxParamSetHandle params = nullptr;
  check(effectSuite().getParamSet(handle, &params));
  // Binds the host parameter set to this descriptor, in the same order as the ImageEffect
  // constructor.
  setParamSetHandle(params);
}

ImageEffectDescriptor::~ImageEffectDescriptor() = default;

void ImageEffectDescriptor::setLabel(const std::string& label) { props_.propSetString(kOfxPropLabel, label); }
void ImageEffectDescriptor::setShortLabel(const std::string& label) {
  props_.propSetString(kOfxPropShortLabel, label);
}
void ImageEffectDescriptor::setLongLabel(const std::string& label) { props_.propSetString(kOfxPropLongLabel, label); }
// Each of the three setters writes its own property, so a later single-label call overwrites only
// that one.
void ImageEffectDescriptor::setLabels(const std::string& label, const std::string& shortLabel,
                                      const std::string& longLabel) {
  setLabel(label);
  setShortLabel(shortLabel);
  setLongLabel(longLabel);
}

// The version is one four-int property, so setVersion(1, 2, 0, 7, "x") stores [1, 2, 0, 7]; the
// label is a separate string.
void ImageEffectDescriptor::setVersion(int major, int minor, int micro, int build, const std::string& versionLabel) {
  props_.propSetIntN(kOfxPropVersion, {major, minor, micro, build});
  props_.propSetString(kOfxPropVersionLabel, versionLabel);
}

void ImageEffectDescriptor::setPluginGrouping(const std::string& grouping) {
  props_.propSetString(kOfxImageEffectPluginPropGrouping, grouping);
}
void ImageEffectDescriptor::setPluginDescription(const std::string& description) {
  props_.propSetString(kOfxPropPluginDescription, description);
}
// Appends by writing at the index equal to the current dimension: after two contexts the dimension
// is 2, so a third goes to index 2. Nothing here filters duplicates.
void ImageEffectDescriptor::addSupportedContext(ContextEnum context) {
  props_.propSetString(kOfxImageEffectPropSupportedContexts, mapContextEnumToStr(context),
                       props_.propGetDimension(kOfxImageEffectPropSupportedContexts));
}
// Same append pattern as addSupportedContext, one depth string per call.
void ImageEffectDescriptor::addSupportedBitDepth(BitDepthEnum depth) {
  props_.propSetString(kOfxImageEffectPropSupportedPixelDepths, mapBitDepthEnumToStr(depth),
                       props_.propGetDimension(kOfxImageEffectPropSupportedPixelDepths));
}
void ImageEffectDescriptor::setSingleInstance(bool single) {
  setFlag(props_, kOfxImageEffectPluginPropSingleInstance, single);
}
void ImageEffectDescriptor::setHostFrameThreading(bool hostThreading) {
  setFlag(props_, kOfxImageEffectPluginPropHostFrameThreading, hostThreading);
}
void ImageEffectDescriptor::setTemporalClipAccess(bool access) {
  setFlag(props_, kOfxImageEffectPropTemporalClipAccess, access);
}
void ImageEffectDescriptor::setRenderTwiceAlways(bool twice) {
  setFlag(props_, kOfxImageEffectPluginPropFieldRenderTwiceAlways, twice);
}
void ImageEffectDescriptor::setSupportsMultipleClipPARs(bool multiple) {
  setFlag(props_, kOfxImageEffectPropSupportsMultipleClipPARs, multiple);
}
void ImageEffectDescriptor::setSupportsMultipleClipDepths(bool multiple) {
  setFlag(props_, kOfxImageEffectPropSupportsMultipleClipDepths, multiple);
}
void ImageEffectDescriptor::setSupportsMultiResolution(bool multiResolution) {
  setFlag(props_, kOfxImageEffectPropSupportsMultiResolution, multiResolution);
}
void ImageEffectDescriptor::setSupportsTiles(bool tiles) {
  setFlag(props_, kOfxImageEffectPropSupportsTiles, tiles);
}
// The enum is stored as the host's string form through mapRenderSafetyEnumToStr.
void ImageEffectDescriptor::setRenderThreadSafety(RenderSafetyEnum safety) {
  props_.propSetString(kOfxImageEffectPluginRenderThreadSafety, mapRenderSafetyEnumToStr(safety));
}
void ImageEffectDescriptor::setSupportsOpenCLRender(bool supported) {
  // Written at index 0 with the trailing false argument, the form this code uses for properties a
  // host may not define; the value is the string true or false.
  props_.propSetString(kOfxImageEffectPropOpenCLRenderSupported, trueOrFalse(supported), 0, false);
}
void ImageEffectDescriptor::setSupportsCudaRender(bool supported) {
  props_.propSetString(kOfxImageEffectPropCudaRenderSupported, trueOrFalse(supported), 0, false);
}
void ImageEffectDescriptor::setSupportsCudaStream(bool supported) {
  props_.propSetString(kOfxImageEffectPropCudaStreamSupported, trueOrFalse(supported), 0, false);
}
void ImageEffectDescriptor::setNoSpatialAwareness(bool none) {
  props_.propSetString(kOfxImageEffectPropNoSpatialAwareness, trueOrFalse(none), 0, false);
}

// Takes ownership of the overlay descriptor, so its main entry stays valid as long as this
// descriptor lives; passing null clears the property to a null pointer.
void ImageEffectDescriptor::setOverlayInteractDescriptor(std::unique_ptr<EffectOverlayDescriptor> descriptor) {
  overlay_ = std::move(descriptor);
  props_.propSetPointer(kOfxImageEffectPluginPropOverlayInteractV1,
                        overlay_ ? reinterpret_cast<void*>(overlay_->getMainEntry()) : nullptr);
}

// Optional read: the trailing false marks a property the host may leave out.
std::string ImageEffectDescriptor::getPluginFilePath() const {
  return props_.propGetString(kOfxPluginPropFilePath, 0, false);
}

// Repeated names return the descriptor made the first time without asking the host again. The map
// owns each descriptor on the heap, so the returned pointer stays valid for the life of this
// object.
ClipDescriptor* ImageEffectDescriptor::defineClip(const std::string& name) {
  if (auto found = clips_.find(name); found != clips_.end()) {
    return found->second.get();
  }
  OfxPropertySetHandle props = nullptr;
  // The host returns the clip's property set, which is handed to the new ClipDescriptor.
  check(effectSuite().clipDefine(handle_, name.c_str(), &props));
  auto clip = std::make_unique<ClipDescriptor>(name, props);
  ClipDescriptor* result = clip.get();
  clips_.emplace(name, std::move(clip));
  return result;
}

// ---------------------------------------------------------------- ImageEffect

ImageEffect::ImageEffect(OfxImageEffectHandle handle) : handle_(handle) {
  OfxPropertySetHandle props = nullptr;
  check(effectSuite().getPropertySet(handle, &props));
  props_.propSetHandle(props);
  OfxParamSetHandle params = nullptr;
  check(effectSuite().getParamSet(handle, &params));
  setParamSetHandle(params);
  // The context is read once, with a required read, and kept for the life of the instance.
  context_ = mapStrToContextEnum(props_.propGetString(kOfxImageEffectPropContext));
}

ImageEffect::~ImageEffect() = default;

// Same name-keyed cache as defineClip, but under clips_mutex_, so concurrent callers neither both
// ask the host for the same clip nor race on the map.
Clip* ImageEffect::fetchClip(const std::string& name) {
  std::lock_guard lock(clips_mutex_);
  if (auto found = clips_.find(name); found != clips_.end()) {
    return found->second.get();
  }
  OfxImageClipHandle handle = nullptr;
  OfxPropertySetHandle props = nullptr;
  check(effectSuite().clipGetHandle(handle_, name.c_str(), &handle, &props));
  auto clip = std::make_unique<Clip>(name, handle, props);
  Clip* result = clip.get();
  clips_.emplace(name, std::move(clip));
  return result;
}

// A two-dimension double property read as x from index 0 and y from index 1.
OfxPointD ImageEffect::getProjectSize() const {
  return {props_.propGetDouble(kOfxImageEffectPropProjectSize, 0), props_.propGetDouble(kOfxImageEffectPropProjectSize, 1)};
}
OfxPointD ImageEffect::getProjectOffset() const {
  return {props_.propGetDouble(kOfxImageEffectPropProjectOffset, 0),
          props_.propGetDouble(kOfxImageEffectPropProjectOffset, 1)};
}
OfxPointD ImageEffect::getProjectExtent() const {
  return {props_.propGetDouble(kOfxImageEffectPropProjectExtent, 0),
          props_.propGetDouble(kOfxImageEffectPropProjectExtent, 1)};
}
double ImageEffect::getProjectPixelAspectRatio() const {
  return props_.propGetDouble(kOfxImageEffectPropProjectPixelAspectRatio);
}
double ImageEffect::getEffectDuration() const {
  return props_.propGetDouble(kOfxImageEffectInstancePropEffectDuration);
}
double ImageEffect::getFrameRate() const { return props_.propGetDouble(kOfxImageEffectPropFrameRate); }
// Optional read: a host that leaves the property out is treated as non-interactive.
bool ImageEffect::isInteractive() const { return props_.propGetInt(kOfxPropIsInteractive, 0, false) != 0; }

Message::MessageReplyEnum ImageEffect::sendMessage(Message::MessageTypeEnum type, const std::string& id,
                                                   const std::string& text) {
  return Message::post(handle_, type, id, text);
}

// Without the V2 message suite this falls back to a one-off message, which is not persistent and
// so is not removed by clearPersistentMessage.
Message::MessageReplyEnum ImageEffect::setPersistentMessage(Message::MessageTypeEnum type, const std::string& id,
                                                            const std::string& text) {
  const OfxMessageSuiteV2* suite = Private::suites().messageV2;
  if (suite == nullptr) {
    return sendMessage(type, id, text);
  }
  return replyOf(suite->setPersistentMessage(handle_, mapMessageTypeEnumToStr(type), id.c_str(), "%s", text.c_str()));
}

// Does nothing when the host lacks the V2 message suite.
void ImageEffect::clearPersistentMessage() {
  if (const OfxMessageSuiteV2* suite = Private::suites().messageV2) {
    suite->clearPersistentMessage(handle_);
  }
}

// Any nonzero answer from the host means the current work should stop.
bool ImageEffect::abort() const { return effectSuite().abort(handle_) != 0; }

// Prefers the V2 suite, which takes the id; the V1 suite gets only the label. If neither exists
// status stays kOfxStatFailed, so progress_started_ is false and later updates and ends skip the
// host.
void ImageEffect::progressStart(const std::string& label, const std::string& id) {
  const Private::Suites& suites = Private::suites();
  OfxStatus status = kOfxStatFailed;
  if (suites.progressV2 != nullptr) {
    status = suites.progressV2->progressStart(handle_, label.c_str(), id.c_str());
  } else if (suites.progressV1 != nullptr) {
    status = suites.progressV1->progressStart(handle_, label.c_str());
  }
  progress_started_ = status == kOfxStatOK;
}

// Returns true, meaning carry on, when no progress bar was started; otherwise false only when the
// host replies kOfxStatReplyNo, and any other status, errors included, counts as carry on.
bool ImageEffect::progressUpdate(double fraction) {
  if (!progress_started_) {
    return true;
  }
  const Private::Suites& suites = Private::suites();
  // progress_started_ is true only after one of the two suites answered OK, and the same V2-first
  // preference picks the suite here.
  const OfxStatus status = suites.progressV2 != nullptr ? suites.progressV2->progressUpdate(handle_, fraction)
                                                        : suites.progressV1->progressUpdate(handle_, fraction);
  return status != kOfxStatReplyNo;
}

void ImageEffect::progressEnd() {
  if (!progress_started_) {
    return;
  }
  const Private::Suites& suites = Private::suites();
  if (suites.progressV2 != nullptr) {
    suites.progressV2->progressEnd(handle_);
  } else {
    suites.progressV1->progressEnd(handle_);
  }
  // Reset so a repeated progressEnd or a later update stays away from the host until the next
  // successful start.
  progress_started_ = false;
}

// Returns 0.0 when the host has no time-line suite; the suite's status is not checked.
double ImageEffect::timeLineGetTime() const {
  double time = 0.0;
  if (const OfxTimeLineSuiteV1* suite = Private::suites().timeLine) {
    suite->getTime(handle_, &time);
  }
  return time;
}

void ImageEffect::timeLineGotoTime(double time) {
  if (const OfxTimeLineSuiteV1* suite = Private::suites().timeLine) {
    suite->gotoTime(handle_, time);
  }
}

// Both bounds are zeroed first, so a host without the time-line suite yields 0 to 0.
void ImageEffect::timeLineGetBounds(double& first, double& last) const {
  first = 0.0;
  last = 0.0;
  if (const OfxTimeLineSuiteV1* suite = Private::suites().timeLine) {
    suite->getTimeBounds(handle_, &first, &last);
  }
}

// Default handlers do nothing and return nothing, so an effect only supplies the ones it needs.
void ImageEffect::beginSequenceRender(const BeginSequenceRenderArguments&) {}
void ImageEffect::endSequenceRender(const EndSequenceRenderArguments&) {}
void ImageEffect::changedParam(const InstanceChangedArgs&, const std::string&) {}
void ImageEffect::changedClip(const InstanceChangedArgs&, const std::string&) {}
void ImageEffect::beginChanged(InstanceChangeReason) {}
void ImageEffect::endChanged(InstanceChangeReason) {}
void ImageEffect::purgeCaches() {}
void ImageEffect::syncPrivateData() {}
void ImageEffect::beginEdit() {}
void ImageEffect::endEdit() {}

}  // namespace OFX
