// The Host object and the suites that do not belong to effects or params:
// memory, threads, messages, progress and time line.

#include "host.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>

#include "overlay.h"

namespace velmarin::ofxhost {
namespace {

// The one live Host: the constructor claims it with a compare-exchange from null, the destructor
// clears it, and every suite function below reaches the host through Host::current().
std::atomic<Host*> g_current{nullptr};

// -------------------------------------------------------------- memory suite

OfxStatus memory_alloc(void*, size_t size, void** data) {
  // A null out-pointer is refused before anything is allocated. A zero size is raised to one byte,
  // so success always yields a non-null block. The nothrow form turns failure into null, reported
  // as kOfxStatErrMemory.
  if (data == nullptr) return kOfxStatErrBadHandle;
  *data = ::operator new(size == 0 ? 1 : size, std::align_val_t{16}, std::nothrow);
  return *data == nullptr ? kOfxStatErrMemory : kOfxStatOK;
}

// Must match the 16-byte alignment used by memory_alloc, so only its blocks may come here;
// deleting null does nothing and still answers kOfxStatOK.
OfxStatus memory_free(void* data) {
  ::operator delete(data, std::align_val_t{16});
  return kOfxStatOK;
}

const OfxMemorySuiteV1 kMemorySuite = {memory_alloc, memory_free};

// -------------------------------------------------------- multi-thread suite

thread_local unsigned int t_thread_index = 0;
// Set only on threads started by multi_thread; the calling thread keeps false, so it reports index
// 0 and "not spawned".
thread_local bool t_spawned = false;

// Starts count threads, each running function(i, count, argument), and joins them all before
// returning, so argument need only live for the call. With count 4 the function runs with indices
// 0 to 3.
OfxStatus multi_thread(OfxThreadFunctionV1 function, unsigned int count, void* argument) {
  if (function == nullptr) return kOfxStatErrBadHandle;
  // A call from a spawned thread answers kOfxStatErrExists instead of starting a second pool.
  if (t_spawned) return kOfxStatErrExists;  // pools do not nest
  // A count of zero still runs the function once, as index 0 of 1.
  if (count == 0) count = 1;
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (unsigned int i = 0; i < count; ++i) {
    // Captured by value, so each thread keeps its own i, not the loop variable's later values; the
    // thread-locals are set before the function runs so index queries inside it see them.
    threads.emplace_back([=] {
      t_thread_index = i;
      t_spawned = true;
      function(i, count, argument);
    });
  }
  // Every thread is joined, so a failing or slow worker holds up the return.
  for (std::thread& thread : threads) thread.join();
  return kOfxStatOK;
}

// hardware_concurrency may report 0 when it cannot tell; that is answered as 1 so callers never
// get zero threads.
OfxStatus multi_thread_num_cpus(unsigned int* count) {
  if (count == nullptr) return kOfxStatErrBadHandle;
  const unsigned int cpus = std::thread::hardware_concurrency();
  *count = cpus == 0 ? 1 : cpus;
  return kOfxStatOK;
}

OfxStatus multi_thread_index(unsigned int* index) {
  if (index == nullptr) return kOfxStatErrBadHandle;
  *index = t_spawned ? t_thread_index : 0;
  return kOfxStatOK;
}

int multi_thread_is_spawned_thread() { return t_spawned ? 1 : 0; }

// A recursive mutex, so its owner may lock it again. lock_count locks are taken on the creating
// thread: with 2 it stays held until that thread unlocks twice; zero or negative takes none.
OfxStatus mutex_create(OfxMutexHandle* mutex, int lock_count) {
  if (mutex == nullptr) return kOfxStatErrBadHandle;
  auto* created = new std::recursive_mutex;
  for (int i = 0; i < lock_count; ++i) created->lock();
  *mutex = reinterpret_cast<OfxMutexHandle>(created);
  return kOfxStatOK;
}

// The handle must come from mutex_create; any other non-null pointer is deleted as a
// recursive_mutex.
OfxStatus mutex_destroy(const OfxMutexHandle mutex) {
  if (mutex == nullptr) return kOfxStatErrBadHandle;
  delete reinterpret_cast<std::recursive_mutex*>(mutex);
  return kOfxStatOK;
}

OfxStatus mutex_lock(const OfxMutexHandle mutex) {
  if (mutex == nullptr) return kOfxStatErrBadHandle;
  reinterpret_cast<std::recursive_mutex*>(mutex)->lock();
  return kOfxStatOK;
}

OfxStatus mutex_unlock(const OfxMutexHandle mutex) {
  if (mutex == nullptr) return kOfxStatErrBadHandle;
  reinterpret_cast<std::recursive_mutex*>(mutex)->unlock();
  return kOfxStatOK;
}

// Does not wait: held by another thread answers kOfxStatFailed, while the owning thread succeeds
// again because the mutex is recursive.
OfxStatus mutex_try_lock(const OfxMutexHandle mutex) {
  if (mutex == nullptr) return kOfxStatErrBadHandle;
  return reinterpret_cast<std::recursive_mutex*>(mutex)->try_lock() ? kOfxStatOK : kOfxStatFailed;
}

const OfxMultiThreadSuiteV1 kMultiThreadSuite = {multi_thread,  multi_thread_num_cpus, multi_thread_index,
                                                 multi_thread_is_spawned_thread, mutex_create, mutex_destroy,
                                                 mutex_lock,    mutex_unlock,          mutex_try_lock};

// ------------------------------------------------------------- message suite

std::string format_text(const char* format, va_list args) {
  // A null format yields empty text.
  if (format == nullptr) return {};
  // A va_list can be consumed once, so the length is measured on a copy and the original is kept
  // for the real write.
  va_list measure;
  va_copy(measure, args);
  const int size = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (size <= 0) return {};
  // One extra byte for the terminator vsnprintf writes, trimmed afterwards: "%d" with 42 measures
  // 2, fills 3 bytes, then resizes to 2. A negative size from an encoding error gives empty text.
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(size));
  return text;
}

// Reads the live host's options on each call, so it needs a current Host.
bool messages_refused() {
  return Host::current().options().message_suite == HostOptions::MessageSuite::refused;
}

// A message names a descriptor, an instance or no effect (null); any other
// handle, an interact's for one, is refused as a real host would.
OfxStatus post(void* handle, const char* type, const char* id, const char* format, va_list args) {
  // Checked first, so a refused message is neither recorded nor echoed.
  if (messages_refused()) return kOfxStatErrMissingHostFeature;
  HostMessage message;
  if (handle != nullptr) {
    // from returns null for any handle that is not an effect object, which becomes
    // kOfxStatErrBadHandle.
    const EffectObject* effect = EffectObject::from(static_cast<OfxImageEffectHandle>(handle));
    if (effect == nullptr) return kOfxStatErrBadHandle;
    message.target = effect->is_instance() ? MessageTarget::instance : MessageTarget::descriptor;
  }
  // Null type or id are stored as empty strings.
  message.type = type == nullptr ? "" : type;
  message.id = id == nullptr ? "" : id;
  message.text = format_text(format, args);
  Host::current().post_message(message);
  // Nobody answers questions in a command-line run.
  if (type != nullptr && std::strcmp(type, kOfxMessageQuestion) == 0) return kOfxStatReplyNo;
  return kOfxStatOK;
}

// The format is the plug-in's printf format: formatting it with its own
// arguments is what the message suite is for.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
OfxStatus message(void* handle, const char* type, const char* id, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const OfxStatus status = post(handle, type, id, format, args);
  va_end(args);
  return status;
}

// Posts exactly as message does; nothing marks the message persistent, so clear_persistent_message
// has nothing to remove.
OfxStatus set_persistent_message(void* handle, const char* type, const char* id, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const OfxStatus status = post(handle, type, id, format, args);
  va_end(args);
  return status;
}
#pragma GCC diagnostic pop

// Only the refused mode changes the answer; otherwise clearing is a no-op that succeeds.
OfxStatus clear_persistent_message(void*) { return messages_refused() ? kOfxStatErrMissingHostFeature : kOfxStatOK; }

const OfxMessageSuiteV2 kMessageSuite = {message, set_persistent_message, clear_persistent_message};

// ----------------------------------------------------- progress and time line

void record(void* instance, const std::string& event) {
  // Handles that are not effect objects are ignored silently, so progress calls on them still
  // answer kOfxStatOK.
  if (EffectObject* effect = EffectObject::from(static_cast<OfxImageEffectHandle>(instance))) {
    effect->events().push_back(event);
  }
}

OfxStatus progress_start_v1(void* instance, const char* label) {
  // A null label records "progressStart:" with nothing after the colon.
  record(instance, std::string("progressStart:") + (label == nullptr ? "" : label));
  return kOfxStatOK;
}

// The second string of version 2 is accepted and dropped.
OfxStatus progress_start_v2(void* instance, const char* label, const char*) { return progress_start_v1(instance, label); }

// Updates are neither recorded nor checked and always succeed.
OfxStatus progress_update(void*, double) { return kOfxStatOK; }

OfxStatus progress_end(void* instance) {
  record(instance, "progressEnd");
  return kOfxStatOK;
}

const OfxProgressSuiteV1 kProgressSuiteV1 = {progress_start_v1, progress_update, progress_end};
const OfxProgressSuiteV2 kProgressSuiteV2 = {progress_start_v2, progress_update, progress_end};

// The time line's current time is the effect's kOfxPropTime property, so it follows
// timeline_goto_time and any other writer of that property.
OfxStatus timeline_get_time(void* instance, double* time) {
  EffectObject* effect = EffectObject::from(static_cast<OfxImageEffectHandle>(instance));
  if (effect == nullptr || time == nullptr) return kOfxStatErrBadHandle;
  *time = effect->props().get_double(kOfxPropTime);
  return kOfxStatOK;
}

OfxStatus timeline_goto_time(void* instance, double time) {
  EffectObject* effect = EffectObject::from(static_cast<OfxImageEffectHandle>(instance));
  if (effect == nullptr) return kOfxStatErrBadHandle;
  effect->props().set_double(kOfxPropTime, time);
  return kOfxStatOK;
}

// The time line is a single frame at the current time: with time 12, first and last both read 12.
OfxStatus timeline_get_bounds(void* instance, double* first, double* last) {
  EffectObject* effect = EffectObject::from(static_cast<OfxImageEffectHandle>(instance));
  if (effect == nullptr || first == nullptr || last == nullptr) return kOfxStatErrBadHandle;
  *first = effect->props().get_double(kOfxPropTime);
  *last = *first;
  return kOfxStatOK;
}

const OfxTimeLineSuiteV1 kTimeLineSuite = {timeline_get_time, timeline_goto_time, timeline_get_bounds};

// Only exact name and version pairs match; anything else, including a null name, gives null.
const void* fetch_suite(OfxPropertySetHandle, const char* name, int version) {
  if (name == nullptr) return nullptr;
  const std::string_view suite(name);
  if (suite == kOfxPropertySuite && version == 1) return property_suite();
  if (suite == kOfxImageEffectSuite && version == 1) return image_effect_suite();
  if (suite == kOfxParameterSuite && version == 1) return parameter_suite();
  if (suite == kOfxMemorySuite && version == 1) return &kMemorySuite;
  if (suite == kOfxMultiThreadSuite && version == 1) return &kMultiThreadSuite;
  // Version 2 begins with the version 1 member, so one table serves both.
  if (suite == kOfxMessageSuite && (version == 1 || version == 2)) {
    // absent hides the suite; refused hands out the table, whose calls then answer
    // kOfxStatErrMissingHostFeature.
    return Host::current().options().message_suite == HostOptions::MessageSuite::absent ? nullptr : &kMessageSuite;
  }
  if (suite == kOfxProgressSuite && version == 1) return &kProgressSuiteV1;
  if (suite == kOfxProgressSuite && version == 2) return &kProgressSuiteV2;
  if (suite == kOfxTimeLineSuite && version == 1) return &kTimeLineSuite;
  if (suite == kOfxInteractSuite && version == 1) return interact_suite();
  return nullptr;
}

}  // namespace

