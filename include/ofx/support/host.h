#pragma once
// What the host said about itself in the load action, and small host services
// that are not tied to an effect (memory, threads).

#include <cstddef>
#include <string>
#include <vector>

#include "ofx/support/enums.h"

namespace OFX {

// Read once in the first load action. Properties the host lacks keep the
// defaults below (false, zero, empty), so older hosts read as less capable.
struct ImageEffectHostDescription {
  std::string hostName;
  std::string hostLabel;
  std::string versionLabel;
  int versionMajor = 0;
  int versionMinor = 0;
  int versionMicro = 0;
  // From kOfxPropAPIVersion; 1.0 when the host does not say.
  int APIVersionMajor = 1;
  int APIVersionMinor = 0;
  bool hostIsBackground = false;
  bool supportsOverlays = false;
  bool supportsMultiResolution = false;
  bool supportsTiles = false;
  bool temporalClipAccess = false;
  bool supportsMultipleClipDepths = false;
  bool supportsMultipleClipPARs = false;
  bool supportsSetableFrameRate = false;
  bool supportsSetableFielding = false;
  bool supportsStringAnimation = false;
  bool supportsCustomInteract = false;
  bool supportsChoiceAnimation = false;
  bool supportsStrChoice = false;
  bool supportsStrChoiceAnimation = false;
  bool supportsBooleanAnimation = false;
  bool supportsCustomAnimation = false;
  bool supportsOpenCLRender = false;
  bool supportsCudaRender = false;
  bool supportsCudaStream = false;
  bool supportsMetalRender = false;
  int maxParameters = -1;
  int maxPages = 0;
  int pageRowCount = 0;
  int pageColumnCount = 0;
  std::vector<ContextEnum> supportedContexts;
  std::vector<BitDepthEnum> supportedPixelDepths;
  std::vector<PixelComponentEnum> supportedComponents;

  bool supportsContext(ContextEnum context) const;
  bool supportsBitDepth(BitDepthEnum depth) const;
  bool supportsPixelComponent(PixelComponentEnum components) const;
  bool APIVersionAtLeast(int major, int minor) const;
};

// Null before the first load action.
const ImageEffectHostDescription* getImageEffectHostDescription();

namespace Memory {
// Host memory for the plug-in (`instance` may be null). Throws std::bad_alloc.
void* allocate(std::size_t bytes, void* instance = nullptr);
void free(void* data) noexcept;
}  // namespace Memory

namespace MultiThread {

// Runs multiThreadFunction on host threads. An exception thrown on one of
// them is carried back and rethrown by multiThread.
class Processor {
 public:
  virtual ~Processor() = default;
  virtual void multiThreadFunction(unsigned int threadId, unsigned int nThreads) = 0;
  // nThreads 0 means as many as the host has CPUs. Without a host suite the
  // function runs once on the calling thread.
  void multiThread(unsigned int nThreads = 0);
};

unsigned int getNumCPUs();
unsigned int getThreadIndex();
bool isSpawnedThread();

}  // namespace MultiThread

}  // namespace OFX
