#version 450
#define RASTER_SPEC_CONSTANTS
#include "raster_vs.glsl"
