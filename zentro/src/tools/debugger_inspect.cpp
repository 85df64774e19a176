// The "Debugger" tab: controls, statistics and the tree of the recorded frame, with the pick
// popup that opens a call in that tree.
#include <algorithm>
#include <array>
#include <cinttypes>
#include <filesystem>
#include <string>
#include <string_view>

#include <imgui.h>

#include "zentro/base/draw_status.h"
#include "zentro/config/renderer_constants.h"
#include "zentro/framebuffers/framebuffer_manager.h"
#include "zentro/render/vi.h"
#include "zentro/render/workload.h"
#include "zentro/shaders/raster_shader.h"
#include "zentro/textures/texture_cache.h"
#include "zentro/tools/camera_controller.h"
#include "zentro/tools/color_combiner.h"
#include "zentro/tools/debugger_inspector.h"
#include "zentro/tools/dump_file.h"
#include "zentro/tools/file_dialog.h"
#include "zentro/tools/frame_views.h"
#include "zentro/tools/replacement_editor.h"

namespace Zentro {

namespace {

// Clamps a recorded count to the vector's size so iteration never leaves the vector.
template <typename T>
uint32_t liveCount(uint32_t count, const std::vector<T>& items) {
    return std::min<uint32_t>(count, static_cast<uint32_t>(items.size()));
}

// Checks each of the three indices against its live count, so popup entries and selections taken
// from an earlier workload are ignored.
bool callExists(const Workload& workload, const DebuggerInspector::CallIndices& c) {
    if (c.framebufferPairIndex >= liveCount(workload.fbPairCount, workload.fbPairs)) return false;
    const FramebufferPair& pair = workload.fbPairs[c.framebufferPairIndex];
    if (c.projectionIndex >= liveCount(pair.projectionCount, pair.projections)) return false;
    const Projection& projection = pair.projections[c.projectionIndex];
    return c.callIndex < liveCount(projection.gameCallCount, projection.gameCalls);
}

// The highlight lasts one frame: framePass rewrites every override at the start of the next
// inspect.
void highlightProjection(Projection& projection) {
    const uint32_t calls = liveCount(projection.gameCallCount, projection.gameCalls);
    for (uint32_t k = 0; k < calls; ++k) projection.gameCalls[k].fillColorOverride = HoverHighlightColor;
}

void highlightPair(FramebufferPair& pair) {
    const uint32_t projections = liveCount(pair.projectionCount, pair.projections);
    for (uint32_t j = 0; j < projections; ++j) highlightProjection(pair.projections[j]);
}

// "label" then, on the same line, a name.
void labelled(const char* label, const std::string& name) {
    ImGui::TextUnformatted(label);
    ImGui::SameLine(0.0f, -1.0f);
    ImGui::TextUnformatted(name.c_str());
}

// Same extraction as elsewhere: count bits starting at bit low. count must stay below 32.
uint32_t field(uint32_t word, int low, int count) { return (word >> low) & ((1u << count) - 1u); }

// Bit layout of a burst word: bits 0-7, 8-15, 16-19 and 20-29.
void drawBurst(uint32_t burst) {
    ImGui::Indent();
    ImGui::Text("H Sync Width: %u", field(burst, 0, 8));
    ImGui::Text("Color Width: %u", field(burst, 8, 8));
    ImGui::Text("V Sync Width: %u", field(burst, 16, 4));
    ImGui::Text("Color Start: %u", field(burst, 20, 10));
    ImGui::Unindent();
}

// Nothing is drawn unless the header is open. Both name tables have four entries, so every value
// of their 2-bit fields has a name.
void drawVI(const VI& vi) {
    if (!ImGui::CollapsingHeader("VI")) return;
    static const char* const types[] = {"BLANK", "RESERVED", "16_BIT", "TYPE_32_BIT"};
    static const char* const antialiasing[] = {"RESAMP_ALWAYS_FETCH", "RESAMP_FETCH_IF_NEEDED", "RESAMP_ONLY",
                                               "Unknown"};
    const uint32_t s = vi.status;
    ImGui::Indent();
    ImGui::TextUnformatted("Status:");
    ImGui::Indent();
    labelled("Type:", types[field(s, 0, 2)]);
    ImGui::Text("Gamma Dither Enable: %u", field(s, 2, 1));
    ImGui::Text("Gamma Correction Enable: %u", field(s, 3, 1));
    ImGui::Text("Divot Enable: %u", field(s, 4, 1));
    ImGui::Text("V Bus Clock Enable: %u", field(s, 5, 1));
    ImGui::Text("Serrate: %u", field(s, 6, 1));
    ImGui::Text("Test Mode: %u", field(s, 7, 1));
    labelled("Anti-Aliasing Mode:", antialiasing[field(s, 8, 2)]);
    ImGui::Text("Reserved: %u", field(s, 10, 1));
    ImGui::Text("Diagnostics: %u", field(s, 11, 1));
    ImGui::Text("Pixel Advance: %u", field(s, 12, 4));
    ImGui::Text("Dither Filter: %u", field(s, 16, 1));
    ImGui::Unindent();
    ImGui::Text("Origin: %u / 0x%X", vi.origin, vi.origin);
    ImGui::Text("Width: %u", vi.width);
    ImGui::Text("Intr: %u", vi.intr);
    ImGui::Text("V Current Line: %u", vi.current);
    ImGui::TextUnformatted("Burst:");
    drawBurst(vi.burst);
    ImGui::Text("V Sync: %u", vi.vSync);
    ImGui::TextUnformatted("H Sync:");
    ImGui::Indent();
    // Bits 12-15 of the H sync word are not shown.
    ImGui::Text("H Sync: %u", field(vi.hSync, 0, 12));
    ImGui::Text("Leap: %u", field(vi.hSync, 16, 5));
    ImGui::Unindent();
    ImGui::TextUnformatted("Leap:");
    ImGui::Indent();
    // Leap A is in the upper half of the word and leap B in the lower.
    ImGui::Text("Leap A: %u", field(vi.leap, 16, 12));
    ImGui::Text("Leap B: %u", field(vi.leap, 0, 12));
    ImGui::Unindent();
    ImGui::TextUnformatted("H Region:");
    ImGui::Indent();
    ImGui::Text("H Start: %u", field(vi.hStart, 16, 10));
    ImGui::Text("H End: %u", field(vi.hStart, 0, 10));
    ImGui::Unindent();
    ImGui::TextUnformatted("V Region:");
    ImGui::Indent();
    ImGui::Text("V Start: %u", field(vi.vStart, 16, 10));
    ImGui::Text("V End: %u", field(vi.vStart, 0, 10));
    ImGui::Unindent();
    ImGui::TextUnformatted("V Burst:");
    drawBurst(vi.vBurst);
    ImGui::TextUnformatted("X Transform:");
    ImGui::Indent();
    ImGui::Text("X Scale: %f", double(vi.xScaleFloat()));
    ImGui::Text("X Offset: %f", double(vi.xOffsetFloat()));
    ImGui::Unindent();
    ImGui::TextUnformatted("Y Transform:");
    ImGui::Indent();
    ImGui::Text("Y Scale: %f", double(vi.yScaleFloat()));
    ImGui::Text("Y Offset: %f", double(vi.yOffsetFloat()));
    ImGui::Unindent();
    ImGui::Unindent();
}

// The calls a two-dimensional command drew, as far as the workload still has them.
void highlightSpriteCommand(Workload& workload, const SpriteCommand& command) {
    // The command's calls are consecutive indices within one projection; highlightDrawCall drops
    // any that no longer exist.
    for (uint32_t c = 0; c < command.callCount; ++c) {
        DebuggerInspector::highlightDrawCall(
            workload, {command.fbPairIndex, command.projectionIndex, command.gameCallIndex + c});
    }
}

// Hovering the section header highlights the calls of every command, while hovering one command's
// header highlights only its own calls. The command index is pushed as an ID so the replacement
// editor's widgets inside each command do not collide.
void drawSpriteCommands(Workload& workload, TextureCache* textureCache) {
    if (workload.spriteCommands.empty()) return;
    const bool open = ImGui::CollapsingHeader("S2D Commands");
    if (ImGui::IsItemHovered()) {
        for (const SpriteCommand& command : workload.spriteCommands) highlightSpriteCommand(workload, command);
    }
    if (!open) return;
    ImGui::Indent();
    for (size_t n = 0; n < workload.spriteCommands.size(); ++n) {
        const SpriteCommand& command = workload.spriteCommands[n];
        ImGui::PushID(static_cast<int>(n));
        const bool commandOpen = ImGui::CollapsingHeader(("Command #" + std::to_string(n)).c_str());
        if (ImGui::IsItemHovered()) highlightSpriteCommand(workload, command);
        // Sprite commands always use the automatic replacement shift.
        if (commandOpen) ReplacementEditor::draw(textureCache, command.id, ReplacementShift::Auto);
        ImGui::PopID();
    }
    ImGui::Unindent();
}

void drawDrawDataLists(const DrawData& d) {
    // Each section appears only when its list has entries.
    if (!d.rspFog.empty() && ImGui::CollapsingHeader("Fog")) {
        ImGui::Indent();
        for (size_t n = 0; n < d.rspFog.size(); ++n) {
            ImGui::Text("Fog #%zu: Mul %f Offset %f", n, double(d.rspFog[n].mul), double(d.rspFog[n].offset));
        }
        ImGui::Unindent();
    }
    if (!d.rspLights.empty() && ImGui::CollapsingHeader("Lights")) {
        ImGui::Indent();
        for (size_t n = 0; n < d.rspLights.size(); ++n) {
            const interop::RSPLight& l = d.rspLights[n];
            ImGui::Text("Light #%zu: DirPos %f %f %f COL %f %f %f COLC %f %f %f KC %u KL %u KQ %u", n,
                        double(l.posDir.x), double(l.posDir.y), double(l.posDir.z), double(l.col.x), double(l.col.y),
                        double(l.col.z), double(l.colc.x), double(l.colc.y), double(l.colc.z), l.kc, l.kl, l.kq);
        }
        ImGui::Unindent();
    }
    if (!d.rspLookAt.empty() && ImGui::CollapsingHeader("LookAt")) {
        ImGui::Indent();
        for (size_t n = 0; n < d.rspLookAt.size(); ++n) {
            const interop::RSPLookAt& l = d.rspLookAt[n];
            ImGui::Text("LookAt #%zu: X %f %f %f Y %f %f %f", n, double(l.x.x), double(l.x.y), double(l.x.z),
                        double(l.y.x), double(l.y.y), double(l.y.z));
        }
        ImGui::Unindent();
    }
    // Two words per modification: the vertex number shifted left by one with the Z flag in bit
    // 0, then the raw value.
    if (d.modifyPositions.size() >= 2 && ImGui::CollapsingHeader("Modify")) {
        ImGui::Indent();
        // A trailing odd word has no partner and is skipped. Example: a first word of 7 shows
        // "Modify Z" for vertex #3.
        for (size_t n = 0; n + 1 < d.modifyPositions.size(); n += 2) {
            const uint32_t first = d.modifyPositions[n], second = d.modifyPositions[n + 1];
            ImGui::TextUnformatted((first & 1u) != 0 ? "Modify Z" : "Modify XY");
            ImGui::SameLine(0.0f, -1.0f);
            ImGui::Text("#%u: %u (Raw value)", first >> 1, second);
        }
        ImGui::Unindent();
    }
}

void drawMatrix(const interop::float4x4& m) {
    for (int r = 0; r < 4; ++r) {
        ImGui::Text("%f %f %f %f", double(m[r][0]), double(m[r][1]), double(m[r][2]), double(m[r][3]));
    }
}

// Bounds-checked lookup: null for an index past the end, which lets callers skip missing entries.
template <typename T>
const T* element(const std::vector<T>& values, size_t index) {
    return index < values.size() ? &values[index] : nullptr;
}

void drawMatrixAt(const std::vector<interop::float4x4>& matrices, size_t index) {
    if (const interop::float4x4* m = element(matrices, index)) drawMatrix(*m);
}

// The transform group that `groups[index]` points at, as its line; nothing for a missing one.
void drawTransformGroup(const DrawData& d, const std::vector<uint32_t>& groups, size_t index) {
    const uint32_t* group = element(groups, index);
    if (group == nullptr || *group >= d.transformGroups.size()) return;
    ImGui::TextUnformatted(FrameViews::transformGroupLine(d.transformGroups[*group]).c_str());
}

// An empty label from FrameViews means nothing is drawn. Each operation's node is popped only when
// it was opened, which matches ImGui's TreeNode/TreePop pairing.
void drawFramebufferOperations(const std::vector<FramebufferOperation>& operations, bool start) {
    const std::string label = FrameViews::framebufferOperationsLabel(operations.size(), start);
    if (label.empty() || !ImGui::TreeNode(label.c_str())) return;
    for (size_t n = 0; n < operations.size(); ++n) {
        const FramebufferOperation& operation = operations[n];
        const char* kind = "Unknown";
        switch (operation.type) {
        case FramebufferOperation::Type::WriteChanges: kind = "WriteChanges"; break;
        case FramebufferOperation::Type::CopyTile: kind = "CreateTileCopy"; break;
        case FramebufferOperation::Type::ReinterpretTile: kind = "ReinterpretTile"; break;
        default: break;
        }
        // The kind is drawn beside the node whether or not the node is open.
        const bool open = ImGui::TreeNode(("Operation #" + std::to_string(n)).c_str());
        ImGui::SameLine(0.0f, -1.0f);
        ImGui::TextUnformatted(kind);
        if (!open) continue;
        switch (operation.type) {
        case FramebufferOperation::Type::WriteChanges: {
            const auto& w = operation.writeChanges;
            ImGui::Text("Address: 0x%08X", w.address);
            ImGui::Text("Tile ID: %" PRIu64, w.changeId);
            break;
        }
        case FramebufferOperation::Type::CopyTile: {
            const auto& c = operation.copyTile;
            ImGui::Text("Address (Operation): 0x%08X", c.address);
            ImGui::Text("Tile ID: %" PRIu64, c.id);
            ImGui::Text("Address (Tile): 0x%08X", c.tile.address);
            ImGui::Text("Left: %u", c.tile.left);
            ImGui::Text("Top: %u", c.tile.top);
            ImGui::Text("Right: %u", c.tile.right);
            ImGui::Text("Bottom: %u", c.tile.bottom);
            labelled("Pixel Size:", FrameViews::pixelSizeName(c.tile.siz));
            labelled("Pixel Format:", FrameViews::imageFormatName(c.tile.fmt));
            break;
        }
        case FramebufferOperation::Type::ReinterpretTile: {
            const auto& r = operation.reinterpretTile;
            ImGui::Text("Source Tile ID: %" PRIu64, r.srcId);
            labelled("Source Pixel Size:", FrameViews::pixelSizeName(r.srcSiz));
            labelled("Source Pixel Format:", FrameViews::imageFormatName(r.srcFmt));
            ImGui::Text("Destination Tile ID: %" PRIu64, r.dstId);
            labelled("Destination Pixel Size:", FrameViews::pixelSizeName(r.dstSiz));
            labelled("Destination Pixel Format:", FrameViews::imageFormatName(r.dstFmt));
            // The pipeline's reinterpretations only ever scale the upper-left corner in S.
            ImGui::Text("UL Scale S: %d", r.ulScaleX ? 1 : 0);
            // Always 0, because no scale in T is ever recorded.
            ImGui::Text("UL Scale T: %d", 0);
            ImGui::Text("Texel Shift: %u %u", unsigned(r.texelShift.x), unsigned(r.texelShift.y));
            ImGui::Text("Texel Mask: 0x%X 0x%X", unsigned(r.texelMask.x), unsigned(r.texelMask.y));
            ImGui::Text("TLUT Hash: 0x%016" PRIx64, r.tlutHash);
            break;
        }
        default: break;
        }
        ImGui::TreePop();
    }
    ImGui::TreePop();
}

void drawPairDetails(const FramebufferPair& pair) {
    ImGui::Text("Display List Address: 0x%08X", pair.displayListAddress);
    ImGui::Text("Display List Counter: %" PRIu64, pair.displayListSequence);
    labelled("Flush Reason:", FramebufferPair::flushReasonText(pair.submissionReason));
    ImGui::NewLine();
    ImGui::TextUnformatted("Color:");
    ImGui::Indent();
    // Addresses are shown both in decimal and in hex.
    ImGui::Text("Address: %u / 0x%X", pair.colorAddress, pair.colorAddress);
    labelled("Color format:", FrameViews::imageFormatName(pair.colorFmt));
    labelled("Pixel size:", FrameViews::pixelSizeName(pair.colorSiz));
    ImGui::Text("Width: %u", unsigned(pair.colorWidth));
    ImGui::Unindent();
    ImGui::TextUnformatted("Depth:");
    ImGui::Indent();
    ImGui::Text("Address: %u / 0x%X", pair.depthAddress, pair.depthAddress);
    ImGui::Text("Read: %d", pair.depthRead ? 1 : 0);
    ImGui::Text("Write: %d", pair.depthWrite ? 1 : 0);
    ImGui::Unindent();
    const FixedRect& c = pair.drawColorRect;
    const FixedRect& z = pair.drawDepthRect;
    ImGui::Text("Draw Color Area: %d %d %d %d", c.ulx, c.uly, c.lrx, c.lry);
    ImGui::Text("Draw Depth Area: %d %d %d %d", z.ulx, z.uly, z.lrx, z.lry);
    ImGui::NewLine();
    drawFramebufferOperations(pair.startFbOperations, true);
    drawFramebufferOperations(pair.endFbOperations, false);
}

// The projection's scissor (the area its calls were drawn in) and, for a camera projection,
// its viewport and the three matrices of its transform.
void drawProjectionDetails(const DrawData& d, const Projection& projection) {
    const FixedRect& s = projection.rect;
    ImGui::Text("Scissor: %d %d %d %d", s.ulx, s.uly, s.lrx, s.lry);
    ImGui::NewLine();
    if (!projection.usesViewport()) return;
    ImGui::NewLine();
    // One transform index t selects the viewport, group, view, projection and merged matrices.
    // Clip ratios are stored four per transform at t * 4 + c; missing ones show as 0.
    const size_t t = projection.transformIndex;
    if (const interop::RSPViewport* viewport = element(d.rspViewports, t)) {
        int16_t ratios[4]{};
        for (size_t c = 0; c < 4; ++c) {
            if (const int16_t* ratio = element(d.rspClipRatios, t * 4 + c)) ratios[c] = *ratio;
        }
        ImGui::Text("Viewport Scale: %f %f %f", double(viewport->scale.x), double(viewport->scale.y),
                    double(viewport->scale.z));
        ImGui::Text("Viewport Translate: %f %f %f", double(viewport->translate.x), double(viewport->translate.y),
                    double(viewport->translate.z));
        ImGui::Text("Viewport Clip Ratios: %d %d %d %d", ratios[0], ratios[1], ratios[2], ratios[3]);
        const std::array<int32_t, 4> rect = FrameViews::viewportRect(*viewport, ratios);
        ImGui::Text("Viewport Rect: %d %d %d %d", rect[0], rect[1], rect[2], rect[3]);
    }
    ImGui::NewLine();
    ImGui::TextUnformatted("Matrix group:");
    ImGui::Indent();
    drawTransformGroup(d, d.viewProjTransformGroups, t);
    ImGui::Unindent();
    ImGui::TextUnformatted("View (estimate):");
    drawMatrixAt(d.viewTransforms, t);
    ImGui::NewLine();
    ImGui::TextUnformatted("Projection (estimate):");
    drawMatrixAt(d.projTransforms, t);
    ImGui::NewLine();
    ImGui::TextUnformatted("Merged projection (RSP):");
    drawMatrixAt(d.viewProjTransforms, t);
    ImGui::NewLine();
    ImGui::NewLine();
}

// `max` chooses which label set is used. Missing segmented or physical addresses print as 0.
void drawModelMatrix(const DrawData& d, uint32_t index, bool max) {
    const std::array<std::string, 4> labels = FrameViews::modelMatrixLabels(max);
    const uint32_t* segmented = element(d.worldSegmentedAddresses, index);
    const uint32_t* physical = element(d.worldPhysicalAddresses, index);
    ImGui::Text(labels[0].c_str(), segmented != nullptr ? *segmented : 0u);
    ImGui::Text(labels[1].c_str(), physical != nullptr ? *physical : 0u);
    ImGui::TextUnformatted(labels[2].c_str());
    ImGui::Indent();
    drawTransformGroup(d, d.worldTransformGroups, index);
    ImGui::Unindent();
    ImGui::TextUnformatted(labels[3].c_str());
    ImGui::Indent();
    drawMatrixAt(d.worldTransforms, index);
    ImGui::Unindent();
}

// "Addressing S" ... "Palette %u": one tile as a load or a draw saw it.
void drawTileDescription(const LoadTile& tile) {
    labelled("Addressing S", FrameViews::tileAddressingName(tile.cms));
    labelled("Addressing T", FrameViews::tileAddressingName(tile.cmt));
    ImGui::Text("Mask S %u", unsigned(tile.masks));
    ImGui::Text("Mask T %u", unsigned(tile.maskt));
    ImGui::Text("Shift S %u", unsigned(tile.shifts));
    ImGui::Text("Shift T %u", unsigned(tile.shiftt));
    // Tile coordinates are in quarter units, so a value of 34 prints as 8.50.
    ImGui::Text("Upper left S %u (%0.2f)", unsigned(tile.uls), tile.uls * 0.25);
    ImGui::Text("Upper left T %u (%0.2f)", unsigned(tile.ult), tile.ult * 0.25);
    ImGui::Text("Lower right S %u (%0.2f)", unsigned(tile.lrs), tile.lrs * 0.25);
    ImGui::Text("Lower right T %u (%0.2f)", unsigned(tile.lrt), tile.lrt * 0.25);
    labelled("Color format:", FrameViews::imageFormatName(tile.fmt));
    labelled("Pixel size:", FrameViews::pixelSizeName(tile.siz));
    ImGui::Text("Line %u", unsigned(tile.line));
    ImGui::Text("TMEM %u", unsigned(tile.tmem));
    ImGui::Text("Palette %u", unsigned(tile.palette));
}

void drawLoadOperation(const LoadOperation& load) {
    ImGui::TextUnformatted("Texture");
    ImGui::Indent();
    ImGui::Text("Address: 0x%08X", load.texture.address);
    labelled("Color format:", FrameViews::imageFormatName(load.texture.fmt));
    labelled("Pixel size:", FrameViews::pixelSizeName(load.texture.siz));
    ImGui::Text("Width: %u", unsigned(load.texture.width));
    ImGui::Unindent();
    ImGui::TextUnformatted("Tile");
    ImGui::Indent();
    drawTileDescription(load.tile);
    ImGui::Unindent();
    ImGui::TextUnformatted("Operation");
    ImGui::Indent();
    const uint16_t* c = load.coordinates;
    // Tile and TLUT loads share one coordinate layout. For a block load the fourth value is DXT,
    // not a lower-right T. Other load types show only their headers.
    switch (load.type) {
    case LoadOperation::Type::Tile:
    case LoadOperation::Type::TLUT:
        labelled("Type:", load.type == LoadOperation::Type::Tile ? "Tile" : "TLUT");
        ImGui::Text("Tile #%u", unsigned(load.tileIndex));
        ImGui::Text("Upper left S %u (%0.2f)", unsigned(c[0]), c[0] * 0.25);
        ImGui::Text("Upper left T %u (%0.2f)", unsigned(c[1]), c[1] * 0.25);
        ImGui::Text("Lower right S %u (%0.2f)", unsigned(c[2]), c[2] * 0.25);
        ImGui::Text("Lower right T %u (%0.2f)", unsigned(c[3]), c[3] * 0.25);
        break;
    case LoadOperation::Type::Block:
        labelled("Type:", "Block");
        ImGui::Text("Tile #%u", unsigned(load.tileIndex));
        ImGui::Text("Upper left S %u (%0.2f)", unsigned(c[0]), c[0] * 0.25);
        ImGui::Text("Upper left T %u (%0.2f)", unsigned(c[1]), c[1] * 0.25);
        ImGui::Text("Lower right S %u (%0.2f)", unsigned(c[2]), c[2] * 0.25);
        ImGui::Text("DXT %u", unsigned(c[3]));
        break;
    default: break;
    }
    ImGui::Unindent();
}

// "Dump TMEM": the TMEM bytes of the cached texture of `hash`, to the file a save dialog names.
void dumpTMEM(TextureCache* textureCache, uint64_t hash, uint64_t workloadId) {
    if (textureCache == nullptr) return;
    // The bytes are copied while the cache's lock keeps an evicted texture alive: the render
    // thread may evict while the dialog is open.
    std::string bytes;
    bool found = false;
    // Paired with decrementLock on every path, since nothing returns between the two calls.
    textureCache->incrementLock();
    uint32_t index = 0;
    if (textureCache->useTexture(hash, workloadId, index)) {
        if (const Texture* texture = textureCache->getTexture(index)) {
            bytes.assign(texture->bytesTMEM.begin(), texture->bytesTMEM.end());
            found = true;
        }
    }
    textureCache->decrementLock();
    // No save dialog opens unless the cache still had the texture; the cache lock is already
    // released before the dialog.
    if (!found) return;
    writeDumpFile(FileDialog::getSaveFilename({{"BIN File", "bin"}}), bytes);
}

// "Dump Pixel Shader" / "Dump Vertex Shader": the call's shader text, to the file a save dialog
// names.
void dumpShader(const ShaderDescription& description, bool pixel) {
    // first holds the vertex shader text and second the pixel shader text, as the selection below
    // uses them.
    const std::pair<std::string, std::string> texts = RasterShader::generateShaderText(description, true);
    const std::filesystem::path path = FileDialog::getSaveFilename({{"HLSL", "hlsl"}});
    writeDumpFile(path, pixel ? texts.second : texts.first);
}

void drawTextureTile(const DrawCall& d, const DrawCallTile& tile, const FramebufferManager* framebufferManager,
                     TextureCache* textureCache, uint64_t workloadId) {
    drawTileDescription(tile.tile);
    ImGui::Text("Sample Width %u", unsigned(tile.sampleWidth));
    ImGui::Text("Sample Height %u", unsigned(tile.sampleHeight));
    // Texcoord bounds are shown only when both axes have min no greater than max.
    if (tile.minS <= tile.maxS && tile.minT <= tile.maxT) {
        ImGui::Text("Min Texcoord: %d %d", tile.minS, tile.minT);
        ImGui::Text("Max Texcoord: %d %d", tile.maxS, tile.maxT);
    }
    // When tileCopyUsed is set, tmemHashOrID is a tile-copy ID looked up in the framebuffer
    // manager; otherwise it is the TMEM hash passed to the replacement editor.
    if (tile.tileCopyUsed != 0) {
        if (framebufferManager != nullptr) {
            const auto found = framebufferManager->tileCopies.find(tile.tmemHashOrID);
            if (found != framebufferManager->tileCopies.end()) {
                const FramebufferManager::TileCopy& copy = found->second;
                if (ImGui::TreeNode("Tile Copy", "Tile Copy ID %" PRIu64, copy.id)) {
                    ImGui::Text("Address %u / 0x%X", copy.address, copy.address);
                    ImGui::Text("Left %u", copy.left);
                    ImGui::Text("Top %u", copy.top);
                    ImGui::Text("Width %u", copy.width);
                    ImGui::Text("Height %u", copy.height);
                    ImGui::TreePop();
                }
            }
        }
    } else {
        // Bits 12-13 of other mode high select the filter. Copy-cycle draws and point-filtered
        // draws get no replacement shift; every other draw gets the automatic one.
        constexpr uint32_t kCopyCycle = 2, kPointFilter = 0;
        const bool point = field(d.otherModeH, 12, 2) == kPointFilter;
        const ReplacementShift shift =
            d.cycleType() == kCopyCycle || point ? ReplacementShift::None : ReplacementShift::Auto;
        ReplacementEditor::draw(textureCache, tile.tmemHashOrID, shift);
    }
    // Shown for both kinds of value; if the texture cache has no texture for it, nothing is
    // written.
    if (ImGui::Button("Dump TMEM")) dumpTMEM(textureCache, tile.tmemHashOrID, workloadId);
}

void drawLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) ImGui::TextUnformatted(line.c_str());
}

} // namespace

