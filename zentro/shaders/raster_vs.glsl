// The raster vertex shader: console screen positions (or a rectangle's corners) to the target.
// Triangles arrive in console pixels with depth and w; rectangles arrive as the corners of the
// unit square and are placed by the draw's screen transform alone.
#include "raster_common.glsl"

layout(location = 0) in vec4 iPosition;
layout(location = 1) in vec2 iUV;
layout(location = 2) in vec4 iColor;

layout(location = 0) out vec2 oUV;
layout(location = 1) out vec4 oSmoothColor;
#ifndef RASTER_SMOOTH_ONLY
layout(location = 2) flat out vec4 oFlatColor;
#endif

void main() {
    RenderParams rp = getRenderParams();
    bool rectangle = (rp.flags & 1u) != 0u;
    vec2 ndc;
    float z;
    float w;
    if (rectangle) {
        ndc = iPosition.xy;
        z = iPosition.z;
        w = 1.0;
    } else {
        ndc = vec2(iPosition.x / gFb.resolution.x * 2.0 - 1.0, 1.0 - iPosition.y / gFb.resolution.y * 2.0);
        z = iPosition.z;
        // The sign of w is kept: a corner behind the eye (w < 0) is divided into a mirrored screen
        // point, which only its w brings back, so that the clipper keeps the triangle's part in
        // front of the eye as the geometry processor's clipping does.
        w = iPosition.w != 0.0 ? iPosition.w : 1.0;
    }
    // Y grows upwards here, as in the screen transform; the target's y grows downwards.
    ndc = ndc * gRaster.screenScale + gRaster.screenOffset;
    gl_Position = vec4(ndc.x * w, -ndc.y * w, z * w, w);
    oUV = iUV;
    oSmoothColor = iColor;
#ifndef RASTER_SMOOTH_ONLY
    oFlatColor = iColor;
#endif
}