// A status from 0 to 15 indexes kNames, so 13 gives "kOfxStatReplyNo"; the listed larger codes are
// matched one by one, and any other value, say 99, becomes "status 99".
std::string status_name(OfxStatus status) {
  static const char* const kNames[] = {
      "kOfxStatOK",          "kOfxStatFailed",     "kOfxStatErrFatal",      "kOfxStatErrUnknown",
      "kOfxStatErrMissingHostFeature",             "kOfxStatErrUnsupported", "kOfxStatErrExists",
      "kOfxStatErrFormat",   "kOfxStatErrMemory",  "kOfxStatErrBadHandle",  "kOfxStatErrBadIndex",
      "kOfxStatErrValue",    "kOfxStatReplyYes",   "kOfxStatReplyNo",       "kOfxStatReplyDefault",
      "kOfxStatUnlicensed"};
  if (status >= 0 && status < static_cast<int>(std::size(kNames))) return kNames[status];
  if (status == kOfxStatErrImageFormat) return "kOfxStatErrImageFormat";
  if (status == kOfxStatGPUOutOfMemory) return "kOfxStatGPUOutOfMemory";
  if (status == kOfxStatGPURenderFailed) return "kOfxStatGPURenderFailed";
  return "status " + std::to_string(status);
}

// The compare-exchange succeeds only while no Host exists; a second one throws before changing
// anything, leaving the first in place.
Host::Host(HostOptions options) : options_(std::move(options)) {
  Host* expected = nullptr;
  if (!g_current.compare_exchange_strong(expected, this)) {
    throw HostError("only one OFX host may exist at a time");
  }
  // set_lacking is static and shared by every store; the destructor resets it to empty.
  PropertyStore::set_lacking(options_.lacking_properties);
  PropertyStore& p = properties_;
  p.set_string(kOfxPropType, kOfxTypeImageEffectHost);
  p.set_string(kOfxPropName, options_.name);
  p.set_string(kOfxPropLabel, options_.name);
  p.set_ints(kOfxPropVersion, {1, 0, 0});
  p.set_string(kOfxPropVersionLabel, "1.0");
  p.set_ints(kOfxPropAPIVersion, {1, 5});
  p.set_int(kOfxImageEffectHostPropIsBackground, 1);
  p.set_int(kOfxImageEffectPropSupportsOverlays, 1);
  p.set_int(kOfxImageEffectPropSupportsMultiResolution, 0);
  p.set_int(kOfxImageEffectPropSupportsTiles, 0);
  p.set_int(kOfxImageEffectPropTemporalClipAccess, 0);
  p.set_strings(kOfxImageEffectPropSupportedComponents, {kOfxImageComponentRGBA});
  p.set_strings(kOfxImageEffectPropSupportedContexts, {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral});
  p.set_strings(kOfxImageEffectPropSupportedPixelDepths, {kOfxBitDepthFloat});
  p.set_int(kOfxImageEffectPropSupportsMultipleClipDepths, 0);
  p.set_int(kOfxImageEffectPropSupportsMultipleClipPARs, 0);
  p.set_int(kOfxImageEffectPropSetableFrameRate, 0);
  p.set_int(kOfxImageEffectPropSetableFielding, 0);
  p.set_int(kOfxParamHostPropSupportsCustomInteract, 0);
  p.set_int(kOfxParamHostPropSupportsStringAnimation, 0);
  p.set_int(kOfxParamHostPropSupportsChoiceAnimation, 0);
  p.set_int(kOfxParamHostPropSupportsBooleanAnimation, 0);
  p.set_int(kOfxParamHostPropSupportsCustomAnimation, 0);
  p.set_int(kOfxParamHostPropSupportsStrChoice, options_.string_choices ? 1 : 0);
  p.set_int(kOfxParamHostPropSupportsStrChoiceAnimation, 0);
  p.set_int(kOfxParamHostPropMaxParameters, -1);
  p.set_int(kOfxParamHostPropMaxPages, 0);
  p.set_ints(kOfxParamHostPropPageRowColumnCount, {0, 0});
  p.set_string(kOfxImageEffectHostPropNativeOrigin, kOfxHostNativeOriginBottomLeft);
  p.set_string(kOfxImageEffectPropOpenCLRenderSupported, options_.opencl ? "true" : "false");
  p.set_string(kOfxImageEffectPropOpenCLSupported, "false");
  p.set_string(kOfxImageEffectPropCudaRenderSupported, "false");
  p.set_string(kOfxImageEffectPropCudaStreamSupported, "false");
  p.set_string(kOfxImageEffectPropMetalRenderSupported, "false");
  // The host handle plug-ins receive is this property store's handle, and fetch_suite is how they
  // reach every suite above.
  ofx_host_.host = properties_.handle();
  ofx_host_.fetchSuite = fetch_suite;
}

