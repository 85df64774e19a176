#version 450
// Decodes a texture from TMEM (4096 bytes, one per texel) into RGBA, with the console's odd-row
// word swizzle, the 32-bit RGBA split over both halves and palettes in the upper half.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 8, local_size_y = 8) in;
layout(push_constant) uniform TextureDecodeCB {
    uvec2 Resolution;
    uint fmt;
    uint siz;
    uint address;
    uint stride;
    uint tlut;
    uint palette;
} gConstants;
layout(set = 0, binding = 1) uniform utexture1D gTMEM;
layout(set = 0, binding = 2) writeonly uniform image2D gOutput;

uint tmemByte(uint a) { return texelFetch(gTMEM, int(a & 4095u), 0).r; }

// TMEM address of byte offset k of row y; bank 2048 reads the high half of an RGBA32 texel.
uint tmemAddress(uint k, uint y, uint mask, uint bank) {
    uint stride = max(gConstants.stride, 1u);
    uint a;
    if ((y & 1u) != 0u) {
        uint row = k - (k % stride);
        uint w = ((k % stride) / 4u) ^ 1u;
        a = gConstants.address + row + 4u * w + (k & 3u);
    } else {
        a = gConstants.address + k;
    }
    return ((a & mask) | bank) & 4095u;
}

float widen5(uint f) { return float((f << 3) | (f >> 2)) / 255.0; }
vec4 rgba5551(uint c) { return vec4(widen5((c >> 11) & 31u), widen5((c >> 6) & 31u), widen5((c >> 1) & 31u), float(c & 1u)); }

void main() {
    uvec2 xy = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(xy, gConstants.Resolution))) {
        return;
    }
    uint x = xy.x, y = xy.y;
    uint fmt = gConstants.fmt, siz = gConstants.siz;
    bool rgba32 = fmt == 0u && siz == 3u;
    bool usesPalette = gConstants.tlut > 0u;
    uint mask = (rgba32 || usesPalette) ? 2047u : 4095u;
    uint i = y * gConstants.stride + ((x << (rgba32 ? 2u : siz)) >> 1);
    uint b0 = tmemByte(tmemAddress(i, y, mask, 0u));
    uint b1 = tmemByte(tmemAddress(i + 1u, y, mask, 0u));
    uint nibble = (x & 1u) == 0u ? (b0 >> 4) : (b0 & 15u);
    vec4 result;
    if (usesPalette) {
        uint entry = siz == 0u ? 2048u + gConstants.palette * 128u + nibble * 8u : 2048u + b0 * 8u;
        uint c = (tmemByte(entry) << 8) | tmemByte(entry + 1u);
        if (gConstants.tlut == 0x8000u) {
            result = rgba5551(c);
        } else if (gConstants.tlut == 0xC000u) {
            result = vec4(vec3(float(c >> 8) / 255.0), float(c & 255u) / 255.0);
        } else {
            result = vec4(0.0, 0.0, 0.0, 1.0);
        }
    } else {
        uint j = rgba32 ? i : i + 2u;
        uint bank = rgba32 ? 2048u : 0u;
        uint b2 = tmemByte(tmemAddress(j, y, mask, bank));
        uint b3 = tmemByte(tmemAddress(j + 1u, y, mask, bank));
        if (siz == 3u && fmt == 0u) {
            result = vec4(b0, b1, b2, b3) / 255.0;
        } else if (siz == 3u && (fmt == 2u || fmt == 3u || fmt == 4u)) {
            result = ((x & 1u) != 0u ? vec4(b0, b1, b0, b1) : vec4(b2, b3, b2, b3)) / 255.0;
        } else if (siz == 2u && fmt == 0u) {
            result = rgba5551((b0 << 8) | b1);
        } else if (siz == 2u && fmt == 3u) {
            result = vec4(b0, b0, b0, b1) / 255.0;
        } else if (siz == 2u && (fmt == 2u || fmt == 4u)) {
            result = vec4(b0, b1, b0, b1) / 255.0;
        } else if (siz == 1u && fmt == 3u) {
            uint I = b0 >> 4, A = b0 & 15u;
            result = vec4(vec3(float((I << 4) | I)), float((A << 4) | A)) / 255.0;
        } else if (siz == 1u && (fmt == 0u || fmt == 2u || fmt == 4u)) {
            result = vec4(float(b0) / 255.0);
        } else if (siz == 0u && fmt == 2u) {
            result = vec4(float((gConstants.palette << 4) | nibble) / 255.0);
        } else if (siz == 0u && fmt == 3u) {
            uint I = nibble & 14u;
            float intensity = float((I << 4) | (I << 1) | (I >> 2)) / 255.0;
            result = vec4(intensity, intensity, intensity, (nibble & 1u) != 0u ? 1.0 : 0.0);
        } else if (siz == 0u && (fmt == 0u || fmt == 4u)) {
            result = vec4(float((nibble << 4) | nibble) / 255.0);
        } else {
            result = vec4(0.0, 0.0, 0.0, 1.0);
        }
    }
    imageStore(gOutput, ivec2(xy), result);
}
