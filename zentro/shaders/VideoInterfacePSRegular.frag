#version 450
// The video interface's picture sampled with the bound (nearest or linear) sampler.
#include "video_interface.glsl"
void main() {
    vec2 coord = inUV / gConstants.textureResolution * gConstants.videoResolution;
    outColor = finishVideo(coord, coord);
}