// The lacking set is cleared before g_current is released, so the next Host starts with none.
Host::~Host() {
  PropertyStore::set_lacking({});
  g_current.store(nullptr);
}

// Aborts the process instead of throwing or returning null.
Host& Host::current() {
  Host* host = g_current.load();
  if (host == nullptr) {
    // Only reachable if a plug-in calls a suite after its host is gone.
    std::fputs("ofx-host: a suite was called with no host\n", stderr);
    std::abort();
  }
  return *host;
}

// Returns a copy taken under the lock, so callers read a snapshot while render threads go on
// posting.
std::vector<HostMessage> Host::messages() const {
  std::lock_guard lock(messages_mutex_);
  return messages_;
}

// Storing and echoing share one lock, so echoed lines from several threads do not interleave. The
// callback runs after the lock is released, so one that reads messages or posts again does not
// deadlock on the non-recursive mutex.
void Host::post_message(const HostMessage& message) {
  {
    std::lock_guard lock(messages_mutex_);
    messages_.push_back(message);
    if (options_.echo_messages) {
      // std::endl flushes each line as it is posted.
      std::cout << message.type << '|' << message.id << '|' << message.text << std::endl;
    }
  }
  if (options_.on_message) options_.on_message(message);
}

// Only error and fatal messages count; warnings, questions and other types do not.
bool Host::has_error_message() const {
  std::lock_guard lock(messages_mutex_);
  for (const HostMessage& m : messages_) {
    if (m.type == kOfxMessageError || m.type == kOfxMessageFatal) return true;
  }
  return false;
}

}  // namespace velmarin::ofxhost