// The details of one open call. While a selection is pending (`selected` tells whether this is
// the selected call), the load-operation and texture-tile nodes of the selected indices open and
// scroll into view and every other one closes.
void DebuggerInspector::drawCallDetails(const Workload& workload, const FramebufferPair& pair,
                                        const Projection& projection, const GameCall& call, bool selected,
                                        const FramebufferManager* framebufferManager, TextureCache* textureCache) {
    const DrawData& data = workload.drawData;
    const DrawCall& d = call.callDesc;
    // Each set bit below DrawAttribute::Count names one attribute that changed for this call.
    if ((d.changedAttributes & DrawStatus::kAll) != 0) {
        ImGui::TextUnformatted("Draw Attributes Changed");
        ImGui::Indent();
        for (uint32_t a = 0; a < uint32_t(DrawAttribute::Count); ++a) {
            if ((d.changedAttributes & (1u << a)) != 0) {
                ImGui::TextUnformatted(drawAttributeName(DrawAttribute(a)).c_str());
            }
        }
        ImGui::Unindent();
    }
    // Rect values are in quarter pixels, so they are shown raw and divided by 4.
    if (projection.type == Projection::Type::Rectangle) {
        ImGui::NewLine();
        ImGui::Text("Rect: %d %d %d %d (%0.2f %0.2f %0.2f %0.2f)", d.rect.ulx, d.rect.uly, d.rect.lrx, d.rect.lry,
                    d.rect.ulx * 0.25, d.rect.uly * 0.25, d.rect.lrx * 0.25, d.rect.lry * 0.25);
        ImGui::TextUnformatted(FrameViews::textureStepLine("Dsdx", d.rectDsdx).c_str());
        ImGui::TextUnformatted(FrameViews::textureStepLine("Dtdy", d.rectDtdy).c_str());
    }
    ImGui::NewLine();
    ImGui::Text("Triangle count: %u", d.triangleCount);
    // Three vertices per triangle. Viewport projections list transformed vertices from indexStart,
    // and the other projections list raw triangles from rawIndexStart.
    const uint32_t vertexCount = d.triangleCount * 3;
    if (projection.usesViewport()) {
        ImGui::Text("Face Indices Start: %u", call.indexStart);
        if (ImGui::TreeNode("Vertex contents")) {
            for (uint32_t p = call.indexStart; p < call.indexStart + vertexCount; ++p) {
                ImGui::TextUnformatted(FrameViews::vertexLine(data, p).c_str());
            }
            ImGui::TreePop();
        }
        if (ImGui::TreeNode("Min/Max model matrix", "Min/Max model matrix: %u/%u", unsigned(d.minWorldMatrix),
                            unsigned(d.maxWorldMatrix))) {
            drawModelMatrix(data, d.minWorldMatrix, false);
            drawModelMatrix(data, d.maxWorldMatrix, true);
            ImGui::TreePop();
        }
        ImGui::NewLine();
    } else if (ImGui::TreeNode("Triangle contents")) {
        for (uint32_t p = call.rawIndexStart; p < call.rawIndexStart + vertexCount; ++p) {
            ImGui::TextUnformatted(FrameViews::triangleLine(data, p).c_str());
        }
        ImGui::TreePop();
    }

    for (uint32_t n = 0; n < d.loadCount; ++n) {
        const uint32_t index = d.loadIndex + n;
        // Stops at the first index past the recorded list, so a range that runs over the end is
        // shown up to the end.
        if (index >= data.loadOperations.size()) break;
        ImGui::PushID(static_cast<int>(n));
        // Compares the global load index with the selection; a selection of -1 never matches.
        const bool chosen = selected && static_cast<int64_t>(index) == selectedLoadIndex;
        // The open state is forced only while a selection is pending, so nodes the user opened or
        // closed keep that state on other frames.
        if (selectionPending) ImGui::SetNextItemOpen(chosen);
        const bool open = ImGui::TreeNode("Load operation", "Load operation #%d:", static_cast<int>(n));
        // Scrolls so the node just submitted sits at the top of the view.
        if (chosen) ImGui::SetScrollHereY(0.0f);
        if (open) {
            drawLoadOperation(data.loadOperations[index]);
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
    for (uint32_t n = 0; n < d.tileCount; ++n) {
        const uint32_t index = d.tileIndex + n;
        if (index >= data.callTiles.size()) break;
        ImGui::PushID(static_cast<int>(n));
        const bool chosen = selected && static_cast<int64_t>(index) == selectedTileIndex;
        if (selectionPending) ImGui::SetNextItemOpen(chosen);
        const bool open = ImGui::TreeNode("Texture tile", "Texture tile #%d:", static_cast<int>(n));
        if (chosen) ImGui::SetScrollHereY(0.0f);
        if (open) {
            drawTextureTile(d, data.callTiles[index], framebufferManager, textureCache, workload.workloadId);
            ImGui::TreePop();
        }
        ImGui::PopID();
    }

    // Both cycles are always shown, whatever the call's cycle type.
    if (ImGui::TreeNode("Combine", "Combine: %u %u", d.colorCombinerL, d.colorCombinerH)) {
        const interop::ColorCombiner combiner{d.colorCombinerL, d.colorCombinerH};
        for (uint8_t cycle = 0; cycle < 2; ++cycle) {
            ImGui::Text("Cycle #%u:", unsigned(cycle));
            ImGui::Indent();
            ImGui::Text("Color: %s", combiner.cycleColorText(cycle).c_str());
            ImGui::Text("Alpha: %s", combiner.cycleAlphaText(cycle).c_str());
            ImGui::Unindent();
        }
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Other mode low", "Other mode low: %u", d.otherModeL)) {
        drawLines(FrameViews::otherModeLowLines(d.otherModeL));
        FrameViews::drawBlenderAnalysis(d.otherModeL, d.otherModeH);
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Other mode high", "Other mode high: %u", d.otherModeH)) {
        drawLines(FrameViews::otherModeHighLines(d.otherModeH));
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Geometry mode", "Geometry mode: %u", d.geometryMode)) {
        drawLines(FrameViews::geometryModeLines(d.geometryMode, d.cullBothMask, d.shadingSmoothMask));
        ImGui::TreePop();
    }
    ImGui::Text("Prim color: %f %f %f %f", double(d.primColor.x), double(d.primColor.y), double(d.primColor.z),
                double(d.primColor.w));
    ImGui::Text("Prim LOD (Frac/Min): %f %f", double(d.primLOD[0]), double(d.primLOD[1]));
    ImGui::Text("Prim depth (Z/DZ): %f %f", double(d.primDepth[0]), double(d.primDepth[1]));
    ImGui::Text("Env color: %f %f %f %f", double(d.envColor.x), double(d.envColor.y), double(d.envColor.z),
                double(d.envColor.w));
    ImGui::Text("Fog color: %f %f %f %f", double(d.fogColor.x), double(d.fogColor.y), double(d.fogColor.z),
                double(d.fogColor.w));
    // The flag tells FrameViews::fillColor whether the pair's colour image has pixel size 3.
    const hlslpp::float4 fill = FrameViews::fillColor(d.fillColor, pair.colorSiz == 3);
    ImGui::Text("Fill color: %f %f %f %f", double(float(fill.x)), double(float(fill.y)), double(float(fill.z)),
                double(float(fill.w)));
    ImGui::Text("Blend color: %f %f %f %f", double(d.blendColor.x), double(d.blendColor.y), double(d.blendColor.z),
                double(d.blendColor.w));
    ImGui::Text("Convert K: %d %d %d %d %d %d", d.convert[0], d.convert[1], d.convert[2], d.convert[3], d.convert[4],
                d.convert[5]);
    ImGui::Text("Key center: %f %f %f", double(d.key[0]), double(d.key[1]), double(d.key[2]));
    ImGui::Text("Key scale: %f %f %f", double(d.key[3]), double(d.key[4]), double(d.key[5]));
    ImGui::Text("Scissor: %d %d %d %d", d.scissorRect.ulx, d.scissorRect.uly, d.scissorRect.lrx, d.scissorRect.lry);
    ImGui::Text("Scissor Mode: %u", unsigned(d.scissorMode));
    if (ImGui::Button("Dump Pixel Shader")) dumpShader(call.shaderDesc, true);
    if (ImGui::Button("Dump Vertex Shader")) dumpShader(call.shaderDesc, false);
}

// A stale index set is ignored. The highlight lasts until framePass rewrites the overrides.
void DebuggerInspector::highlightDrawCall(Workload& workload, CallIndices call) {
    if (!callExists(workload, call)) return;
    workload.fbPairs[call.framebufferPairIndex]
        .projections[call.projectionIndex]
        .gameCalls[call.callIndex]
        .fillColorOverride = HoverHighlightColor;
}

// Hover state is cleared on every call and set again only while a popup row is hovered; framePass
// reads it to leave that call's highlight alone. The popup opens once per request.
bool DebuggerInspector::checkPopup(Workload& workload) {
    hoveredCall = {};
    hoverValid = false;
    if (popupRequested) {
        ImGui::OpenPopup("##popupCallindices");
        popupRequested = false;
    }
    if (ImGui::BeginPopup("##popupCallindices")) {
        for (const CallIndices& entry : popupCalls) {
            if (!callExists(workload, entry)) continue;
            const std::string label = framebufferPairName(entry.framebufferPairIndex) + " - " +
                                      projectionName(workload, entry.framebufferPairIndex, entry.projectionIndex) +
                                      " - Call #" + std::to_string(entry.callIndex);
            const bool clicked = ImGui::Selectable(label.c_str(), false, 0, ImVec2(0, 0));
            if (ImGui::IsItemHovered()) {
                highlightDrawCall(workload, entry);
                hoveredCall = entry;
                hoverValid = true;
            }
            // Clicking chooses the call, clears any load or tile choice, and arms the tree to open
            // it; the loop stops because the popup is closing.
            if (clicked) {
                selectedCall = entry;
                selectionPending = true;
                selectedLoadIndex = -1;
                selectedTileIndex = -1;
                ImGui::CloseCurrentPopup();
                break;
            }
        }
        ImGui::EndPopup();
    } else {
        // Once the popup is closed its list is dropped, so reopening it never shows stale entries.
        popupCalls.clear();
    }
    // Tells the caller whether the tree will open a selection on the next inspect.
    return selectionPending;
}

// For load and tile warnings, indices[0] is a global load or tile index, and the search finds the
// call whose range contains it. The loops do not stop at a match, so the last matching call wins.
// Example: loadIndex 10 with loadCount 3 contains index 12, because 12 - 10 = 2 < 3.
void DebuggerInspector::selectWarning(const Workload& workload, const CommandWarning& warning) {
    const uint32_t index = warning.indices[0];
    const auto selectByRange = [&](bool loads) {
        const uint32_t pairs = liveCount(workload.fbPairCount, workload.fbPairs);
        for (uint32_t i = 0; i < pairs; ++i) {
            const FramebufferPair& pair = workload.fbPairs[i];
            const uint32_t projections = liveCount(pair.projectionCount, pair.projections);
            for (uint32_t j = 0; j < projections; ++j) {
                const Projection& projection = pair.projections[j];
                const uint32_t calls = liveCount(projection.gameCallCount, projection.gameCalls);
                for (uint32_t k = 0; k < calls; ++k) {
                    const DrawCall& d = projection.gameCalls[k].callDesc;
                    const uint32_t first = loads ? d.loadIndex : d.tileIndex;
                    const uint32_t count = loads ? d.loadCount : d.tileCount;
                    // Testing index < first before subtracting keeps the unsigned difference from
                    // wrapping.
                    if (index < first || index - first >= count) continue;
                    selectedCall = {i, j, k};
                    (loads ? selectedLoadIndex : selectedTileIndex) = static_cast<int32_t>(index);
                    selectionPending = true;
                }
            }
        }
    };
    switch (warning.kind) {
    case CommandWarning::Kind::LoadOperation: selectByRange(true); break;
    case CommandWarning::Kind::TextureTile: selectByRange(false); break;
    case CommandWarning::Kind::DrawCall:
        // These indices are not checked here; if they are out of range, the tree simply finds no
        // matching node.
        selectedCall = {warning.indices[0], warning.indices[1], warning.indices[2]};
        selectedLoadIndex = -1;
        selectedTileIndex = -1;
        selectionPending = true;
        break;
    default: break;
    }
}

// The order matters. drawControls clamps the sliders, framePass resets every fill override, and
// only after that do the hover highlights set in the tree below take effect for this frame.
// createPreset starts false on every call, so it is true only on the frame the button is pressed.
void DebuggerInspector::inspect(const VI& vi, Workload& workload, const FramebufferManager* framebufferManager,
                                TextureCache* textureCache, DrawCallKey& newPresetKey, bool& createPreset) {
    createPreset = false;
    ImGui::BeginChild("##debugger", ImVec2(0, 0));
    drawControls(workload);
    const FrameStats stats = framePass(workload);
    uint32_t synchronizations = 0;
    for (uint32_t i = 0; i < stats.framebufferPairs; ++i) {
        // The last pair always counts, plus each earlier pair that changed its framebuffer.
        // Example: with four pairs where only pair 1 changed, the count is 2.
        if (i + 1 == stats.framebufferPairs || workload.fbPairs[i].framebufferChanged) ++synchronizations;
    }
    ImGui::TextUnformatted("Frame stats");
    ImGui::Text("Draw calls: %u", stats.drawCalls);
    ImGui::Text("Triangles: %u", stats.triangles);
    ImGui::Text("Framebuffer Pairs: %u", stats.framebufferPairs);
    ImGui::Text("RDRAM Synchronizations: %u", synchronizations);
    ImGui::NewLine();

    const bool wasEnabled = camera.enabled;
    ImGui::Checkbox("Free Camera Enabled", &camera.enabled);
    // Seeds the camera only on the off-to-on transition, so later moves are not overwritten every
    // frame.
    if (camera.enabled && !wasEnabled) enableFreeCamera(camera, workload);

    drawVI(vi);
    if (!workload.commandWarnings.empty() && ImGui::CollapsingHeader("Warnings")) {
        ImGui::Indent();
        for (size_t w = 0; w < workload.commandWarnings.size(); ++w) {
            const CommandWarning& warning = workload.commandWarnings[w];
            ImGui::PushID(static_cast<int>(w));
            if (ImGui::Selectable(warning.text.c_str())) selectWarning(workload, warning);
            ImGui::PopID();
        }
        ImGui::Unindent();
    }
    drawSpriteCommands(workload, textureCache);
    drawDrawDataLists(workload.drawData);
    ImGui::NewLine();

    // Even with no pairs, the pending selection is cleared so it cannot wait for a later workload.
    if (stats.framebufferPairs == 0) {
        ImGui::EndChild();
        selectionPending = false;
        return;
    }

    for (uint32_t i = 0; i < stats.framebufferPairs; ++i) {
        FramebufferPair& pair = workload.fbPairs[i];
        ImGui::PushID(static_cast<int>(i));
        // While a selection is pending, its pair's header is forced open and every other pair's
        // header is forced closed.
        const bool pairSelected = selectionPending && selectedCall.framebufferPairIndex == i;
        if (selectionPending) ImGui::SetNextItemOpen(pairSelected);
        const bool pairOpen = ImGui::CollapsingHeader(framebufferPairName(i).c_str());
        if (ImGui::IsItemHovered()) highlightPair(pair);
        if (pairOpen) {
            ImGui::Indent();
            drawPairDetails(pair);
            const uint32_t projections = liveCount(pair.projectionCount, pair.projections);
            for (uint32_t j = 0; j < projections; ++j) {
                Projection& projection = pair.projections[j];
                ImGui::PushID(static_cast<int>(j));
                const bool projectionSelected = pairSelected && selectedCall.projectionIndex == j;
                if (selectionPending) ImGui::SetNextItemOpen(projectionSelected);
                const bool projectionOpen = ImGui::CollapsingHeader(projectionName(workload, i, j).c_str());
                if (ImGui::IsItemHovered()) highlightProjection(projection);
                if (projectionOpen) {
                    ImGui::Indent();
                    drawProjectionDetails(workload.drawData, projection);
                    const uint32_t calls = liveCount(projection.gameCallCount, projection.gameCalls);
                    for (uint32_t k = 0; k < calls; ++k) {
                        GameCall& call = projection.gameCalls[k];
                        ImGui::PushID(static_cast<int>(k));
                        const bool callSelected = projectionSelected && selectedCall.callIndex == k;
                        if (selectionPending) ImGui::SetNextItemOpen(callSelected);
                        const bool callOpen = ImGui::CollapsingHeader(("Call #" + std::to_string(k)).c_str());
                        // callSelected can only be true while a selection is pending, so the tree
                        // scrolls to the call once and not on every frame.
                        if (callSelected) ImGui::SetScrollHereY(0.0f);
                        if (ImGui::IsItemHovered()) call.fillColorOverride = HoverHighlightColor;
                        if (callOpen) {
                            ImGui::Indent();
                            // The key is built from this call with tile copies included; the
                            // caller reads newPresetKey when createPreset is true.
                            if (ImGui::Button("Create draw call mod")) {
                                newPresetKey = DrawCallKey::fromDrawCall(call.callDesc, workload.drawData, textureCache,
                                                                         DrawCallKey::TileCopies::Included);
                                createPreset = true;
                            }
                            drawCallDetails(workload, pair, projection, call, callSelected, framebufferManager,
                                            textureCache);
                            ImGui::Unindent();
                        }
                        ImGui::PopID();
                    }
                    ImGui::Unindent();
                }
                ImGui::PopID();
            }
            ImGui::Unindent();
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    // A pending selection drives the tree for exactly one inspect; after that the user's own open
    // and close choices apply again.
    selectionPending = false;
}

} // namespace Zentro
