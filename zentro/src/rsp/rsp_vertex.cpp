// Vertex loads of the geometry processor: the raw vertex buffer, and everything the graphics
// processor needs per vertex recorded into the workload, with new world transforms, groups,
// lights, fog and look-at records when the state they depend on changed.
#include <cmath>
#include <cstring>

#include "zentro/interpreter/gbi.h"
#include "zentro/interpreter/interpreter.h"
#include "zentro/interpreter/presentation.h"
#include "zentro/rsp/rsp.h"
#include "rsp_private.h"
#include "zentro/state/state.h"

namespace Zentro {

namespace {

// Reads the 16-bit field at a console offset of a record stored as host 32-bit words. XOR 2 moves
// to the other half of the same word, so offset 0 reads bytes 2 and 3 and offset 2 reads bytes 0
// and 1.
int16_t half(const uint8_t* record, uint32_t offset) {
    int16_t value;
    std::memcpy(&value, record + (offset ^ 2U), 2);
    return value;
}

// Same word layout for single bytes: XOR 3 reverses the byte order within a word, so offset 7
// reads byte 4 and offset 12 reads byte 15.
uint8_t byte(const uint8_t* record, uint32_t offset) { return record[offset ^ 3U]; }

// A load must stay inside the 256 vertex slots. For example, first 250 with count 6 ends exactly
// at 256 and fits; count 7 is rejected.
bool loadFits(uint32_t count, uint32_t first) { return first <= 255 && first + count <= 256; }

// Multiplies the row vector (x, y, z) by the upper 3 x 3 of the rows. The fourth column is never
// read, so only direction, not translation, is applied.
interop::float3 turn(float x, float y, float z, const float (&rows)[3][4]) {
    return {x * rows[0][0] + y * rows[1][0] + z * rows[2][0], x * rows[0][1] + y * rows[1][1] + z * rows[2][1],
            x * rows[0][2] + y * rows[1][2] + z * rows[2][2]};
}

} // namespace

// Copies the 16-byte records directly into consecutive slots before setVertexCommon runs. The raw
// slots are therefore updated even when there is no workload and nothing is recorded.
void RSP::setVertex(uint32_t address, uint32_t count, uint32_t first) {
    if (!loadFits(count, first)) {
        return;
    }
    const uint32_t resolved = fromSegmentedMasked(address);
    state->readRDRAM(resolved, vertices[first], count * 16);
    setVertexCommon<true, 16U>(resolved, first, first + count);
}

// Each 12-byte record is spread into a 16-byte slot so that setVertexCommon reads every format at
// the same offsets.
void RSP::setVertexPD(uint32_t address, uint32_t count, uint32_t first) {
    if (!loadFits(count, first)) {
        return;
    }
    const uint32_t resolved = fromSegmentedMaskedPD(address);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t record[12];
        state->readRDRAM(resolved + i * 12, record, sizeof(record));
        uint8_t* slot = vertices[first + i];
        // x, y, z, s, t at their console offsets; the flag field keeps its value.
        for (uint32_t offset : {0U, 2U, 4U, 8U, 10U}) {
            std::memcpy(slot + (offset ^ 2U), record + (offset ^ 2U), 2);
        }
        uint32_t colour;
        // The record's byte at console offset 7 selects a 4-byte colour in the table set by
        // setVertexColorPD. The colour is copied unchanged into slot bytes 12 to 15, where
        // setVertexCommon reads it with byte().
        state->readRDRAM(vertexColorPDAddress + byte(record, 7), &colour, 4);
        std::memcpy(slot + 12, &colour, 4);
    }
    setVertexCommon<true, 12U>(resolved, first, first + count);
}

