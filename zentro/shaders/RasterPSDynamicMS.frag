#version 450
#define RASTER_IS_UBER true
#define RASTER_MULTISAMPLED
#include "raster_ps.glsl"
