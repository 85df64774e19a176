#version 450
#define RASTER_IS_UBER false
#define RASTER_SPEC_CONSTANTS
#include "raster_ps.glsl"
