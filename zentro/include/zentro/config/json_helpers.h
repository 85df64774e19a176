// Small helpers shared by the renderer's JSON readers and writers.
#pragma once

#include <array>
#include <cstddef>
#include <string>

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

// A number that must not be a boolean (the library would quietly read true as 1).
template <typename T>
T strictNumber(const nlohmann::json& j) {
    if (!j.is_number()) throwTypeError(302, "type must be number, but is ", j);
    return j.get<T>();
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

} // namespace Zentro::json_helpers