// Reads 24-byte records. Per vertex, it pushes a velocity equal to the halfwords at 0, 2 and 4
// minus those at 16, 18 and 20, plus a zero texcoord velocity.
void RSP::setVertexEXV1(uint32_t address, uint32_t count, uint32_t first) {
    if (!loadFits(count, first)) {
        return;
    }
    const uint32_t resolved = fromSegmentedMasked(address);
    Workload* work = state->workload();
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t record[24];
        state->readRDRAM(resolved + i * 24, record, sizeof(record));
        // Velocities are pushed only when a workload exists, because setVertexCommon also records
        // nothing without one. This keeps every per-vertex list the same length. They are pushed
        // before setVertexCommon appends the positions, so entry n of each list belongs to the
        // same vertex.
        if (work != nullptr) {
            DrawData& data = work->drawData;
            data.vertexVelocities.push_back(float(half(record, 0) - half(record, 16)));
            data.vertexVelocities.push_back(float(half(record, 2) - half(record, 18)));
            data.vertexVelocities.push_back(float(half(record, 4) - half(record, 20)));
            data.vertexTexcoordVelocities.push_back(0.0f);
            data.vertexTexcoordVelocities.push_back(0.0f);
        }
        std::memcpy(vertices[first + i], record, 16);
    }
    // ZeroVelocities is false here because the velocities were already pushed above. Pushing zeros
    // as well would leave the velocity list one entry ahead per vertex.
    setVertexCommon<false, 24U>(resolved, first, first + count);
}

void RSP::setVertexColorPD(uint32_t address) { vertexColorPDAddress = fromSegmentedMasked(address); }

// Only the low bit of the segment is kept, so there are two entries. setVertexCommon reads segment
// 0 into positions and segment 1 into velocities.
void RSP::setVertexSegmentV1(bool enabled, uint32_t segment, uint32_t address, uint32_t reference) {
    segment &= 1U;
    vertexSegmentEnabled[segment] = enabled;
    vertexSegmentAddresses[segment] = address;
    vertexSegmentReferenceAddresses[segment] = reference;
}

template <uint32_t Stride>
void RSP::readExtendedVertexSegment(uint32_t address, uint32_t start, uint32_t end, uint32_t firstIndex,
                                    uint32_t segment, std::vector<float>& list) {
    if (!vertexSegmentEnabled[segment]) {
        return;
    }
    const uint32_t base = fromSegmentedMasked(vertexSegmentAddresses[segment]);
    const uint32_t reference = fromSegmentedMasked(vertexSegmentReferenceAddresses[segment]);
    // Converts the loaded records' distance from the reference address into a vertex number, then
    // into a float index. For example, with Stride 16 and address = reference + 64, the vertex is
    // 4, k = 12, and the first read starts 48 bytes past the base.
    const uint32_t k = ((address - reference) / Stride) * 3;
    // Each vertex takes three floats (12 bytes) over the values already appended at its entry.
    // Reading stops once the list is too short to hold them.
    for (uint32_t i = 0; i < end - start; ++i) {
        const size_t entry = (size_t(firstIndex) + i) * 3;
        if (entry + 3 > list.size()) {
            break;
        }
        state->readRDRAM(base + (k + 3 * i) * 4, &list[entry], 12);
    }
}

