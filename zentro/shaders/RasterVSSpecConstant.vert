#version 450
#define RASTER_SPEC_CONSTANTS
#define RASTER_SMOOTH_ONLY
#include "raster_vs.glsl"
