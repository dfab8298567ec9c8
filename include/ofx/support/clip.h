#pragma once
// Clip descriptors, clip instances and the images fetched from them.

#include <memory>
#include <string>

#include "ofx/ofx_image_effect.h"
#include "ofx/support/enums.h"
#include "ofx/support/property_set.h"

namespace OFX {

class ClipDescriptor {
 public:
  ClipDescriptor(const std::string& name, OfxPropertySetHandle props);
  ClipDescriptor(const ClipDescriptor&) = delete;
  ClipDescriptor& operator=(const ClipDescriptor&) = delete;

  const std::string& getName() const { return name_; }
  PropertySet& getPropertySet() { return props_; }

  void addSupportedComponent(PixelComponentEnum components);
  void setTemporalClipAccess(bool access);
  void setSupportsTiles(bool tiles);
  void setIsMask(bool mask);
  void setOptional(bool optional);

 private:
  std::string name_;
  PropertySet props_;
};

// An image fetched from a clip; released to the host when destroyed. The pixel
// data is host memory, or a device buffer (cl_mem, CUDA pointer) when the
// render call enabled that back end.
class Image {
 public:
  explicit Image(OfxPropertySetHandle props);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  PropertySet& getPropertySet() { return props_; }
  void* getPixelData() const;
  // An OpenCL image object when the host hands OpenCL images; null otherwise.
  void* getOpenCLImage() const;
  OfxRectI getBounds() const;
  OfxRectI getRegionOfDefinition() const;
  int getRowBytes() const;
  BitDepthEnum getPixelDepth() const;
  PixelComponentEnum getPixelComponents() const;
  int getPixelComponentCount() const;
  PreMultiplicationEnum getPreMultiplication() const;
  OfxPointD getRenderScale() const;
  double getPixelAspectRatio() const;
  FieldEnum getField() const;
  std::string getUniqueIdentifier() const;

 private:
  PropertySet props_;
};

class Clip {
 public:
  Clip(const std::string& name, OfxImageClipHandle handle, OfxPropertySetHandle props);
  Clip(const Clip&) = delete;
  Clip& operator=(const Clip&) = delete;

  const std::string& getName() const { return name_; }
  OfxImageClipHandle getHandle() const { return handle_; }
  PropertySet& getPropertySet() { return props_; }
  const PropertySet& getPropertySet() const { return props_; }

  BitDepthEnum getPixelDepth() const;
  PixelComponentEnum getPixelComponents() const;
  BitDepthEnum getUnmappedPixelDepth() const;
  PixelComponentEnum getUnmappedPixelComponents() const;
  PreMultiplicationEnum getPreMultiplication() const;
  bool isConnected() const;
  double getPixelAspectRatio() const;
  double getFrameRate() const;
  OfxRangeD getFrameRange() const;
  OfxRectD getRegionOfDefinition(double time) const;

  // The image at `time`, or null when the host has none there (the caller
  // treats that as black and transparent). Other host failures are thrown.
  std::unique_ptr<Image> fetchImage(double time) const;
  std::unique_ptr<Image> fetchImage(double time, const OfxRectD& region) const;

 private:
  std::unique_ptr<Image> fetch(double time, const OfxRectD* region) const;

  std::string name_;
  OfxImageClipHandle handle_;
  PropertySet props_;
};

}  // namespace OFX
