#pragma once
// The project's OFX C++ support layer in one include.

#include "ofx/ofx_api.h"
#include "ofx/support/clip.h"
#include "ofx/support/enums.h"
#include "ofx/support/exceptions.h"
#include "ofx/support/host.h"
#include "ofx/support/image_effect.h"
#include "ofx/support/image_processor.h"
#include "ofx/support/interact.h"
#include "ofx/support/params.h"
#include "ofx/support/plugin.h"
#include "ofx/support/property_set.h"
