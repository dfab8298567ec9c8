#ifndef VELMARIN_OFX_API_H
#define VELMARIN_OFX_API_H
/* The whole OpenFX C API of the project in one include. */

#include "ofx/ofx_core.h"
#include "ofx/ofx_gpu_render.h"
#include "ofx/ofx_image_effect.h"
#include "ofx/ofx_interact.h"
#include "ofx/ofx_memory.h"
#include "ofx/ofx_message.h"
#include "ofx/ofx_multithread.h"
#include "ofx/ofx_param.h"
#include "ofx/ofx_progress.h"
#include "ofx/ofx_property.h"

#endif
