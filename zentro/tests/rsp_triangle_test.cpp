// The area a triangle draws, as the geometry processor records it for the frame's framebuffer
// copies: a perspective view of triangles in the eye's space, some with a corner behind the eye
// or on its plane, checked against the pixels whose line of sight meets the triangle in front of
// the eye (no full-screen clear makes the frame's drawn area whole beforehand).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "display_list_fixture.h"

namespace {

using namespace Zentro;
using zentro_test::Console;
namespace dl = quorix_test::dl;

constexpr uint32_t kList = 0x10000, kProjection = 0x1000, kModelView = 0x1040, kViewport = 0x1100, kVertices = 0x2000;
constexpr int kWidth = 320, kHeight = 240;
// The lens: a 90 degree vertical field of view (focal factor 1), a 4:3 aspect, near 10, far 1000.
constexpr float kFocal = 1.0f, kAspect = 4.0f / 3.0f, kNear = 10.0f, kFar = 1000.0f;
// F3DEX2's back-face culling bit.
constexpr uint32_t kCullBack = 0x400;

using Point = std::array<float, 3>;

// Whether the line of sight through screen point (x, y) meets the triangle in front of the eye
// (the eye at the origin looking down -z, screen y down).
bool seen(double x, double y, const std::array<Point, 3>& t) {
    const double nx = (x - kWidth / 2.0) / (kWidth / 2.0), ny = -(y - kHeight / 2.0) / (kHeight / 2.0);
    const double d[3] = {nx * kAspect / kFocal, ny / kFocal, -1.0};
    const double e1[3] = {t[1][0] - t[0][0], t[1][1] - t[0][1], t[1][2] - t[0][2]};
    const double e2[3] = {t[2][0] - t[0][0], t[2][1] - t[0][1], t[2][2] - t[0][2]};
    const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
    const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (std::fabs(det) < 1e-12) return false;
    const double s[3] = {-t[0][0], -t[0][1], -t[0][2]};  // eye minus the first corner
    const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
    const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    const double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
    const double along = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
    return u >= 0.0 && v >= 0.0 && u + v <= 1.0 && along > 0.0;
}

struct View : Console {
    View() {
        identify("F3DEX2_FIFO_2_08");
        const float a = (kNear + kFar) / (kNear - kFar), b = 2.0f * kNear * kFar / (kNear - kFar);
        const float projection[4][4] = {{kFocal / kAspect, 0, 0, 0}, {0, kFocal, 0, 0}, {0, 0, a, -1}, {0, 0, b, 0}};
        const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        dl::placeFixedMatrix(ram.data(), kProjection, projection);
        dl::placeFixedMatrix(ram.data(), kModelView, identity);
        // Scale and translation in quarter pixels: a 320 x 240 picture.
        placeHalves(kViewport, {kWidth * 2, kHeight * 2, 511, 0, kWidth * 2, kHeight * 2, 511, 0});
    }
    // Draws the triangle (culling back faces when asked) and returns the frame's drawn area.
    FixedRect draw(const std::array<Point, 3>& corners, bool cullBack) {
        for (int i = 0; i < 3; ++i) {
            placeVertex(kVertices + 16 * i, int16_t(corners[i][0]), int16_t(corners[i][1]), int16_t(corners[i][2]));
        }
        dl::Writer w = writer(kList);
        w.put({dl::rdpcmd::setColorImage(0, 2, kWidth, 0x100000), dl::rdpcmd::setScissor(0, 0, 0, kWidth << 2, kHeight << 2),
               dl::f3dex2::mtx(kProjection, 0x4 | 0x2), dl::f3dex2::mtx(kModelView, 0x2), dl::f3dex2::viewport(kViewport),
               dl::f3dex2::geometryMode(cullBack ? 0 : kCullBack, cullBack ? kCullBack : 0), dl::f3dex2::vtx(kVertices, 3, 0),
               dl::f3dex2::tri1(0, 1, 2), dl::f3dex2::endDl()});
        run(kList);
        return pair().drawColorRect;
    }
};

// The pixels the triangle shows on, as a rectangle in quarter pixels (null when none): those
// whose middle it covers, or with `samples` across a pixel, those it touches at any of them.
FixedRect seenArea(const std::array<Point, 3>& corners, int samples = 1) {
    FixedRect area;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            bool touched = false;
            for (int k = 0; k < samples * samples && !touched; ++k) {
                touched = seen(x + (k % samples + 0.5) / samples, y + (k / samples + 0.5) / samples, corners);
            }
            if (touched) area.merge(FixedRect(x << 2, y << 2, (x + 1) << 2, (y + 1) << 2));
        }
    }
    return area;
}

