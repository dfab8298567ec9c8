#ifndef VELMARIN_OFX_MEMORY_H
#define VELMARIN_OFX_MEMORY_H
/* The memory suite: host-managed allocations for the plug-in. */

#include "ofx/ofx_core.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kOfxMemorySuite "OfxMemorySuite"

typedef struct OfxMemorySuiteV1 {
  /* handle: the effect instance or NULL. */
  OfxStatus (*memoryAlloc)(void* handle, size_t nBytes, void** allocatedData);
  OfxStatus (*memoryFree)(void* allocatedData);
} OfxMemorySuiteV1;

#ifdef __cplusplus
}
#endif

#endif
