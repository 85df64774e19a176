/*
 * Defines the vertex input layout for raster drawing and fixed half-transparent colours for
 * highlights. Each slot's second number equals its attribute's byte size: 16 for four 32-bit
 * floats and 8 for two. The uint32 colours are packed once during static initialization through
 * ColorConverter.
 */
#include "zentro/config/renderer_constants.h"

#include "zentro/base/color_converter.h"

namespace Zentro {

using brevin::RenderFormat;

const brevin::RenderInputSlot RasterInputSlots[3] = {{0, 16, 1}, {1, 8, 1}, {2, 16, 1}};

// Position, texture coordinate and colour each come from their own slot: 0, 1 and 2.
const brevin::RenderVertexAttribute RasterInputElements[3] = {
    {"POSITION", 0, 0, RenderFormat::R32G32B32A32_SFLOAT, 0, 0},
    {"TEXCOORD", 0, 1, RenderFormat::R32G32_SFLOAT, 1, 0},
    {"COLOR", 0, 2, RenderFormat::R32G32B32A32_SFLOAT, 2, 0},
};

const uint32_t MatrixGroupIgnoredColor = ColorConverter::RGBA32::toRGBA({0.25f, 0.25f, 0.25f, 0.5f});
const interop::float4 MatrixGroupAutoColorBase = {0.0f, 0.0f, 0.25f, 0.5f};
const interop::float4 MatrixGroupAssignedColorBase = {0.25f, 0.0f, 0.0f, 0.5f};
const uint32_t NativeSamplerNoneColor = ColorConverter::RGBA32::toRGBA({0.75f, 0.25f, 0.25f, 0.5f});
const uint32_t NativeSamplerAnyColor = ColorConverter::RGBA32::toRGBA({0.25f, 0.25f, 0.75f, 0.5f});
const uint32_t NativeSamplerAllColor = ColorConverter::RGBA32::toRGBA({0.25f, 0.75f, 0.25f, 0.5f});
const uint32_t NativeSamplerIgnoredColor = ColorConverter::RGBA32::toRGBA({0.25f, 0.25f, 0.25f, 0.5f});
const uint32_t HoverHighlightColor = ColorConverter::RGBA32::toRGBA({1.0f, 0.0f, 1.0f, 0.5f});

} // namespace Zentro
