// Namespace-level constants other parts of the renderer read: the raster shaders' vertex input,
// the names of the renderer's data-folder entries and the debugger's highlight colours. The
// texture-pack file names live with the pack database (zentro/textures/replacement_database.h). All are
// set before main and never changed.
#pragma once

#include <cstdint>
#include <filesystem>

#include <brevin/brevin.h>

#include "zentro/base/interop.h"
#include "zentro/config/user_paths.h"

namespace Zentro {

// Each vertex stream is its own buffer: positions (four floats), texture coordinates (two
// floats) and colours (four floats), the three draw-data lists the RSP and RDP fill.
extern const brevin::RenderInputSlot RasterInputSlots[3];
extern const brevin::RenderVertexAttribute RasterInputElements[3];

// The data folder's entries; the same objects as UserPaths' members, so there is one spelling.
inline const std::filesystem::path& GamesDirectory = UserPaths::GamesDirectory;
inline const std::filesystem::path& ConfigurationFile = UserPaths::ConfigurationFile;
inline const std::filesystem::path& ImGuiFile = UserPaths::ImGuiFile;
inline const std::filesystem::path& LogFile = UserPaths::LogFile;

// Debugger colours: packed RGBA32 values made from float colours by the RGBA32 conversion, and
// two float bases the debugger varies.
extern const uint32_t MatrixGroupIgnoredColor;
extern const interop::float4 MatrixGroupAutoColorBase;
extern const interop::float4 MatrixGroupAssignedColorBase;
extern const uint32_t NativeSamplerNoneColor;
extern const uint32_t NativeSamplerAnyColor;
extern const uint32_t NativeSamplerAllColor;
extern const uint32_t NativeSamplerIgnoredColor;
extern const uint32_t HoverHighlightColor;

} // namespace Zentro
