#version 450
// Reads its constants the way the raster shaders do: from an included file, through a function
// that returns a record, small helpers with early returns, and conditions written directly on
// the constants. The colour says which path was taken.
#extension GL_GOOGLE_include_directive : require
#include "../shader_includes/render_params.glsl"

layout(location = 0) out vec4 color;

bool usesTexture(RenderParams params) {
    return params.mode == 2u || params.mode == 3u;
}

vec4 shade(RenderParams params) {
    if (params.mode == 1u) {
        return vec4(1.0, 0.0, 0.0, 1.0);
    }
    if (usesTexture(params) && params.flags > 3) {
        return vec4(0.0, 1.0, 0.0, 1.0);
    }
    if (!usesTexture(params) || (params.flags & 1) == 0) {
        return vec4(0.0, 0.0, 1.0, 1.0);
    }
    return vec4(1.0, 1.0, 0.0, 1.0);
}

void main() {
    RenderParams params = getRenderParams();
    vec4 shaded = shade(params);
    if (params.fog || MODE >= 5u) {
        shaded.a = 0.5;
    }
    color = shaded;
}
