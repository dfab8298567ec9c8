/*
 * Turns OFX status codes into names and exceptions, and back again. throwSuiteStatusException
 * raises std::bad_alloc for kOfxStatErrMemory and Exception::Suite for every other code.
 * statusOfCurrentException reverses that from inside a catch block and maps any other exception to
 * kOfxStatFailed.
 */
#include "ofx/support/exceptions.h"

#include <new>

namespace OFX {

std::string mapStatusToString(OfxStatus status) {
  switch (status) {
    case kOfxStatOK: return "kOfxStatOK";
    case kOfxStatFailed: return "kOfxStatFailed";
    case kOfxStatErrFatal: return "kOfxStatErrFatal";
    case kOfxStatErrUnknown: return "kOfxStatErrUnknown";
    case kOfxStatErrMissingHostFeature: return "kOfxStatErrMissingHostFeature";
    case kOfxStatErrUnsupported: return "kOfxStatErrUnsupported";
    case kOfxStatErrExists: return "kOfxStatErrExists";
    case kOfxStatErrFormat: return "kOfxStatErrFormat";
    case kOfxStatErrMemory: return "kOfxStatErrMemory";
    case kOfxStatErrBadHandle: return "kOfxStatErrBadHandle";
    case kOfxStatErrBadIndex: return "kOfxStatErrBadIndex";
    case kOfxStatErrValue: return "kOfxStatErrValue";
    case kOfxStatReplyYes: return "kOfxStatReplyYes";
    case kOfxStatReplyNo: return "kOfxStatReplyNo";
    case kOfxStatReplyDefault: return "kOfxStatReplyDefault";
    case kOfxStatUnlicensed: return "kOfxStatUnlicensed";
    case 1000: return "kOfxStatErrImageFormat";
    // 1001 and 1002 also carry older OpenGL names; the GPU names are current.
    case 1001: return "kOfxStatGPUOutOfMemory";
    case 1002: return "kOfxStatGPURenderFailed";
    // Unlisted codes keep their number. For example, 42 gives "unknown status 42".
    default: return "unknown status " + std::to_string(status);
  }
}

namespace Exception {
// The message text is built once, at construction.
Suite::Suite(OfxStatus status) : status_(status), what_(mapStatusToString(status)) {}
}  // namespace Exception

void throwSuiteStatusException(OfxStatus status) {
  if (status == kOfxStatErrMemory) {
    throw std::bad_alloc();
  }
  throw Exception::Suite(status);
}

// Only call this inside a catch handler. The bare rethrow with no exception being handled calls
// std::terminate.
OfxStatus statusOfCurrentException() noexcept {
  try {
    throw;
  } catch (const Exception::Suite& e) {
    return e.status();
  } catch (const std::bad_alloc&) {
    return kOfxStatErrMemory;
  } catch (...) {
    return kOfxStatFailed;
  }
}

}  // namespace OFX
