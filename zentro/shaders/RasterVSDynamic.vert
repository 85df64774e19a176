#version 450

#include "raster_vs.glsl"
