// Small helpers shared by the renderer's JSON readers and writers.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace Zentro::json_helpers {

// An enumeration's JSON strings in value order. Reading looks a value up by JSON equality and
// gives the first value when no row matches (another case, a number, null); writing a value
// outside the table gives the first string.
template <typename E, size_t N>
struct EnumTable {
    std::array<const char*, N> names;

    void write(nlohmann::json& j, E value) const {
        const auto index = static_cast<long long>(value);
        j = names[(index >= 0 && index < static_cast<long long>(N)) ? size_t(index) : 0];
    }
    void read(const nlohmann::json& j, E& value) const {
        for (size_t i = 0; i < N; ++i) {
            if (j.is_string() && j.template get_ref<const std::string&>() == names[i]) {
                value = static_cast<E>(i);
                return;
            }
        }
        value = static_cast<E>(0);
    }
};

// The JSON library's own type errors, for checks it does not make itself.
[[noreturn]] inline void throwTypeError(int id, const std::string& text, const nlohmann::json& j) {
    throw nlohmann::json::type_error::create(id, text + j.type_name(), &j);
}

// Refuses a number an integer field of type T cannot take: out_of_range error 406 naming the
// field, the value and the range.
template <typename T>
[[noreturn]] void throwOutOfRange(const nlohmann::json& j, const char* field) {
    using Limits = std::numeric_limits<T>;
    throw nlohmann::json::out_of_range::create(
        406,
        std::string("\"") + field + "\" is " + j.dump() + ", outside " + std::to_string(Limits::min()) + " to " +
            std::to_string(Limits::max()),
        &j);
}

// An integer field read with a range check: a number the type holds exactly, or a boolean as 0
// or 1 (as the library reads one). Any other number (a fraction, 1e300, -1 for an unsigned field,
// 4294967297 for a 32-bit one) is refused with out_of_range error 406 naming the field: the
// library would cast it, which is undefined for a floating-point value out of range and silently
// wraps an integer. Anything but a number or a boolean is type error 302, as the library gives.
template <typename T>
T integer(const nlohmann::json& j, const char* field) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    using Limits = std::numeric_limits<T>;
    if (j.is_boolean()) return T(j.get<bool>());
    if (j.is_number_unsigned()) {
        const uint64_t v = j.get<uint64_t>();
        if (v <= uint64_t(Limits::max())) return T(v);
    } else if (j.is_number_integer()) {
        const int64_t v = j.get<int64_t>();
        if (v < 0 ? Limits::is_signed && v >= int64_t(Limits::min()) : uint64_t(v) <= uint64_t(Limits::max())) {
            return T(v);
        }
    } else if (j.is_number_float()) {
        // 2^digits is the first whole number above the type's range, and exact as a double.
        const double v = j.get<double>();
        const double above = std::ldexp(1.0, Limits::digits);
        if (std::isfinite(v) && std::trunc(v) == v && v < above && v >= (Limits::is_signed ? -above : 0.0)) {
            return T(v);
        }
    } else {
        throwTypeError(302, "type must be number, but is ", j);
    }
    throwOutOfRange<T>(j, field);
}

// As `integer`, but a fraction is cut toward zero first (5.9 reads as 5, -0.5 as 0): for the
// fields whose files may hold any number the type's range takes. The cut value must still be one
// T holds, or the number is refused the same way.
template <typename T>
T truncatedInteger(const nlohmann::json& j, const char* field) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    using Limits = std::numeric_limits<T>;
    if (!j.is_number_float()) return integer<T>(j, field);
    const double cut = std::trunc(j.get<double>());
    const double above = std::ldexp(1.0, Limits::digits);
    if (std::isfinite(cut) && cut < above && cut >= (Limits::is_signed ? -above : 0.0)) return T(cut);
    throwOutOfRange<T>(j, field);
}

// A 32-bit field of bits that takes any number as an unsigned 64-bit integer and keeps its low
// 32 bits (4294967297 reads as 1). Every integer a 64-bit integer of either sign holds is read:
// a negative one wraps as a signed integer converts to unsigned, so -1 sets every bit and -2^63
// reads as 0; a fraction is cut toward zero first (5.9 reads as 5, -1.5 as -1). Refusing -1 lost
// the whole preset on the editor's next save. Only a number no 64-bit integer holds (1e300,
// -1e300, 2^64, NaN) is refused, with out_of_range error 406 naming the field; a boolean reads
// as 0 or 1, anything else is type error 302.
inline uint32_t lowBitsOf64(const nlohmann::json& j, const char* field) {
    if (j.is_number_integer() && !j.is_number_unsigned()) return uint32_t(uint64_t(j.get<int64_t>()));
    if (j.is_number_float()) {
        const double cut = std::trunc(j.get<double>());
        const double above = std::ldexp(1.0, 64);
        if (std::isfinite(cut) && cut < 0.0 && cut >= -std::ldexp(1.0, 63)) return uint32_t(uint64_t(int64_t(cut)));
        if (std::isfinite(cut) && cut >= 0.0 && cut < above) return uint32_t(uint64_t(cut));
        throw nlohmann::json::out_of_range::create(
            406,
            std::string("\"") + field + "\" is " + j.dump() + ", outside " +
                std::to_string(std::numeric_limits<int64_t>::min()) + " to " +
                std::to_string(std::numeric_limits<uint64_t>::max()),
            &j);
    }
    return uint32_t(integer<uint64_t>(j, field));
}

// A number that must not be a boolean (the library would quietly read true as 1); an integer
// type reads with the range check above, naming `field`.
template <typename T>
T strictNumber(const nlohmann::json& j, const char* field = "") {
    if (!j.is_number()) throwTypeError(302, "type must be number, but is ", j);
    if constexpr (std::is_integral_v<T>) {
        return integer<T>(j, field);
    } else {
        return j.get<T>();
    }
}

// A number or a boolean (0 or 1) converted to float, as the preset readers accept.
inline float numberOrBoolAsFloat(const nlohmann::json& j) {
    if (j.is_boolean()) return j.get<bool>() ? 1.0f : 0.0f;
    if (!j.is_number()) throwTypeError(302, "type must be number, but is ", j);
    return j.get<float>();
}

// The value under a key of an object, or null when the key is missing. A non-object throws
// type error 306 as the library's value() does.
inline const nlohmann::json* member(const nlohmann::json& j, const char* key) {
    if (!j.is_object()) throwTypeError(306, "cannot use value() with ", j);
    const auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

// A float field of the preset readers: `fallback` when the object lacks `key`, else the number
// or boolean under it.
inline void readFloat(const nlohmann::json& j, const char* key, float& field, float fallback) {
    const nlohmann::json* v = member(j, key);
    field = v != nullptr ? numberOrBoolAsFloat(*v) : fallback;
}

} // namespace Zentro::json_helpers
