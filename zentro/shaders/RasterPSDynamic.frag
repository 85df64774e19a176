#version 450
#define RASTER_IS_UBER true
#include "raster_ps.glsl"
