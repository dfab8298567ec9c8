// Layout and numbers of the project's OFX header against the published ABI
// (Linux x86-64): struct sizes and member offsets, suite member order, status
// values. Most checks are compile-time; the test reports them by name.

#include <gtest/gtest.h>

#include <cstddef>

#include "ofx/ofx_api.h"

namespace {

// Suite member k (counting from 1) sits at byte 8 * (k - 1).
#define OFX_MEMBER_AT(Suite, member, k) static_assert(offsetof(Suite, member) == 8 * ((k)-1), #Suite "::" #member)

// OfxStatus is 4 bytes wide and OfxTime 8, so status codes and times cross the plugin boundary at
// these widths.
static_assert(sizeof(OfxStatus) == 4 && sizeof(OfxTime) == 8);
// Integer pairs take 8 bytes and double pairs 16, so neither pair has padding or extra members.
static_assert(sizeof(OfxRangeI) == 8 && sizeof(OfxRangeD) == 16 && sizeof(OfxPointI) == 8 && sizeof(OfxPointD) == 16);
static_assert(sizeof(OfxRectI) == 16 && sizeof(OfxRectD) == 32 && sizeof(OfxBytes) == 16);
// The field order x1, y1, x2, y2 is fixed at 4-byte steps; code that reads a rectangle as four
// consecutive ints depends on it.
static_assert(offsetof(OfxRectI, x1) == 0 && offsetof(OfxRectI, y1) == 4 && offsetof(OfxRectI, x2) == 8 &&
              offsetof(OfxRectI, y2) == 12);
// min comes before max, each 8 bytes wide.
static_assert(offsetof(OfxRangeD, min) == 0 && offsetof(OfxRangeD, max) == 8);

// The host property handle comes first and fetchSuite second; both are pointer-sized.
static_assert(sizeof(OfxHost) == 16 && offsetof(OfxHost, host) == 0 && offsetof(OfxHost, fetchSuite) == 8);

static_assert(sizeof(OfxPlugin) == 48);
// apiVersion at 8 and pluginIdentifier at 16 leave a 4-byte gap. The two version numbers share
// bytes 24 to 31. The two function pointers close the struct at 48.
static_assert(offsetof(OfxPlugin, pluginApi) == 0 && offsetof(OfxPlugin, apiVersion) == 8 &&
              offsetof(OfxPlugin, pluginIdentifier) == 16 && offsetof(OfxPlugin, pluginVersionMajor) == 24 &&
              offsetof(OfxPlugin, pluginVersionMinor) == 28 && offsetof(OfxPlugin, setHost) == 32 &&
              offsetof(OfxPlugin, mainEntry) == 40);

// 18 function pointers of 8 bytes make 144. Each OFX_MEMBER_AT below pins one member to its slot,
// so a reordered, missing or extra declaration fails to compile. The message names Suite::member.
static_assert(sizeof(OfxPropertySuiteV1) == 144);
OFX_MEMBER_AT(OfxPropertySuiteV1, propSetPointer, 1);
OFX_MEMBER_AT(OfxPropertySuiteV1, propSetString, 2);
OFX_MEMBER_AT(OfxPropertySuiteV1, propSetDouble, 3);
OFX_MEMBER_AT(OfxPropertySuiteV1, propSetInt, 4);
OFX_MEMBER_AT(OfxPropertySuiteV1, propSetPointerN, 5);
OFX_MEMBER_AT(OfxPropertySuiteV1, propSetStringN, 6);
OFX_MEMBER_AT(OfxPropertySuiteV1, propSetDoubleN, 7);
OFX_MEMBER_AT(OfxPropertySuiteV1, propSetIntN, 8);
OFX_MEMBER_AT(OfxPropertySuiteV1, propGetPointer, 9);
OFX_MEMBER_AT(OfxPropertySuiteV1, propGetString, 10);
OFX_MEMBER_AT(OfxPropertySuiteV1, propGetDouble, 11);
OFX_MEMBER_AT(OfxPropertySuiteV1, propGetInt, 12);
OFX_MEMBER_AT(OfxPropertySuiteV1, propGetPointerN, 13);
OFX_MEMBER_AT(OfxPropertySuiteV1, propGetStringN, 14);
OFX_MEMBER_AT(OfxPropertySuiteV1, propGetDoubleN, 15);
OFX_MEMBER_AT(OfxPropertySuiteV1, propGetIntN, 16);
OFX_MEMBER_AT(OfxPropertySuiteV1, propReset, 17);
OFX_MEMBER_AT(OfxPropertySuiteV1, propGetDimension, 18);

// 13 slots of 8 bytes make 104; abort must stay in slot 9, between the clip calls and the image
// memory calls.
static_assert(sizeof(OfxImageEffectSuiteV1) == 104);
OFX_MEMBER_AT(OfxImageEffectSuiteV1, getPropertySet, 1);
OFX_MEMBER_AT(OfxImageEffectSuiteV1, getParamSet, 2);
OFX_MEMBER_AT(OfxImageEffectSuiteV1, clipDefine, 3);
OFX_MEMBER_AT(OfxImageEffectSuiteV1, clipGetHandle, 4);
OFX_MEMBER_AT(OfxImageEffectSuiteV1, clipGetPropertySet, 5);
OFX_MEMBER_AT(OfxImageEffectSuiteV1, clipGetImage, 6);
OFX_MEMBER_AT(OfxImageEffectSuiteV1, clipReleaseImage, 7);
OFX_MEMBER_AT(OfxImageEffectSuiteV1, clipGetRegionOfDefinition, 8);
OFX_MEMBER_AT(OfxImageEffectSuiteV1, abort, 9);
OFX_MEMBER_AT(OfxImageEffectSuiteV1, imageMemoryAlloc, 10);
OFX_MEMBER_AT(OfxImageEffectSuiteV1, imageMemoryFree, 11);
OFX_MEMBER_AT(OfxImageEffectSuiteV1, imageMemoryLock, 12);
OFX_MEMBER_AT(OfxImageEffectSuiteV1, imageMemoryUnlock, 13);

// 18 slots make 144, the same size as the property suite but with an unrelated order.
static_assert(sizeof(OfxParameterSuiteV1) == 144);
OFX_MEMBER_AT(OfxParameterSuiteV1, paramDefine, 1);
OFX_MEMBER_AT(OfxParameterSuiteV1, paramGetHandle, 2);
OFX_MEMBER_AT(OfxParameterSuiteV1, paramSetGetPropertySet, 3);
OFX_MEMBER_AT(OfxParameterSuiteV1, paramGetPropertySet, 4);
OFX_MEMBER_AT(OfxParameterSuiteV1, paramGetValue, 5);
OFX_MEMBER_AT(OfxParameterSuiteV1, paramGetValueAtTime, 6);
OFX_MEMBER_AT(OfxParameterSuiteV1, paramGetDerivative, 7);
OFX_MEMBER_AT(OfxParameterSuiteV1, paramGetIntegral, 8);
OFX_MEMBER_AT(OfxParameterSuiteV1, paramSetValue, 9);
OFX_MEMBER_AT(OfxParameterSuiteV1, paramSetValueAtTime, 10);
OFX_MEMBER_AT(OfxParameterSuiteV1, paramGetNumKeys, 11);
OFX_MEMBER_AT(OfxParameterSuiteV1, paramGetKeyTime, 12);
OFX_MEMBER_AT(OfxParameterSuiteV1, paramGetKeyIndex, 13);
OFX_MEMBER_AT(OfxParameterSuiteV1, paramDeleteKey, 14);
OFX_MEMBER_AT(OfxParameterSuiteV1, paramDeleteAllKeys, 15);
OFX_MEMBER_AT(OfxParameterSuiteV1, paramCopy, 16);
OFX_MEMBER_AT(OfxParameterSuiteV1, paramEditBegin, 17);
OFX_MEMBER_AT(OfxParameterSuiteV1, paramEditEnd, 18);

// Two pointers: alloc in slot 1, free in slot 2.
static_assert(sizeof(OfxMemorySuiteV1) == 16);
OFX_MEMBER_AT(OfxMemorySuiteV1, memoryAlloc, 1);
OFX_MEMBER_AT(OfxMemorySuiteV1, memoryFree, 2);

// 9 slots make 72; the thread queries come first and the mutex calls fill slots 5 to 9.
static_assert(sizeof(OfxMultiThreadSuiteV1) == 72);
OFX_MEMBER_AT(OfxMultiThreadSuiteV1, multiThread, 1);
OFX_MEMBER_AT(OfxMultiThreadSuiteV1, multiThreadNumCPUs, 2);
OFX_MEMBER_AT(OfxMultiThreadSuiteV1, multiThreadIndex, 3);
OFX_MEMBER_AT(OfxMultiThreadSuiteV1, multiThreadIsSpawnedThread, 4);
OFX_MEMBER_AT(OfxMultiThreadSuiteV1, mutexCreate, 5);
OFX_MEMBER_AT(OfxMultiThreadSuiteV1, mutexDestroy, 6);
OFX_MEMBER_AT(OfxMultiThreadSuiteV1, mutexLock, 7);
OFX_MEMBER_AT(OfxMultiThreadSuiteV1, mutexUnLock, 8);
OFX_MEMBER_AT(OfxMultiThreadSuiteV1, mutexTryLock, 9);

// V1 is one pointer wide. V2 has three, so member order is checked on V2 only.
static_assert(sizeof(OfxMessageSuiteV1) == 8 && sizeof(OfxMessageSuiteV2) == 24);
OFX_MEMBER_AT(OfxMessageSuiteV2, message, 1);
OFX_MEMBER_AT(OfxMessageSuiteV2, setPersistentMessage, 2);
OFX_MEMBER_AT(OfxMessageSuiteV2, clearPersistentMessage, 3);

static_assert(sizeof(OfxInteractSuiteV1) == 24);
OFX_MEMBER_AT(OfxInteractSuiteV1, interactSwapBuffers, 1);
OFX_MEMBER_AT(OfxInteractSuiteV1, interactRedraw, 2);
OFX_MEMBER_AT(OfxInteractSuiteV1, interactGetPropertySet, 3);

// V1 and V2 both have three pointer slots; order is pinned through V2's names.
static_assert(sizeof(OfxProgressSuiteV1) == 24 && sizeof(OfxProgressSuiteV2) == 24);
OFX_MEMBER_AT(OfxProgressSuiteV2, progressStart, 1);
OFX_MEMBER_AT(OfxProgressSuiteV2, progressUpdate, 2);
OFX_MEMBER_AT(OfxProgressSuiteV2, progressEnd, 3);

static_assert(sizeof(OfxTimeLineSuiteV1) == 24);
OFX_MEMBER_AT(OfxTimeLineSuiteV1, getTime, 1);
OFX_MEMBER_AT(OfxTimeLineSuiteV1, gotoTime, 2);
OFX_MEMBER_AT(OfxTimeLineSuiteV1, getTimeBounds, 3);

// Only sizes are checked for these two: one pointer and three pointers.
static_assert(sizeof(OfxOpenCLProgramSuiteV1) == 8 && sizeof(OfxImageEffectOpenGLRenderSuiteV1) == 24);

#undef OFX_MEMBER_AT

// These values are compared at run time, so a mismatch prints both numbers. The GPU and GL names
// are aliases and must share 1001 and 1002.
TEST(OfxAbiLayout, StatusCodesHaveThePublishedValues) {
  const std::pair<int, int> cases[] = {
      {kOfxStatOK, 0},           {kOfxStatFailed, 1},       {kOfxStatErrFatal, 2},
      {kOfxStatErrUnknown, 3},   {kOfxStatErrMissingHostFeature, 4},
      {kOfxStatErrUnsupported, 5}, {kOfxStatErrExists, 6}, {kOfxStatErrFormat, 7},
      {kOfxStatErrMemory, 8},    {kOfxStatErrBadHandle, 9}, {kOfxStatErrBadIndex, 10},
      {kOfxStatErrValue, 11},    {kOfxStatReplyYes, 12},    {kOfxStatReplyNo, 13},
      {kOfxStatReplyDefault, 14}, {kOfxStatUnlicensed, 15}, {kOfxStatErrImageFormat, 1000},
      {kOfxStatGPUOutOfMemory, 1001}, {kOfxStatGLOutOfMemory, 1001}, {kOfxStatGPURenderFailed, 1002},
      {kOfxStatGLRenderFailed, 1002}};
  for (const auto& [header, standard] : cases) {
    EXPECT_EQ(header, standard);
  }
  EXPECT_EQ(kOfxImageEffectPluginApiVersion, 1);
  // The infinite flags are the int extremes, so a range bounded by them covers every int.
  EXPECT_EQ(kOfxFlagInfiniteMax, INT_MAX);
  EXPECT_EQ(kOfxFlagInfiniteMin, INT_MIN);
}

}  // namespace
