/*
 * Wraps OFX clip descriptors, clips and fetched images over host property sets and the image
 * effect suite. ClipDescriptor writes describe-time clip properties. Clip reads a clip instance's
 * properties and asks clipGetImage for an Image, which owns the returned image handle and hands it
 * back to the host when destroyed. Suite failures become exceptions through
 * throwSuiteStatusException. The one exception is kOfxStatFailed from a fetch, which yields a null
 * pointer instead.
 */
#include "ofx/support/clip.h"

#include "ofx/support/exceptions.h"
#include "suites.h"

namespace OFX {

ClipDescriptor::ClipDescriptor(const std::string& name, OfxPropertySetHandle props) : name_(name), props_(props) {}

void ClipDescriptor::addSupportedComponent(PixelComponentEnum components) {
  // The index written is the property's current dimension, so each call appends one more component
  // string after those already set. For example, with RGBA already added (dimension 1), adding
  // Alpha writes index 1. Repeated components are not filtered out.
  props_.propSetString(kOfxImageEffectPropSupportedComponents, mapPixelComponentEnumToStr(components),
                       props_.propGetDimension(kOfxImageEffectPropSupportedComponents));
}
void ClipDescriptor::setTemporalClipAccess(bool access) {
  // Boolean properties are stored as the ints 0 and 1, as every setter below does.
  props_.propSetInt(kOfxImageEffectPropTemporalClipAccess, access ? 1 : 0);
}
void ClipDescriptor::setSupportsTiles(bool tiles) { props_.propSetInt(kOfxImageEffectPropSupportsTiles, tiles ? 1 : 0); }
void ClipDescriptor::setIsMask(bool mask) { props_.propSetInt(kOfxImageClipPropIsMask, mask ? 1 : 0); }
void ClipDescriptor::setOptional(bool optional) { props_.propSetInt(kOfxImageClipPropOptional, optional ? 1 : 0); }

// ---------------------------------------------------------------------- Image

Image::Image(OfxPropertySetHandle props) : props_(props) {}

// Releasing the handle ends the host's image, so pointers obtained from getPixelData or
// getOpenCLImage must not outlive this Image.
Image::~Image() {
  // Every image handle goes back to the host before the action returns.
  Private::suites().imageEffect->clipReleaseImage(props_.propSetHandle());
}

void* Image::getPixelData() const { return props_.propGetPointer(kOfxImagePropData, 0, false); }
void* Image::getOpenCLImage() const { return props_.propGetPointer(kOfxImageEffectPropOpenCLImage, 0, false); }

OfxRectI Image::getBounds() const {
  // Indices 0 to 3 of the bounds property fill OfxRectI's fields in order: x1, y1, x2, y2.
  return {props_.propGetInt(kOfxImagePropBounds, 0), props_.propGetInt(kOfxImagePropBounds, 1),
          props_.propGetInt(kOfxImagePropBounds, 2), props_.propGetInt(kOfxImagePropBounds, 3)};
}

OfxRectI Image::getRegionOfDefinition() const {
  return {props_.propGetInt(kOfxImagePropRegionOfDefinition, 0), props_.propGetInt(kOfxImagePropRegionOfDefinition, 1),
          props_.propGetInt(kOfxImagePropRegionOfDefinition, 2),
          props_.propGetInt(kOfxImagePropRegionOfDefinition, 3)};
}

// The OFX standard allows negative row bytes for images stored bottom-up, so callers stepping rows
// must keep the sign.
int Image::getRowBytes() const { return props_.propGetInt(kOfxImagePropRowBytes); }
BitDepthEnum Image::getPixelDepth() const {
  return mapStrToBitDepthEnum(props_.propGetString(kOfxImageEffectPropPixelDepth));
}
PixelComponentEnum Image::getPixelComponents() const {
  return mapStrToPixelComponentEnum(props_.propGetString(kOfxImageEffectPropComponents));
}

// A custom or none component yields 0, so any caller dividing by this count must check for zero
// first.
int Image::getPixelComponentCount() const {
  switch (getPixelComponents()) {
    case ePixelComponentRGBA: return 4;
    case ePixelComponentRGB: return 3;
    case ePixelComponentAlpha: return 1;
    default: return 0;
  }
}

PreMultiplicationEnum Image::getPreMultiplication() const {
  return mapStrToPreMultiplicationEnum(props_.propGetString(kOfxImageEffectPropPreMultiplication, 0, false));
}
OfxPointD Image::getRenderScale() const {
  return {props_.propGetDouble(kOfxImageEffectPropRenderScale, 0, false),
          props_.propGetDouble(kOfxImageEffectPropRenderScale, 1, false)};
}
double Image::getPixelAspectRatio() const { return props_.propGetDouble(kOfxImagePropPixelAspectRatio, 0, false); }
FieldEnum Image::getField() const { return mapStrToFieldEnum(props_.propGetString(kOfxImagePropField, 0, false)); }
std::string Image::getUniqueIdentifier() const {
  return props_.propGetString(kOfxImagePropUniqueIdentifier, 0, false);
}

// ----------------------------------------------------------------------- Clip

Clip::Clip(const std::string& name, OfxImageClipHandle handle, OfxPropertySetHandle props)
    : name_(name), handle_(handle), props_(props) {}

BitDepthEnum Clip::getPixelDepth() const {
  return mapStrToBitDepthEnum(props_.propGetString(kOfxImageEffectPropPixelDepth));
}
PixelComponentEnum Clip::getPixelComponents() const {
  return mapStrToPixelComponentEnum(props_.propGetString(kOfxImageEffectPropComponents));
}
BitDepthEnum Clip::getUnmappedPixelDepth() const {
  return mapStrToBitDepthEnum(props_.propGetString(kOfxImageClipPropUnmappedPixelDepth));
}
PixelComponentEnum Clip::getUnmappedPixelComponents() const {
  return mapStrToPixelComponentEnum(props_.propGetString(kOfxImageClipPropUnmappedComponents));
}
PreMultiplicationEnum Clip::getPreMultiplication() const {
  return mapStrToPreMultiplicationEnum(props_.propGetString(kOfxImageEffectPropPreMultiplication));
}
bool Clip::isConnected() const { return props_.propGetInt(kOfxImageClipPropConnected) != 0; }
double Clip::getPixelAspectRatio() const { return props_.propGetDouble(kOfxImagePropPixelAspectRatio); }
double Clip::getFrameRate() const { return props_.propGetDouble(kOfxImageEffectPropFrameRate); }
// The two indices of the frame range property become the range's min and max.
OfxRangeD Clip::getFrameRange() const {
  return {props_.propGetDouble(kOfxImageEffectPropFrameRange, 0), props_.propGetDouble(kOfxImageEffectPropFrameRange, 1)};
}

OfxRectD Clip::getRegionOfDefinition(double time) const {
  // The rectangle starts zeroed, but a failing status throws before it is returned, so callers
  // never see these zeros as a real region.
  OfxRectD bounds{0.0, 0.0, 0.0, 0.0};
  const OfxStatus status = Private::suites().imageEffect->clipGetRegionOfDefinition(handle_, time, &bounds);
  if (status != kOfxStatOK) {
    throwSuiteStatusException(status);
  }
  return bounds;
}

std::unique_ptr<Image> Clip::fetchImage(double time) const { return fetch(time, nullptr); }
std::unique_ptr<Image> Clip::fetchImage(double time, const OfxRectD& region) const { return fetch(time, &region); }

// A null region asks the host for the whole image at that time. fetchImage's second overload
// passes a caller region instead.
std::unique_ptr<Image> Clip::fetch(double time, const OfxRectD* region) const {
  OfxPropertySetHandle image = nullptr;
  const OfxStatus status = Private::suites().imageEffect->clipGetImage(handle_, time, region, &image);
  if (status == kOfxStatFailed) {
    return nullptr;  // no image at that time: the caller treats it as black
  }
  if (status != kOfxStatOK) {
    throwSuiteStatusException(status);
  }
  // The Image takes over the handle here and releases it when the returned unique_ptr is
  // destroyed.
  return std::make_unique<Image>(image);
}

}  // namespace OFX
