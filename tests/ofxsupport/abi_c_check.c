/* The OFX header is plain C as well: this source only has to compile. */
#include <stddef.h>

#include "ofx/ofx_api.h"

_Static_assert(sizeof(OfxPlugin) == 48, "OfxPlugin");
_Static_assert(offsetof(OfxPlugin, mainEntry) == 40, "OfxPlugin.mainEntry");
_Static_assert(sizeof(OfxPropertySuiteV1) == 144, "OfxPropertySuiteV1");
_Static_assert(sizeof(OfxImageEffectSuiteV1) == 104, "OfxImageEffectSuiteV1");
_Static_assert(sizeof(OfxParameterSuiteV1) == 144, "OfxParameterSuiteV1");