// Each triangle's drawn area covers every pixel whose middle its part in front of the eye covers,
// and reaches at most one pixel past the pixels it touches anywhere (8 x 8 points a pixel); a triangle wholly behind the eye, or one whose part in
// front faces away under back-face culling, draws nothing. The corners are in the eye's space
// (the eye looking down -z); w is the distance in front of the eye, so z = 0 is the eye's plane.
TEST(RSPTriangleArea, TheDrawnAreaCoversThePartInFrontOfTheEye) {
    const struct Case {
        const char* name;
        std::array<Point, 3> corners;
        bool cullBack;
        bool drawn;
    } cases[] = {
        {"all in front", {{{-100, -100, -500}, {100, -100, -500}, {0, 100, -300}}}, false, true},
        // The corner above and behind the eye mirrors to a point below the middle, on the row of
        // the corners in front; the part in front reaches up to the picture's top.
        {"one corner behind the eye", {{{-100, -100, -500}, {100, -100, -500}, {0, 100, 300}}}, false, true},
        {"two corners behind the eye", {{{-60, -100, -200}, {200, 100, 300}, {-200, 100, 400}}}, false, true},
        // On the eye's plane straight above the eye: its edges run up off the picture, while
        // across they approach a finite column.
        {"a corner on the eye's plane above the eye", {{{-100, -100, -500}, {100, -100, -500}, {0, 100, 0}}}, false, true},
        {"a corner on the eye's plane, up and to the side", {{{-100, -100, -500}, {100, -100, -500}, {60, 100, 0}}}, false, true},
        {"one corner behind the eye, facing away under culling", {{{100, -100, -500}, {-100, -100, -500}, {0, 100, 300}}}, true, false},
        {"one corner behind the eye, facing under culling", {{{-100, -100, -500}, {100, -100, -500}, {0, 100, 300}}}, true, true},
        {"all behind the eye", {{{-100, -100, 500}, {100, -100, 500}, {0, 100, 300}}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View view;
        const FixedRect drawn = view.draw(c.corners, c.cullBack);
        if (!c.drawn) {
            EXPECT_TRUE(drawn.isNull()) << drawn.ulx << " " << drawn.uly << " " << drawn.lrx << " " << drawn.lry;
            continue;
        }
        const FixedRect seenPixels = seenArea(c.corners);
        if (seenPixels.isNull() || drawn.isNull()) {
            ADD_FAILURE() << "nothing " << (seenPixels.isNull() ? "seen" : "drawn");
            continue;
        }
        EXPECT_TRUE(drawn.fullyInside(seenPixels)) << "drawn (" << drawn.ulx << ", " << drawn.uly << ")-(" << drawn.lrx << ", "
                                                   << drawn.lry << "), seen (" << seenPixels.ulx << ", " << seenPixels.uly
                                                   << ")-(" << seenPixels.lrx << ", " << seenPixels.lry << ") in quarter pixels";
        const FixedRect touched = seenArea(c.corners, 8);
        const FixedRect grown(touched.ulx - 4, touched.uly - 4, touched.lrx + 4, touched.lry + 4);
        EXPECT_TRUE(grown.fullyInside(drawn)) << "drawn (" << drawn.ulx << ", " << drawn.uly << ")-(" << drawn.lrx << ", "
                                              << drawn.lry << ") reaches past the touched pixels (" << touched.ulx << ", " << touched.uly << ")-("
                                              << touched.lrx << ", " << touched.lry << ") by more than one pixel";
    }
}

} // namespace
