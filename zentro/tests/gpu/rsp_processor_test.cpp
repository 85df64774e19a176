/*
 * Checks the RSP vertex pass on the GPU against a CPU re-derivation of its per-vertex formulas,
 * and checks VertexProcessor's world pass on one 64-vertex group. The free helpers do row-vector
 * matrix maths on plain structs, so reference() can work out the expected screen position,
 * texcoords and colour for any vertex of a Workload. Each test fills a Workload through
 * addVertex() and sends it with upload(). It then calls process(), then recordCommandList() inside
 * an execution scope, and only after that reads the output buffers back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gpu_test_support.h"
#include "zentro/render/rsp_processor.h"

namespace Zentro {
namespace {

using testing::GpuTest;
using Matrix = hlslpp::float4x4;

struct Vec3 {
    float x, y, z;
};
struct Vec4 {
    float x, y, z, w;
};

// Row vector times matrix: component c is p dotted with column c, so row 3 carries the
// translation; (1, 2, 3, 1) through scale 2 with translation row (10, -5, 30, 1) gives (12, -1,
// 36, 1).
Vec4 rowTimes(Vec4 p, const Matrix& m) {
    Vec4 r{};
    for (int c = 0; c < 4; c++) {
        (&r.x)[c] = p.x * m[0][c] + p.y * m[1][c] + p.z * m[2][c] + p.w * m[3][c];
    }
    return r;
}
// Applies the transpose of the upper-left 3x3 (row i of m dotted with d), with no translation;
// used on lookAt axes, light directions and point-light offsets.
Vec3 throughTranspose(Vec3 d, const Matrix& m) {
    return {m[0][0] * d.x + m[0][1] * d.y + m[0][2] * d.z, m[1][0] * d.x + m[1][1] * d.y + m[1][2] * d.z,
            m[2][0] * d.x + m[2][1] * d.y + m[2][2] * d.z};
}
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A zero vector comes back unchanged instead of being divided by a zero length.
Vec3 normalizedIfLong(Vec3 v) {
    const float l = std::sqrt(dot(v, v));
    return l > 0.0f ? Vec3{v.x / l, v.y / l, v.z / l} : v;
}

struct Expected {
    Vec4 pos;
    float tc[2];
    Vec4 col;
};

// The vertex formulas as the console's geometry processor defines them, on the CPU.
Expected reference(const Workload& w, uint32_t v, float curWeight) {
    const DrawData& d = w.drawData;
    const Matrix& W = d.worldTransforms[d.worldIndices[v]];
    const Matrix& VP = d.viewProjTransforms[d.viewProjIndices[v]];
    // The normal sits in the colour's first three bytes, read as signed and divided by 127: byte
    // 127 gives 1.0, byte 166 (int8 -90) gives about -0.709.
    const Vec3 n{int8_t(d.vertexColors[4 * v]) / 127.0f, int8_t(d.vertexColors[4 * v + 1]) / 127.0f,
                 int8_t(d.vertexColors[4 * v + 2]) / 127.0f};
    const Vec3 pos{d.vertexPositions[3 * v], d.vertexPositions[3 * v + 1], d.vertexPositions[3 * v + 2]};
    const Vec3 vel{d.vertexVelocities[3 * v], d.vertexVelocities[3 * v + 1], d.vertexVelocities[3 * v + 2]};
    // Velocity is subtracted in proportion to 1 - curWeight; vertex 0 (position (1, 2, 3),
    // velocity (4, -2, 6)) at curWeight 0.5 is transformed from (-1, 3, 0, 1).
    const float back = 1.0f - curWeight;
    Vec4 clip = rowTimes(rowTimes({pos.x - vel.x * back, pos.y - vel.y * back, pos.z - vel.z * back, 1.0f}, W), VP);
    Expected e{};
    const uint16_t f = d.fogIndices[v];
    // Fog index 0 keeps the colour's alpha byte; index f selects rspFog[f - 1], and alpha becomes
    // the clamped depth ratio times mul plus offset, over 255.
    if (f > 0) {
        const interop::RSPFog& fog = d.rspFog[f - 1];
        e.col.w = std::clamp((std::max(clip.z, 0.0f) / clip.w * fog.mul + fog.offset) / 255.0f, 0.0f, 1.0f);
    } else {
        e.col.w = d.vertexColors[4 * v + 3] / 255.0f;
    }
    const uint16_t a = d.lookAtIndices[v];
    float tc[2] = {d.vertexTexcoords[2 * v], d.vertexTexcoords[2 * v + 1]};
    // Bit 0 chooses generated texcoords, bit 1 the arccos curve over the linear one, and the bits
    // from 2 up index rspLookAt; 1 | 2 | (1 << 2) = 7 means generated, arccos, entry 1.
    if ((a & 1) == 0) {
        tc[0] -= d.vertexTexcoordVelocities[2 * v] * back;
        tc[1] -= d.vertexTexcoordVelocities[2 * v + 1] * back;
    } else {
        const interop::RSPLookAt& L = d.rspLookAt[a >> 2];
        const Vec3 x = normalizedIfLong(throughTranspose({L.x.x, L.x.y, L.x.z}, W));
        const Vec3 y = normalizedIfLong(throughTranspose({L.y.x, L.y.y, L.y.z}, W));
        const float dd[2] = {std::clamp(dot(n, x), -1.0f, 1.0f), std::clamp(dot(n, y), -1.0f, 1.0f)};
        for (int i = 0; i < 2; i++) {
            // Both curves map a dot product in [-1, 1] onto [0, 1024]: 325.949 times pi is about
            // 1024, and a dot of 0 gives 512 either way.
            const float g = (a & 2) ? std::acos(-dd[i]) * 325.949f : (dd[i] + 1.0f) * 512.0f;
            // With addVertex's s of 6144 (96 * 65536 / 1024) and g = 512, s becomes 6144 / 65536 *
            // 512 = 48.
            tc[i] = tc[i] * (1.0f / 65536.0f) * g;
        }
    }
    e.tc[0] = tc[0];
    e.tc[1] = tc[1];
    const uint16_t l = d.lightIndices[v];
    const uint8_t c = d.lightCounts[v];
    // Light count 0 leaves the colour bytes unlit; otherwise entries l to l + c - 2 are added onto
    // the ambient colour of entry l + c - 1, so vertex 3 (l = 2, c = 2) uses entry 2 over ambient
    // entry 3.
    if (c == 0) {
        e.col.x = d.vertexColors[4 * v] / 255.0f;
        e.col.y = d.vertexColors[4 * v + 1] / 255.0f;
        e.col.z = d.vertexColors[4 * v + 2] / 255.0f;
    } else {
        const interop::float3& ambient = d.rspLights[l + c - 1].col;
        Vec3 acc{ambient.x, ambient.y, ambient.z};
        const Vec4 q = rowTimes({pos.x, pos.y, pos.z, 1.0f}, W);
        for (uint32_t i = l; i + 1 < uint32_t(l + c); i++) {
            const interop::RSPLight& light = d.rspLights[i];
            float k;
            if (light.kc == 0) {
                k = std::max(dot(n, normalizedIfLong(throughTranspose({light.posDir.x, light.posDir.y, light.posDir.z}, W))), 0.0f);
            } else {
                const Vec3 delta{light.posDir.x - q.x, light.posDir.y - q.y, light.posDir.z - q.z};
                // Distance counts z twice: sqrt(dx² + dy² + 2dz²).
                const float dist = std::sqrt(delta.x * delta.x + delta.y * delta.y + 2.0f * delta.z * delta.z);
                const Vec3 u = dist > 0.0f ? Vec3{delta.x / dist, delta.y / dist, delta.z / dist} : delta;
                const float kk = std::clamp(dot(n, throughTranspose(u, W)) * 4.0f, 0.0f, 1.0f);
                // kc is scaled by 1/16, kl by 2^-15 and kq by 2^-19; the point light's kc of 8
                // makes the constant part 0.5 + 0.5 = 1, so its attenuation stays at or below 1
                // and the fmod leaves it unchanged.
                float att = 1.0f / (light.kc * 0.0625f + 0.5f + light.kl * (1.0f / 32768.0f) * dist +
                                    light.kq * (1.0f / 524288.0f) * dist * dist);
                att = std::fmod(att, 1.0000009536743164f);
                k = kk * att;
            }
            acc.x += light.col.x * k;
            acc.y += light.col.y * k;
            acc.z += light.col.z * k;
        }
        e.col.x = std::min(acc.x, 1.0f);
        e.col.y = std::min(acc.y, 1.0f);
        e.col.z = std::min(acc.z, 1.0f);
    }
    // A zero w becomes 1e-6 before the divide, as in the CPU benchmark.
    if (clip.w == 0.0f) clip.w = 0.000001f;
    const interop::RSPViewport& V = d.rspViewports[d.viewProjIndices[v]];
    e.pos = {clip.x / clip.w * V.scale.x + V.translate.x, clip.y / -clip.w * V.scale.y + V.translate.y,
             clip.z / clip.w * V.scale.z + V.translate.z, clip.w};
    return e;
}

// Tolerance is 1e-4 absolute for expected values up to 1 in size and 1e-4 relative above that: an
// expected 500 allows 0.05.
void expectNear(float actual, float expected, const std::string& what) {
    EXPECT_NEAR(actual, expected, 1e-4f * std::max(1.0f, std::fabs(expected))) << what;
}

class RSPProcessorTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        library = std::make_unique<ShaderLibrary>(false, false);
        ASSERT_TRUE(library->setupCommonShaders(renderInterface.get(), device.get()));
    }
    void TearDown() override {
        library.reset();
        GpuTest::TearDown();
    }

    // A vertex with every index pointing at slot 0 unless the case says otherwise.
    void addVertex(Workload& w, Vec3 pos, Vec3 vel, int8_t nx, int8_t ny, int8_t nz, uint8_t alpha, uint16_t world,
                   uint16_t viewProj, uint16_t fog, uint16_t light, uint8_t lightCount, uint16_t lookAt) {
        DrawData& d = w.drawData;
        d.vertexPositions.insert(d.vertexPositions.end(), {pos.x, pos.y, pos.z});
        d.vertexVelocities.insert(d.vertexVelocities.end(), {vel.x, vel.y, vel.z});
        // Every vertex shares texcoords (6144, 32) and texcoord velocity (2, -4), so texcoords
        // differ between vertices only through curWeight and lookAt.
        d.vertexTexcoords.insert(d.vertexTexcoords.end(), {96.0f * 65536.0f / 1024.0f, 32.0f});
        d.vertexTexcoordVelocities.insert(d.vertexTexcoordVelocities.end(), {2.0f, -4.0f});
        d.vertexColors.insert(d.vertexColors.end(), {uint8_t(nx), uint8_t(ny), uint8_t(nz), alpha});
        d.worldIndices.push_back(world);
        d.viewProjIndices.push_back(viewProj);
        d.fogIndices.push_back(fog);
        d.lightIndices.push_back(light);
        d.lightCounts.push_back(lightCount);
        d.lookAtIndices.push_back(lookAt);
    }

    // Sends draw data through one uploader and the world and view-projection matrices through
    // another, sized by their vectors with a 64-byte stride; barriers and copies run phase by
    // phase for both, and both are waited on inside the execution scope.
    void upload(Workload& w) {
        BufferUploader drawUploader(device.get()), transformUploader(device.get());
        w.updateDrawDataRanges();
        w.updateOutputBuffers(worker.get());
        RenderWorkerExecution execution(worker.get());
        w.uploadDrawData(worker.get(), &drawUploader);
        transformUploader.submit(worker.get(),
                                 {{w.drawData.viewProjTransforms.data(), 0, w.drawData.viewProjTransforms.size(), 64,
                                   brevin::RenderBufferUsage::STORAGE, {}, &w.drawBuffers.pairs[DrawBuffers::ViewProjTransforms]},
                                  {w.drawData.worldTransforms.data(), 0, w.drawData.worldTransforms.size(), 64,
                                   brevin::RenderBufferUsage::STORAGE, {}, &w.drawBuffers.pairs[DrawBuffers::WorldTransforms]}});
        for (BufferUploader* u : {&drawUploader, &transformUploader}) u->commandListBeforeBarriers(worker.get());
        for (BufferUploader* u : {&drawUploader, &transformUploader}) u->commandListCopyResources(worker.get());
        for (BufferUploader* u : {&drawUploader, &transformUploader}) u->commandListAfterBarriers(worker.get());
        drawUploader.wait();
        transformUploader.wait();
    }

    std::unique_ptr<ShaderLibrary> library;
};

TEST_F(RSPProcessorTest, VerticesMatchTheGeometryFormulas) {
    Workload w;
    w.reset();
    DrawData& d = w.drawData;
    // World: scale 2, a turn about z and a translation; view-projection: a perspective.
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    // Rows 0 and 1 are a 0.5 radian turn scaled by 2; row 3 is the translation (10, -5, 30).
    d.worldTransforms.push_back(Matrix{{2 * c, 2 * s, 0, 0}, {-2 * s, 2 * c, 0, 0}, {0, 0, 2, 0}, {10, -5, 30, 1}});
    d.viewProjTransforms.push_back(Matrix{{1.2f, 0, 0, 0}, {0, 1.6f, 0, 0}, {0, 0, 1.01f, 1}, {0, 0, -2.0f, 0}});
    // Its last column is all zero, so clip w is 0 for every vertex using it; vertex 6 uses it to
    // reach the w guard.
    d.viewProjTransforms.push_back(Matrix{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}}); // w = 0
    d.rspViewports.push_back({{160, 120, 511}, {160, 120, 511}});
    d.rspViewports.push_back({{160, 120, 511}, {160, 120, 511}});
    d.rspFog.push_back({200.0f, -50.0f});
    // Vertex 2 sums directional entry 0 over ambient entry 1; vertex 3 sums point entry 2 over
    // ambient entry 3.
    d.rspLights = {
        {{0.3f, 0.6f, -0.7f}, {0.8f, 0.4f, 0.2f}, {}, 0, 0, 0},   // directional
        {{0.05f, 0.05f, 0.05f}, {0.1f, 0.2f, 0.3f}, {}, 0, 0, 0}, // ambient
        {{40, 20, 60}, {0.9f, 0.9f, 0.5f}, {}, 8, 300, 70},      // point
        {{0, 0, 0}, {0.2f, 0.1f, 0.0f}, {}, 0, 0, 0},             // ambient
    };
    d.rspLookAt.push_back({{1, 0, 0}, {0, 1, 0}});
    d.rspLookAt.push_back({{0.6f, 0.8f, 0}, {0, 0.6f, 0.8f}});
    const Vec3 still{0, 0, 0}, moving{4, -2, 6};
    addVertex(w, {1, 2, 3}, moving, 0, 0, 127, 200, 1, 1, 0, 0, 0, 0);     // plain, half-way velocity
    addVertex(w, {5, -3, 8}, still, 0, 0, 127, 10, 1, 1, 1, 0, 0, 0);     // fog
    addVertex(w, {-4, 6, 2}, moving, 50, 60, 90, 255, 1, 1, 0, 0, 2, 0);  // directional + ambient
    addVertex(w, {7, 7, -7}, still, -90, 40, 80, 255, 1, 1, 0, 2, 2, 0);  // point + ambient
    addVertex(w, {1, 1, 1}, still, 60, -70, 80, 255, 1, 1, 0, 0, 0, 1 | (1 << 2));     // texture generation
    addVertex(w, {1, 1, 1}, still, 60, -70, 80, 255, 1, 1, 0, 0, 0, 1 | 2 | (1 << 2)); // with bit 1
    addVertex(w, {3, 4, 5}, still, 0, 0, 127, 255, 1, 2, 0, 0, 0, 0);     // w = 0
    // Pads to 65 vertices so the pass spans more than one 64-vertex group; filler vertex k uses
    // alpha byte k.
    while (d.worldIndices.size() < 65) {
        const float k = float(d.worldIndices.size());
        addVertex(w, {k, -k, 2 * k}, moving, 10, 20, 30, uint8_t(k), 1, 1, 0, 0, 0, 0);
    }
    // Screen-position modifications: depth of vertex 6, x and y of vertex 5.
    d.modifyPositions = {(6u << 1) | 1u, 0x00018000u, (5u << 1), (uint32_t(uint16_t(-40)) << 16) | 100u};

    upload(w);
    RSPProcessor processor(device.get());
    RSPProcessor::ProcessParams params{worker.get(), &d, &w.drawBuffers, &w.outputBuffers, 0.25f, 0.5f};
    processor.process(params);
    // The first call covers vertices 0 to 64 and picks up both modification pairs.
    EXPECT_EQ(processor.processConstants.vertexStart, 0u);
    EXPECT_EQ(processor.processConstants.vertexCount, 65u);
    EXPECT_EQ(processor.modifyConstants.modifyCount, 2u);
    {
        RenderWorkerExecution execution(worker.get());
        processor.recordCommandList(worker.get(), library.get(), &w.outputBuffers);
    }
    const uint32_t n = 65;
    std::vector<uint8_t> pos = readBuffer(w.outputBuffers.buffers[OutputBuffers::ScreenPositions].buffer.get(), 16 * n);
    std::vector<uint8_t> tc = readBuffer(w.outputBuffers.buffers[OutputBuffers::GeneratedTexcoords].buffer.get(), 8 * n);
    std::vector<uint8_t> col = readBuffer(w.outputBuffers.buffers[OutputBuffers::ShadedColors].buffer.get(), 16 * n);
    for (uint32_t v = 0; v < n; v++) {
        Expected e = reference(w, v, 0.5f);
        // Modification pairs are (vertex << 1) | flag, then a value: flag 1 sets depth to value /
        // 65536 (0x18000 gives 1.5), and flag 0 holds x in the high 16 bits and y in the low, in
        // quarter units, so -40 and 100 give x -10 and y 25.
        if (v == 6) e.pos.z = float(0x00018000u) / 65536.0f;
        if (v == 5) {
            e.pos.x = -40 / 4.0f;
            e.pos.y = 100 / 4.0f;
        }
        float got[10];
        std::memcpy(got, pos.data() + 16 * v, 16);
        std::memcpy(got + 4, tc.data() + 8 * v, 8);
        std::memcpy(got + 6, col.data() + 16 * v, 16);
        const std::string name = "vertex " + std::to_string(v);
        expectNear(got[0], e.pos.x, name + " x");
        expectNear(got[1], e.pos.y, name + " y");
        expectNear(got[2], e.pos.z, name + " z");
        expectNear(got[3], e.pos.w, name + " w");
        expectNear(got[4], e.tc[0], name + " s");
        expectNear(got[5], e.tc[1], name + " t");
        expectNear(got[6], e.col.x, name + " r");
        expectNear(got[7], e.col.y, name + " g");
        expectNear(got[8], e.col.z, name + " b");
        expectNear(got[9], e.col.w, name + " a");
    }
    // The cases really reach their branches.
    EXPECT_EQ(reference(w, 6, 0.5f).pos.w, 0.000001f);
    EXPECT_LT(reference(w, 1, 0.5f).col.w, 1.0f);
    EXPECT_NE(reference(w, 4, 0.5f).tc[0], reference(w, 5, 0.5f).tc[0]);

    // A second call with no new vertices records nothing but the modifications.
    processor.process(params);
    EXPECT_EQ(processor.processConstants.vertexStart, 65u);
    EXPECT_EQ(processor.processConstants.vertexCount, 0u);
}

TEST_F(RSPProcessorTest, SixtyFourVerticesAreOneGroupAndTheWorldPassRuns) {
    Workload w;
    w.reset();
    DrawData& d = w.drawData;
    for (uint32_t v = 0; v < 64; v++) {
        addVertex(w, {float(v), 1, 2}, {1, 0, 0}, 0, 127, 0, 255, 0, 0, 0, 0, 0, 0);
    }
    // upload() sends only world and view-projection matrices, so the previous-world and
    // inverse-transpose matrices the world pass reads are uploaded here, one identity each.
    d.prevWorldTransforms.push_back(hlslpp::float4x4::identity());
    d.invTWorldTransforms.push_back(hlslpp::float4x4::identity());
    upload(w);
    {
        BufferUploader uploader(device.get());
        RenderWorkerExecution execution(worker.get());
        uploader.submit(worker.get(), {{d.prevWorldTransforms.data(), 0, 1, 64, brevin::RenderBufferUsage::STORAGE, {},
                                        &w.drawBuffers.pairs[DrawBuffers::PrevWorldTransforms]},
                                       {d.invTWorldTransforms.data(), 0, 1, 64, brevin::RenderBufferUsage::STORAGE, {},
                                        &w.drawBuffers.pairs[DrawBuffers::InvTWorldTransforms]}});
        uploader.commandListBeforeBarriers(worker.get());
        uploader.commandListCopyResources(worker.get());
        uploader.commandListAfterBarriers(worker.get());
        uploader.wait();
    }
    RSPProcessor processor(device.get());
    processor.process({worker.get(), &d, &w.drawBuffers, &w.outputBuffers, 0.0f, 1.0f});
    // The group count is the vertex count rounded up to a multiple of 64: 64 gives 1, 65 would
    // give 2.
    EXPECT_EQ((processor.processConstants.vertexCount + 63) / 64, 1u);
    VertexProcessor world(device.get());
    world.process({worker.get(), &d, &w.drawBuffers, &w.outputBuffers, 1.0f, 0.0f});
    EXPECT_EQ(world.worldConstants.vertexCount, 64u);
    {
        RenderWorkerExecution execution(worker.get());
        processor.recordCommandList(worker.get(), library.get(), &w.outputBuffers);
        world.recordCommandList(worker.get(), library.get(), &w.outputBuffers);
    }
    std::vector<uint8_t> pos = readBuffer(w.outputBuffers.buffers[OutputBuffers::WorldPositions].buffer.get(), 16 * 64);
    std::vector<uint8_t> vel = readBuffer(w.outputBuffers.buffers[OutputBuffers::WorldVelocities].buffer.get(), 16 * 64);
    std::vector<uint8_t> norm = readBuffer(w.outputBuffers.buffers[OutputBuffers::WorldNormals].buffer.get(), 16 * 64);
    float p[4], v[4], nn[4];
    // Offset 16 * 63 reads the last vertex, at (63, 1, 2) with velocity (1, 0, 0) and world index
    // 0.
    std::memcpy(p, pos.data() + 16 * 63, 16);
    std::memcpy(v, vel.data() + 16 * 63, 16);
    std::memcpy(nn, norm.data() + 16 * 63, 16);
    EXPECT_FLOAT_EQ(p[0], 63.0f);       // current weight 1: no velocity term
    EXPECT_FLOAT_EQ(v[0], 1.0f);        // previous weight 0: a whole velocity back
    EXPECT_FLOAT_EQ(nn[1], 1.0f);       // the normal (0, 127, 0) normalised
}

} // namespace
} // namespace Zentro
