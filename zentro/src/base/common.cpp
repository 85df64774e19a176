/*
 * Provides saturating double-to-int32 conversion, a rectangle held in quarter-pixel fixed point,
 * and helpers for matrices stored as split 16.16 fixed point. FixedRect coordinates are four times
 * their pixel values. The edge accessors shift them down to whole pixels, rounding up when asked,
 * and scaled() works in pixels and multiplies the result back by four. FixedMatrix keeps each
 * element as separate 16-bit integer and fraction halves; its helpers join these into 16.16 values
 * and convert them to floats, or replace one half of a float element.
 */
#include "zentro/base/common.h"

#include <algorithm>
#include <cmath>

namespace Zentro {

// The comparisons are done in double so out-of-range values clamp instead of reaching an undefined
// conversion. NaN maps to 0, and values in range are truncated toward zero, so -1.7 gives -1.
int32_t saturateToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return int32_t(value);
}

namespace {

// The shift is done on the unsigned value so negative inputs avoid signed-shift rules; any result
// past int32 wraps.
int32_t timesFour(int32_t value) { return int32_t(uint32_t(value) << 2); }

int32_t toFixed16(float value) { return saturateToInt32(double(value) * 65536.0); }

float fromFixed16(int32_t value) { return float(value) * (1.0f / 65536.0f); }

} // namespace

FixedRect::FixedRect(int32_t ulx_, int32_t uly_, int32_t lrx_, int32_t lry_)
    : ulx(ulx_), uly(uly_), lrx(lrx_), lry(lry_) {}

void FixedRect::reset() { *this = FixedRect(); }

// Empty includes zero width or height, but null means only an inverted rectangle: ulx = lrx = 8 is
// empty yet not null.
bool FixedRect::isEmpty() const { return ulx >= lrx || uly >= lry; }

bool FixedRect::isNull() const { return ulx > lrx || uly > lry; }

void FixedRect::merge(const FixedRect& other) {
    ulx = std::min(ulx, other.ulx);
    uly = std::min(uly, other.uly);
    lrx = std::max(lrx, other.lrx);
    lry = std::max(lry, other.lry);
}

// Left and top round down while right and bottom round up, so the result covers every touched
// pixel. For example, ulx = 5 gives pixel 1, scaled by 2 to 2, stored as 8. lrx = 9 gives (9 + 3)
// >> 2 = 3, scaled to 6, stored as 24.
FixedRect FixedRect::scaled(float scaleX, float scaleY) const {
    return FixedRect(timesFour(saturateToInt32(std::floor(float(left(false)) * scaleX))),
                     timesFour(saturateToInt32(std::floor(float(top(false)) * scaleY))),
                     timesFour(saturateToInt32(std::ceil(float(right(true)) * scaleX))),
                     timesFour(saturateToInt32(std::ceil(float(bottom(true)) * scaleY))));
}

FixedRect FixedRect::intersection(const FixedRect& other) const {
    // Only a null input gives a default rectangle. Disjoint inputs still produce an inverted, and
    // therefore null, result: [0,4] with [8,12] yields ulx 8 and lrx 4.
    if (isNull() || other.isNull()) return FixedRect();
    return FixedRect(std::max(ulx, other.ulx), std::max(uly, other.uly), std::min(lrx, other.lrx),
                     std::min(lry, other.lry));
}

bool FixedRect::contains(int32_t x, int32_t y) const {
    // All four edges are inclusive, so a point on lrx or lry counts as inside.
    return !isNull() && ulx <= x && x <= lrx && uly <= y && y <= lry;
}

// No null check is made, so an inverted rectangle passed as other can pass this test.
bool FixedRect::fullyInside(const FixedRect& other) const {
    return other.ulx >= ulx && other.uly >= uly && other.lrx <= lrx && other.lry <= lry;
}

// Pixel edges: an arithmetic shift rounds toward minus infinity; adding 3 first rounds up.
// Widened so the reset rectangle's extremes do not overflow.
static int32_t edge(int32_t value, bool ceil) { return int32_t((int64_t(value) + (ceil ? 3 : 0)) >> 2); }

int32_t FixedRect::left(bool ceil) const { return edge(ulx, ceil); }
int32_t FixedRect::top(bool ceil) const { return edge(uly, ceil); }
int32_t FixedRect::right(bool ceil) const { return edge(lrx, ceil); }
int32_t FixedRect::bottom(bool ceil) const { return edge(lry, ceil); }
int32_t FixedRect::width(bool leftCeil, bool rightCeil) const { return right(rightCeil) - left(leftCeil); }
int32_t FixedRect::height(bool topCeil, bool bottomCeil) const { return bottom(bottomCeil) - top(topCeil); }

float FixedMatrix::toFloat(uint32_t row, uint32_t column) const {
    // The low bit of the column is flipped, so logical column 0 reads stored slot 1 and column 2
    // reads slot 3.
    return fixedToFloat(integer[row][column ^ 1], frac[row][column ^ 1]);
}

hlslpp::float4x4 FixedMatrix::toMatrix4x4() const {
    hlslpp::float4x4 m;
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t c = 0; c < 4; ++c) m[r][c] = toFloat(r, c);
    }
    return m;
}

float FixedMatrix::fixedToFloat(int16_t integer, uint16_t fraction) {
    // The integer half becomes the top 16 bits and the fraction the low 16 bits. For example,
    // integer -1 with fraction 0x8000 gives 0xFFFF8000, which is -32768 / 65536 = -0.5.
    return fromFixed16(int32_t((uint32_t(uint16_t(integer)) << 16) | fraction));
}

void FixedMatrix::modifyMatrix4x4Integer(hlslpp::float4x4& matrix, uint32_t row, uint32_t column, int16_t integer) {
    const uint32_t fixed = uint32_t(toFixed16(matrix[row][column]));
    // The float is rounded to 16.16 with saturation, its top half is replaced and its fraction
    // kept; the next function does the opposite, keeping the integer half.
    matrix[row][column] = fromFixed16(int32_t((fixed & 0xFFFFu) | (uint32_t(uint16_t(integer)) << 16)));
}

void FixedMatrix::modifyMatrix4x4Fraction(hlslpp::float4x4& matrix, uint32_t row, uint32_t column, uint16_t fraction) {
    const uint32_t fixed = uint32_t(toFixed16(matrix[row][column]));
    matrix[row][column] = fromFixed16(int32_t((fixed & 0xFFFF0000u) | fraction));
}

} // namespace Zentro
