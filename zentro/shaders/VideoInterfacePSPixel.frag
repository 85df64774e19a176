#version 450
// The video interface's picture with the base sample snapped to whole video pixels, blended only
// across the one screen pixel that straddles a pixel edge (sharp scaling without shimmer).
#include "video_interface.glsl"
void main() {
    vec2 coord = inUV / gConstants.textureResolution * gConstants.videoResolution;
    vec2 P = inUV * gConstants.videoResolution;
    vec2 t = floor(P + 0.5);
    vec2 w = fwidth(P);
    vec2 q = clamp((P - t) / w + t, t - 0.5, t + 0.5);
    outColor = finishVideo(q / gConstants.textureResolution, coord);
}