template <bool ZeroVelocities, uint32_t Stride> void RSP::setVertexCommon(uint32_t address, uint32_t start, uint32_t end) {
    Workload* work = state->workload();
    if (work == nullptr) {
        return;
    }
    DrawData& data = work->drawData;

    // A copy of the top world group is recorded once per change. Every world transform recorded
    // after it refers to that copy by index.
    if (worldGroupChanged) {
        worldGroupIndex = static_cast<uint32_t>(data.transformGroups.size());
        data.transformGroups.push_back(worldGroupStack[worldGroupStackSize - 1]);
        worldGroupChanged = false;
    }

    bool newWorld = false;
    // The new world transform is the top model-view times viewProjMatrixFloat.
    if (modelViewProjChanged) {
        computeModelViewProj();
        curWorldIndex = static_cast<uint16_t>(data.worldTransforms.size());
        data.worldTransforms.push_back(hlslpp::mul(modelViewStack[modelViewStackSize - 1], viewProjMatrixFloat));
        newWorld = true;
    } else if (modelViewProjInserted) {
        modelViewProjInserted = false;
        if (!invViewProjValid) {
            invViewProjStack[projectionStackSize - 1] = inverse4x4(viewProjStack[projectionStackSize - 1]);
            invViewProjValid = true;
        }
        curWorldIndex = static_cast<uint16_t>(data.worldTransforms.size());
        data.worldTransforms.push_back(hlslpp::mul(
            hlslpp::mul(modelViewProj, invViewProjStack[projectionStackSize - 1]), viewProjMatrixFloat));
        newWorld = true;
    }

    if (newWorld) {
        uint32_t group = worldGroupIndex;
        const uint32_t matrixAddress = modelViewPhysicalAddresses[modelViewStackSize - 1];
        if (!state->backgroundActive) {
            QuorixMatrixBinding binding;
            // When the model-view's physical address has a presentation binding, a copy of the
            // group carries that binding. An id of 0 or all ones means unidentified, and all
            // interpolation stays off. Bit 0 of attributes[3] sets decompose, and bit 1 sets scale
            // and skew interpolation.
            if (quorix_presentation_matrix_binding(matrixAddress, &binding)) {
                TransformGroup bound = data.transformGroups[group];
                const uint8_t flags = binding.attributes[3];
                const bool identified = binding.id != 0 && binding.id != 0xFFFFFFFFU;
                bound.matrixId = binding.id;
                bound.decompose = flags & 1U;
                bound.ordering = 0;
                bound.lookAtInterpolation = 0;
                bound.positionInterpolation = identified ? 1 : 0;
                bound.rotationInterpolation = identified ? 1 : 0;
                bound.scaleInterpolation = identified ? uint8_t((flags >> 1) & 1U) : 0;
                bound.skewInterpolation = bound.scaleInterpolation;
                bound.perspectiveInterpolation = identified ? 1 : 0;
                bound.vertexInterpolation = identified && binding.attributes[0] != 0 ? 1 : 0;
                bound.texcoordInterpolation = identified && binding.attributes[1] != 0 ? 2 : 0;
                bound.tileInterpolation = identified && binding.attributes[2] != 0 ? 2 : 0;
                group = static_cast<uint32_t>(data.transformGroups.size());
                data.transformGroups.push_back(bound);
            }
        } else {
            // During a background, the world gets its own copy of the group, marked as background.
            TransformGroup copy = data.transformGroups[group];
            copy.background = 1;
            group = static_cast<uint32_t>(data.transformGroups.size());
            data.transformGroups.push_back(copy);
        }
        // The matrix address is mapped to the index of this world's entry in worldTransformGroups.
        // worldVertexStarts records the first workload vertex that uses this world.
        work->transformIndicesByAddress.insert(
            {matrixAddress, static_cast<uint32_t>(data.worldTransformGroups.size())});
        data.worldTransformGroups.push_back(group);
        data.worldSegmentedAddresses.push_back(modelViewSegmentedAddresses[modelViewStackSize - 1]);
        data.worldPhysicalAddresses.push_back(matrixAddress);
        data.worldVertexStarts.push_back(static_cast<uint32_t>(data.worldIndices.size()));
    }

    // The projection must be current before the loop below stamps curProjectionIndex on each
    // vertex.
    if (pairProjectionIndex < 0 || projectionChanged || viewportChanged) {
        state->flush();
        addCurrentProjection(getCurrentProjectionType());
    }

    const uint32_t gm = geometryMode();
    const GBI* gbi = state->ext.interpreter != nullptr ? state->ext.interpreter->hleGBI : nullptr;
    const bool pointLighting = gbi != nullptr && gbi->pointLighting != 0 && (gm & kGeometryPointLighting) != 0;
    if ((gm & kGeometryLighting) != 0) {
        if (lightsChanged) {
            // lightCount is the last light's index, so lightCount 2 records three lights. The
            // block runs only after a change, and later loads reuse the same first index and
            // count.
            lightsCount = static_cast<uint32_t>(lightCount) + 1;
            lightsIndex = static_cast<uint32_t>(data.rspLights.size());
            for (int32_t i = 0; i <= lightCount; ++i) {
                const uint8_t* record = lights[i];
                interop::RSPLight light;
                light.col = {byte(record, 0) / 255.0f, byte(record, 1) / 255.0f, byte(record, 2) / 255.0f};
                light.colc = {byte(record, 4) / 255.0f, byte(record, 5) / 255.0f, byte(record, 6) / 255.0f};
                // A light is treated as a point light only when the interpreter's GBI supports
                // point lighting, the geometry mode asks for it, and byte 3 is nonzero. Its
                // position comes from halfwords 8, 10 and 12, and its three constants from bytes
                // 3, 7 and 14. Otherwise the signed bytes 8 to 10 are a direction turned by
                // directionTransformFloat.
                if (pointLighting && byte(record, 3) != 0) {
                    light.posDir = {float(half(record, 8)), float(half(record, 10)), float(half(record, 12))};
                    light.kc = byte(record, 3);
                    light.kl = byte(record, 7);
                    light.kq = byte(record, 14);
                } else {
                    light.posDir = turn(float(int8_t(byte(record, 8))), float(int8_t(byte(record, 9))),
                                        float(int8_t(byte(record, 10))), directionTransformFloat);
                }
                data.rspLights.push_back(light);
            }
            state->updateDrawStatusAttribute(DrawAttribute::Lights);
            lightsChanged = false;
        }
        curLightIndex = static_cast<uint16_t>(lightsIndex);
        curLightCount = static_cast<uint8_t>(lightsCount);
    } else {
        curLightIndex = 0;
        curLightCount = 0;
    }

    if ((gm & kGeometryFog) != 0) {
        if (fogChanged) {
            fogIndex = static_cast<uint32_t>(data.rspFog.size());
            data.rspFog.push_back(fog);
            fogChanged = false;
        }
        // Stored plus one so that 0 can mean no fog. The first fog record, at index 0, gives
        // vertices the value 1.
        curFogIndex = static_cast<uint16_t>(fogIndex + 1);
    } else {
        curFogIndex = 0;
    }

    const bool textureGeneration = (gm & (kGeometryLighting | kGeometryTextureGen)) == (kGeometryLighting | kGeometryTextureGen);
    if (textureGeneration) {
        if (lookAtChanged) {
            lookAtIndex = static_cast<uint32_t>(data.rspLookAt.size());
            interop::RSPLookAt lookAt;
            lookAt.x = turn(lookAtX[0], lookAtX[1], lookAtX[2], directionTransformFloat);
            lookAt.y = turn(lookAtY[0], lookAtY[1], lookAtY[2], directionTransformFloat);
            data.rspLookAt.push_back(lookAt);
            lookAtChanged = false;
        }
        // Packs bit 0 for on, bit 1 for linear generation, and the look-at index in bits 2 to 15.
        // For example, index 5 with linear gives 1 | 2 | 20 = 23. Indices above 16383 wrap.
        curLookAtIndex = static_cast<uint16_t>(1U | ((gm & kGeometryTextureGenLinear) != 0 ? 2U : 0U) |
                                               ((lookAtIndex & 0x3FFFU) << 2));
    } else {
        curLookAtIndex = 0;
    }

    const auto base = static_cast<uint32_t>(data.worldIndices.size());
    for (uint32_t v = start; v < end; ++v) {
        const uint8_t* slot = vertices[v];
        data.vertexPositions.push_back(float(half(slot, 0)));
        data.vertexPositions.push_back(float(half(slot, 2)));
        data.vertexPositions.push_back(float(half(slot, 4)));
        for (uint32_t c = 0; c < 4; ++c) {
            data.vertexColors.push_back(byte(slot, 12 + c));
        }
        data.viewProjIndices.push_back(curProjectionIndex);
        data.worldIndices.push_back(curWorldIndex);
        data.fogIndices.push_back(curFogIndex);
        data.lightIndices.push_back(curLightIndex);
        data.lightCounts.push_back(curLightCount);
        data.lookAtIndices.push_back(curLookAtIndex);
        // The slot now refers to its new workload vertex. Clearing the used bit lets modifyVertex
        // edit this vertex in place until a triangle draws from the slot.
        vertexIndices[v] = base + (v - start);
        usedVertexMask[v >> 6] &= ~(1ULL << (v & 63U));
        if constexpr (ZeroVelocities) {
            data.vertexVelocities.insert(data.vertexVelocities.end(), {0.0f, 0.0f, 0.0f});
            data.vertexTexcoordVelocities.insert(data.vertexTexcoordVelocities.end(), {0.0f, 0.0f});
        }
    }

    // The segment overrides are read before the clip positions below, so those positions use the
    // replaced values.
    readExtendedVertexSegment<Stride>(address, start, end, base, 0, data.vertexPositions);
    readExtendedVertexSegment<Stride>(address, start, end, base, 1, data.vertexVelocities);

    const interop::RSPViewport& viewport = viewportStack[viewportStackSize - 1];
    for (uint32_t i = 0; i < end - start; ++i) {
        const float* p = &data.vertexPositions[(size_t(base) + i) * 3];
        // The row vector is multiplied by modelViewProj. The screen y is negated, as shownPart's
        // scissor planes assume.
        const hlslpp::float4 clip = hlslpp::mul(hlslpp::float4{p[0], p[1], p[2], 1.0f}, modelViewProj);
        data.clipPositions.insert(data.clipPositions.end(), {clip.x, clip.y, clip.z, clip.w});
        // A vertex on the eye's plane (w = 0) would get an infinite or undefined point: it takes
        // the smallest w of its sign instead, far off screen. A vertex behind the eye keeps its
        // mirrored point, as the console computes it; triangles clip at the eye's plane before
        // they size anything from their corners.
        const float w = std::fabs(float(clip.w)) < kEyePlaneW ? std::copysign(kEyePlaneW, float(clip.w)) : float(clip.w);
        data.screenPositions.insert(data.screenPositions.end(),
                                    {viewport.scale.x * clip.x / w + viewport.translate.x,
                                     viewport.scale.y * (-clip.y / w) + viewport.translate.y,
                                     viewport.scale.z * clip.z / w + viewport.translate.z});
    }

    for (uint32_t v = start; v < end; ++v) {
        if (textureGeneration) {
            // With texture generation, the scales themselves are stored in place of s and t.
            data.vertexTexcoords.push_back(float(textureScaleS));
            data.vertexTexcoords.push_back(float(textureScaleT));
        } else {
            // s and t are s10.5 and the scales 0.16: the product in 32-bit integers, then 2^-21.
            const int32_t s = int32_t(half(vertices[v], 8)) * int32_t(textureScaleS);
            const int32_t t = int32_t(half(vertices[v], 10)) * int32_t(textureScaleT);
            // Example: s = 32 (1.0 in s10.5) and scale 0x8000 (0.5 in 0.16) give 32 x 32768 =
            // 1048576, and 1048576 / 2097152 = 0.5.
            data.vertexTexcoords.push_back(float(s) * (1.0f / 2097152.0f));
            data.vertexTexcoords.push_back(float(t) * (1.0f / 2097152.0f));
        }
    }
}

// Instantiated for the three record sizes used by the loads in this file: 12 bytes (setVertexPD),
// 16 bytes (setVertex) and 24 bytes (setVertexEXV1).
template void RSP::setVertexCommon<true, 12U>(uint32_t, uint32_t, uint32_t);
template void RSP::setVertexCommon<true, 16U>(uint32_t, uint32_t, uint32_t);
template void RSP::setVertexCommon<false, 24U>(uint32_t, uint32_t, uint32_t);

} // namespace Zentro
