/*
 * Holds the process-wide OFX host state. setHost records the host pointer. The first of any nested
 * loadHost calls fetches the suites into g_suites and builds g_description, and unloadHost only
 * counts down. The rest wraps the memory and multithread suites so that host failures become C++
 * exceptions, and exceptions thrown on host worker threads are carried back to the thread that
 * started the run.
 */
#include "ofx/support/host.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>

#include "ofx/support/exceptions.h"
#include "ofx/support/property_set.h"
#include "suites.h"

namespace OFX {
namespace Private {
namespace {

// Atomic, so setHost can publish the host without taking g_load_mutex.
std::atomic<const OfxHost*> g_host{nullptr};
std::mutex g_load_mutex;  // guards g_load_count, g_suites and g_description while loading and unloading
// Counts successful nested loads; only the call that moves it from 0 does any fetching.
int g_load_count = 0;
Suites g_suites;
ImageEffectHostDescription g_description;
// Set only after g_description is written, so getImageEffectHostDescription returns null until the
// first successful load. unloadHost never clears it.
std::atomic<bool> g_description_ready{false};

template <class T>
const T* fetchSuite(const OfxHost* host, const char* name, int version) {
  // host->host is the host's own property set; a suite the host lacks comes back null.
  return static_cast<const T*>(host->fetchSuite(host->host, name, version));
}

// Only the exact string "true" counts; any other value gives false.
bool isTrue(const PropertySet& props, const char* name) { return props.propGetString(name, 0, false) == "true"; }

ImageEffectHostDescription describeHost(OfxPropertySetHandle handle) {
  const PropertySet host(handle);
  ImageEffectHostDescription d;
  d.hostName = host.propGetString(kOfxPropName, 0, false);
  d.hostLabel = host.propGetString(kOfxPropLabel, 0, false);
  d.versionLabel = host.propGetString(kOfxPropVersionLabel, 0, false);
  d.versionMajor = host.propGetInt(kOfxPropVersion, 0, false);
  d.versionMinor = host.propGetInt(kOfxPropVersion, 1, false);
  d.versionMicro = host.propGetInt(kOfxPropVersion, 2, false);
  // The API version is read only when the host supplies it. Otherwise these two fields keep
  // ImageEffectHostDescription's defaults.
  if (host.propGetDimension(kOfxPropAPIVersion, false) > 0) {
    d.APIVersionMajor = host.propGetInt(kOfxPropAPIVersion, 0, false);
    d.APIVersionMinor = host.propGetInt(kOfxPropAPIVersion, 1, false);
  }
  // Integer flags are true when nonzero, unlike the string-valued GPU flags read through isTrue.
  const auto flag = [&host](const char* name) { return host.propGetInt(name, 0, false) != 0; };
  d.hostIsBackground = flag(kOfxImageEffectHostPropIsBackground);
  d.supportsOverlays = flag(kOfxImageEffectPropSupportsOverlays);
  d.supportsMultiResolution = flag(kOfxImageEffectPropSupportsMultiResolution);
  d.supportsTiles = flag(kOfxImageEffectPropSupportsTiles);
  d.temporalClipAccess = flag(kOfxImageEffectPropTemporalClipAccess);
  d.supportsMultipleClipDepths = flag(kOfxImageEffectPropSupportsMultipleClipDepths);
  d.supportsMultipleClipPARs = flag(kOfxImageEffectPropSupportsMultipleClipPARs);
  d.supportsSetableFrameRate = flag(kOfxImageEffectPropSetableFrameRate);
  d.supportsSetableFielding = flag(kOfxImageEffectPropSetableFielding);
  d.supportsStringAnimation = flag(kOfxParamHostPropSupportsStringAnimation);
  d.supportsCustomInteract = flag(kOfxParamHostPropSupportsCustomInteract);
  d.supportsChoiceAnimation = flag(kOfxParamHostPropSupportsChoiceAnimation);
  d.supportsStrChoice = flag(kOfxParamHostPropSupportsStrChoice);
  d.supportsStrChoiceAnimation = flag(kOfxParamHostPropSupportsStrChoiceAnimation);
  d.supportsBooleanAnimation = flag(kOfxParamHostPropSupportsBooleanAnimation);
  d.supportsCustomAnimation = flag(kOfxParamHostPropSupportsCustomAnimation);
  d.supportsOpenCLRender = isTrue(host, kOfxImageEffectPropOpenCLRenderSupported);
  d.supportsCudaRender = isTrue(host, kOfxImageEffectPropCudaRenderSupported);
  d.supportsCudaStream = isTrue(host, kOfxImageEffectPropCudaStreamSupported);
  d.supportsMetalRender = isTrue(host, kOfxImageEffectPropMetalRenderSupported);
  d.maxParameters = host.propGetInt(kOfxParamHostPropMaxParameters, 0, false);
  d.maxPages = host.propGetInt(kOfxParamHostPropMaxPages, 0, false);
  // Rows and columns share one property: rows at index 0, columns at index 1.
  d.pageRowCount = host.propGetInt(kOfxParamHostPropPageRowColumnCount, 0, false);
  d.pageColumnCount = host.propGetInt(kOfxParamHostPropPageRowColumnCount, 1, false);
  // Contexts this library does not know become eContextNone, so the list can hold that value.
  for (const std::string& context : host.propGetStringN(kOfxImageEffectPropSupportedContexts, false)) {
    d.supportedContexts.push_back(mapStrToContextEnum(context));
  }
  for (const std::string& depth : host.propGetStringN(kOfxImageEffectPropSupportedPixelDepths, false)) {
    d.supportedPixelDepths.push_back(mapStrToBitDepthEnum(depth));
  }
  for (const std::string& components : host.propGetStringN(kOfxImageEffectPropSupportedComponents, false)) {
    d.supportedComponents.push_back(mapStrToPixelComponentEnum(components));
  }
  return d;
}

}  // namespace

Suites& suites() { return g_suites; }

void setHost(const OfxHost* host) { g_host.store(host); }

// The count is incremented before the check, and each failure path below undoes it. A failed first
// load therefore leaves the count at 0, and the next call retries the whole fetch.
void loadHost() {
  std::lock_guard lock(g_load_mutex);
  if (g_load_count++ > 0) {
    return;
  }
  const OfxHost* host = g_host.load();
  if (host == nullptr || host->fetchSuite == nullptr) {
    --g_load_count;
    throw Exception::HostInadequate("the host was not set");
  }
  // Suites are gathered locally and assigned at the end, so a load that throws leaves g_suites as
  // it was.
  Suites s;
  s.host = host;
  s.property = fetchSuite<OfxPropertySuiteV1>(host, kOfxPropertySuite, 1);
  s.imageEffect = fetchSuite<OfxImageEffectSuiteV1>(host, kOfxImageEffectSuite, 1);
  s.parameter = fetchSuite<OfxParameterSuiteV1>(host, kOfxParameterSuite, 1);
  s.memory = fetchSuite<OfxMemorySuiteV1>(host, kOfxMemorySuite, 1);
  s.multiThread = fetchSuite<OfxMultiThreadSuiteV1>(host, kOfxMultiThreadSuite, 1);
  if (s.property == nullptr || s.imageEffect == nullptr || s.parameter == nullptr || s.memory == nullptr ||
      s.multiThread == nullptr) {
    --g_load_count;
    throw Exception::HostInadequate("the host lacks a required suite");
  }
  // Messages only tell the user things: a host without them still runs the
  // effect, and every post then shows nothing.
  s.message = fetchSuite<OfxMessageSuiteV1>(host, kOfxMessageSuite, 1);
  // Both message suite versions are fetched, and either may be null independently.
  s.messageV2 = fetchSuite<OfxMessageSuiteV2>(host, kOfxMessageSuite, 2);
  // Version 2 of the progress suite is preferred: its start call takes an id.
  s.progressV2 = fetchSuite<OfxProgressSuiteV2>(host, kOfxProgressSuite, 2);
  // Version 1 is fetched only as a fallback, so at most one of progressV1 and progressV2 is set by
  // a load.
  if (s.progressV2 == nullptr) {
    s.progressV1 = fetchSuite<OfxProgressSuiteV1>(host, kOfxProgressSuite, 1);
  }
  s.timeLine = fetchSuite<OfxTimeLineSuiteV1>(host, kOfxTimeLineSuite, 1);
  s.interact = fetchSuite<OfxInteractSuiteV1>(host, kOfxInteractSuite, 1);
  g_suites = s;
  g_description = describeHost(host->host);
  g_description_ready.store(true);
}

// Unloading clears neither the suites nor the description. The count stops at 0, so an extra
// unload has no effect.
void unloadHost() {
  std::lock_guard lock(g_load_mutex);
  if (g_load_count > 0) {
    --g_load_count;
  }
}

void check(OfxStatus status) {
  if (status != kOfxStatOK) {
    throwSuiteStatusException(status);
  }
}

// This reads the pointer stored under kOfxPropInstanceData on the given property set.
void* instanceData(OfxPropertySetHandle props) {
  return PropertySet(props).propGetPointer(kOfxPropInstanceData, 0, false);
}

}  // namespace Private

const ImageEffectHostDescription* getImageEffectHostDescription() {
  return Private::g_description_ready.load() ? &Private::g_description : nullptr;
}

// These support checks are linear searches over the lists filled by describeHost.
bool ImageEffectHostDescription::supportsContext(ContextEnum context) const {
  return std::find(supportedContexts.begin(), supportedContexts.end(), context) != supportedContexts.end();
}
bool ImageEffectHostDescription::supportsBitDepth(BitDepthEnum depth) const {
  return std::find(supportedPixelDepths.begin(), supportedPixelDepths.end(), depth) != supportedPixelDepths.end();
}
bool ImageEffectHostDescription::supportsPixelComponent(PixelComponentEnum components) const {
  return std::find(supportedComponents.begin(), supportedComponents.end(), components) != supportedComponents.end();
}
// For example, with host API 1.4, APIVersionAtLeast(1, 3) is true and APIVersionAtLeast(2, 0) is
// false.
bool ImageEffectHostDescription::APIVersionAtLeast(int major, int minor) const {
  return APIVersionMajor > major || (APIVersionMajor == major && APIVersionMinor >= minor);
}

namespace Memory {

// This never returns null. A missing suite, a failed call or a null result all throw
// std::bad_alloc.
void* allocate(std::size_t bytes, void* instance) {
  const OfxMemorySuiteV1* suite = Private::suites().memory;
  void* data = nullptr;
  if (suite == nullptr || suite->memoryAlloc(instance, bytes, &data) != kOfxStatOK || data == nullptr) {
    throw std::bad_alloc();
  }
  return data;
}

void free(void* data) noexcept {
  // A null pointer or an absent suite makes this a no-op.
  if (const OfxMemorySuiteV1* suite = Private::suites().memory; suite != nullptr && data != nullptr) {
    suite->memoryFree(data);
  }
}

}  // namespace Memory

namespace MultiThread {
namespace {

// Shared by every worker of one run; it lives on the caller's stack for the length of the suite's
// multiThread call.
struct ThreadRun {
  Processor* processor;
  std::mutex error_mutex;  // guards error: the first failure of any thread wins
  std::exception_ptr error;
};

// Runs on host threads: nothing may escape into the host's C code.
void threadEntry(unsigned int threadIndex, unsigned int threadMax, void* customArg) {
  auto* run = static_cast<ThreadRun*>(customArg);
  // Only the first exception is kept; later failures on other threads are dropped.
  try {
    run->processor->multiThreadFunction(threadIndex, threadMax);
  } catch (...) {
    std::lock_guard lock(run->error_mutex);
    if (!run->error) {
      run->error = std::current_exception();
    }
  }
}

}  // namespace

// Passing 0 threads means one per CPU. With no suite, or one thread, the work runs inline as index
// 0 of 1.
void Processor::multiThread(unsigned int nThreads) {
  const OfxMultiThreadSuiteV1* suite = Private::suites().multiThread;
  if (nThreads == 0) {
    nThreads = getNumCPUs();
  }
  if (suite == nullptr || nThreads <= 1) {
    multiThreadFunction(0, 1);
    return;
  }
  ThreadRun run{this, {}, nullptr};
  const OfxStatus status = suite->multiThread(threadEntry, nThreads, &run);
  // A worker's exception is rethrown before the status is examined, so it takes precedence over
  // any status the suite returned.
  if (run.error) {
    std::rethrow_exception(run.error);
  }
  if (status == kOfxStatErrExists) {
    // Already inside a host thread pool, which cannot nest: run here instead.
    multiThreadFunction(0, 1);
    return;
  }
  if (status != kOfxStatOK) {
    throwSuiteStatusException(status);
  }
}

// Falls back to 1 when the suite is absent, fails, or reports zero CPUs.
unsigned int getNumCPUs() {
  unsigned int count = 1;
  if (const OfxMultiThreadSuiteV1* suite = Private::suites().multiThread) {
    if (suite->multiThreadNumCPUs(&count) != kOfxStatOK || count == 0) {
      count = 1;
    }
  }
  return count;
}

unsigned int getThreadIndex() {
  unsigned int index = 0;
  if (const OfxMultiThreadSuiteV1* suite = Private::suites().multiThread) {
    // The call's status is not checked, so a failing call leaves the index at 0.
    suite->multiThreadIndex(&index);
  }
  return index;
}

bool isSpawnedThread() {
  const OfxMultiThreadSuiteV1* suite = Private::suites().multiThread;
  // Returns false when the multithread suite was never fetched.
  return suite != nullptr && suite->multiThreadIsSpawnedThread() != 0;
}

}  // namespace MultiThread

}  // namespace OFX
