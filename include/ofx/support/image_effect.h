#pragma once
// Effect descriptors, effect instances and the arguments of their actions.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ofx/ofx_image_effect.h"
#include "ofx/support/clip.h"
#include "ofx/support/enums.h"
#include "ofx/support/params.h"
#include "ofx/support/property_set.h"

namespace OFX {

class EffectOverlayDescriptor;

namespace Message {
// Posts `text` unchanged (sent as "%s" + text) on an effect handle: the
// descriptor in the describe actions, the instance in every other, or null.
// A host without a message suite shows nothing, and one may answer that it
// lacks the feature; both come back as eMessageReplyFailed, never as an
// exception. A question's answer comes back as yes/no, others as OK.
MessageReplyEnum post(OfxImageEffectHandle handle, MessageTypeEnum type, const std::string& id,
                      const std::string& text);
}  // namespace Message

// Arguments of the render action. Value-initialised ({}), it is the render
// at time 0 with nothing enabled; the time is the first member on purpose.
struct RenderArguments {
  double time;
  OfxPointD renderScale;
  OfxRectI renderWindow;
  FieldEnum fieldToRender;
  bool sequentialRenderStatus;
  bool interactiveRenderStatus;
  bool renderQualityDraft;
  // Which back end the host enabled for this call; the image data pointers
  // are then device memory of that back end.
  bool isEnabledOpenGLRender;
  bool isEnabledOpenCLRender;
  bool isEnabledCudaRender;
  bool isEnabledMetalRender;
  // The host's queue or stream for this call; null when it gives none.
  void* pOpenCLCmdQ;
  void* pCudaStream;
  void* pMetalCmdQ;
  // 1.5.1 flags; false when the host does not send them.
  bool noSpatialAwareness;
  bool thumbnailRender;
};

struct SequenceRenderArguments {
  OfxRangeD frameRange;
  double frameStep;
  bool isInteractive;
  OfxPointD renderScale;
  bool sequentialRenderStatus;
  bool interactiveRenderStatus;
  bool isEnabledOpenGLRender;
  bool isEnabledOpenCLRender;
  bool isEnabledCudaRender;
  bool isEnabledMetalRender;
  void* pOpenCLCmdQ;
  void* pCudaStream;
  void* pMetalCmdQ;
};
using BeginSequenceRenderArguments = SequenceRenderArguments;
using EndSequenceRenderArguments = SequenceRenderArguments;

struct InstanceChangedArgs {
  InstanceChangeReason reason;
  double time;
  OfxPointD renderScale;
};

// The effect being described: its properties, clips and parameters.
class ImageEffectDescriptor : public ParamSetDescriptor {
 public:
  explicit ImageEffectDescriptor(OfxImageEffectHandle handle);
  ~ImageEffectDescriptor() override;

  OfxImageEffectHandle getImageEffectHandle() const { return handle_; }
  PropertySet& getPropertySet() { return props_; }

  void setLabel(const std::string& label);
  void setShortLabel(const std::string& label);
  void setLongLabel(const std::string& label);
  void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
  // kOfxPropVersion {major, minor, micro, build} and kOfxPropVersionLabel.
  void setVersion(int major, int minor, int micro, int build, const std::string& versionLabel);
  void setPluginGrouping(const std::string& grouping);
  void setPluginDescription(const std::string& description);
  void addSupportedContext(ContextEnum context);
  void addSupportedBitDepth(BitDepthEnum depth);
  void setSingleInstance(bool single);
  void setHostFrameThreading(bool hostThreading);
  void setTemporalClipAccess(bool access);
  void setRenderTwiceAlways(bool twice);
  void setSupportsMultipleClipPARs(bool multiple);
  void setSupportsMultipleClipDepths(bool multiple);
  void setSupportsMultiResolution(bool multiResolution);
  void setSupportsTiles(bool tiles);
  void setRenderThreadSafety(RenderSafetyEnum safety);
  // The GPU render declarations are "true"/"false" strings of OFX 1.5 and the
  // spatial-awareness flag one of 1.5.1; hosts that lack them ignore them.
  void setSupportsOpenCLRender(bool supported);
  void setSupportsCudaRender(bool supported);
  void setSupportsCudaStream(bool supported);
  void setNoSpatialAwareness(bool none);
  // Takes ownership and registers its entry point as the effect's overlay.
  void setOverlayInteractDescriptor(std::unique_ptr<EffectOverlayDescriptor> descriptor);

  // The bundle folder the host loaded the plug-in from (empty when not said).
  std::string getPluginFilePath() const;

  ClipDescriptor* defineClip(const std::string& name);

 private:
  OfxImageEffectHandle handle_;
  PropertySet props_;
  std::map<std::string, std::unique_ptr<ClipDescriptor>> clips_;
  std::unique_ptr<EffectOverlayDescriptor> overlay_;
};

// One instance of the effect. The layer routes the host's instance actions to
// the virtual functions below; their exceptions become the action's status.
class ImageEffect : public ParamSet {
 public:
  explicit ImageEffect(OfxImageEffectHandle handle);
  ~ImageEffect() override;

  OfxImageEffectHandle getHandle() const { return handle_; }
  PropertySet& getPropertySet() { return props_; }
  const PropertySet& getPropertySet() const { return props_; }
  ContextEnum getContext() const { return context_; }

  // Clips are owned by the effect; fetching a name twice returns one object.
  // Throws Exception::Suite for a clip the host does not have.
  Clip* fetchClip(const std::string& name);

  OfxPointD getProjectSize() const;
  OfxPointD getProjectOffset() const;
  OfxPointD getProjectExtent() const;
  double getProjectPixelAspectRatio() const;
  double getEffectDuration() const;
  double getFrameRate() const;
  bool isInteractive() const;

  // Posts `text` on the instance, as Message::post does.
  Message::MessageReplyEnum sendMessage(Message::MessageTypeEnum type, const std::string& id,
                                        const std::string& text);
  Message::MessageReplyEnum setPersistentMessage(Message::MessageTypeEnum type, const std::string& id,
                                                 const std::string& text);
  void clearPersistentMessage();

  // Whether the host wants the current render abandoned.
  bool abort() const;

  // Progress of a long action; without a host suite these do nothing.
  void progressStart(const std::string& label, const std::string& id = "");
  // False when the user asked to cancel.
  bool progressUpdate(double fraction);
  void progressEnd();

  double timeLineGetTime() const;
  void timeLineGotoTime(double time);
  void timeLineGetBounds(double& first, double& last) const;

  // ---- actions
  virtual void render(const RenderArguments& args) = 0;
  virtual void beginSequenceRender(const BeginSequenceRenderArguments& args);
  virtual void endSequenceRender(const EndSequenceRenderArguments& args);
  virtual void changedParam(const InstanceChangedArgs& args, const std::string& paramName);
  virtual void changedClip(const InstanceChangedArgs& args, const std::string& clipName);
  virtual void beginChanged(InstanceChangeReason reason);
  virtual void endChanged(InstanceChangeReason reason);
  virtual void purgeCaches();
  virtual void syncPrivateData();
  virtual void beginEdit();
  virtual void endEdit();

 private:
  OfxImageEffectHandle handle_;
  PropertySet props_;
  ContextEnum context_;
  std::mutex clips_mutex_;  // guards clips_: clips may be fetched from any host thread
  std::map<std::string, std::unique_ptr<Clip>> clips_;
  bool progress_started_ = false;
};

}  // namespace OFX
