#pragma once
// The host and its suites, as fetched in the first load action. Private to
// the support layer.
//
// Written only by the load and unload actions, which the host sends before
// and after every other call to the binary; read without a lock elsewhere.

#include "ofx/ofx_api.h"

namespace OFX::Private {

struct Suites {
  const OfxHost* host = nullptr;
  const OfxPropertySuiteV1* property = nullptr;
  const OfxImageEffectSuiteV1* imageEffect = nullptr;
  const OfxParameterSuiteV1* parameter = nullptr;
  const OfxMemorySuiteV1* memory = nullptr;
  const OfxMultiThreadSuiteV1* multiThread = nullptr;
  const OfxMessageSuiteV1* message = nullptr;
  const OfxMessageSuiteV2* messageV2 = nullptr;
  const OfxProgressSuiteV1* progressV1 = nullptr;
  const OfxProgressSuiteV2* progressV2 = nullptr;
  const OfxTimeLineSuiteV1* timeLine = nullptr;
  const OfxInteractSuiteV1* interact = nullptr;
};

Suites& suites();

// The host pointer handed over by setHost (or OfxSetHost).
void setHost(const OfxHost* host);

// Fetches the suites and reads the host description; counts nested loads.
// Throws Exception::HostInadequate when a required suite is missing.
void loadHost();
void unloadHost();

// Throws for a failing host status (see throwSuiteStatusException).
void check(OfxStatus status);

// The C++ object stored in a handle's kOfxPropInstanceData, or null.
void* instanceData(OfxPropertySetHandle props);

}  // namespace OFX::Private
