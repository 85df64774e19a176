// Fixed-point value types of the console: the raster processor's 10.2 rectangle and the
// geometry processor's S15.16 matrix.
#pragma once

#include <cstdint>

#include "hlslpp/hlslpp.h"

namespace Zentro {

// Toward zero, saturating at the int32 limits; NaN gives 0 (a plain cast of such a value is
// undefined).
int32_t saturateToInt32(double value);

// An axis-aligned rectangle in 10.2 fixed point (quarter pixels), all four edges inside. The
// reset rectangle is null, so merging into it yields the other rectangle.
struct FixedRect {
    int32_t ulx = INT32_MAX;
    int32_t uly = INT32_MAX;
    int32_t lrx = INT32_MIN;
    int32_t lry = INT32_MIN;

    FixedRect() = default;
    FixedRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);

    void reset();
    bool isEmpty() const; // no area: also true for a zero width or height
    bool isNull() const;  // no extent at all
    void merge(const FixedRect& other);
    // Whole pixels covering the scaled area: left and top round down, right and bottom up.
    FixedRect scaled(float scaleX, float scaleY) const;
    // The overlap; the reset rectangle when either is null. Disjoint rectangles give a null one.
    FixedRect intersection(const FixedRect& other) const;
    bool contains(int32_t x, int32_t y) const;
    bool fullyInside(const FixedRect& other) const;
    int32_t left(bool ceil) const;
    int32_t top(bool ceil) const;
    int32_t right(bool ceil) const;
    int32_t bottom(bool ceil) const;
    int32_t width(bool leftCeil, bool rightCeil) const;
    int32_t height(bool topCeil, bool bottomCeil) const;

    bool operator==(const FixedRect&) const = default;
};

// The console's 4 x 4 S15.16 matrix as it lies in console RAM (words in host order, so the two
// halves of each word swap places: element (r, c) is entry r * 4 + (c ^ 1) of each half).
struct FixedMatrix {
    int16_t integer[4][4];
    uint16_t frac[4][4];

    float toFloat(uint32_t row, uint32_t column) const;
    hlslpp::float4x4 toMatrix4x4() const;
    static float fixedToFloat(int16_t integer, uint16_t fraction);
    // Replace one 16-bit half of one element of a float matrix in place, keeping the other.
    static void modifyMatrix4x4Integer(hlslpp::float4x4& matrix, uint32_t row, uint32_t column, int16_t integer);
    static void modifyMatrix4x4Fraction(hlslpp::float4x4& matrix, uint32_t row, uint32_t column, uint16_t fraction);
};
static_assert(sizeof(FixedMatrix) == 64);

} // namespace Zentro
