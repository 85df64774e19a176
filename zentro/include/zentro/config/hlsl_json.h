// JSON forms of the float vectors: arrays of three or four numbers, each the 32-bit value
// widened exactly to double (0.1f is written 0.10000000149011612 and reads back bit-identical).
// Reading accepts integers, floats and booleans (0 or 1); a short array throws the JSON
// library's out-of-range error, a non-array or a non-number element its type error.
#pragma once

#include <nlohmann/json.hpp>

#include "hlslpp/hlslpp.h"
#include "zentro/base/interop.h"

namespace hlslpp {
void to_json(nlohmann::json& j, const float3& v);
void from_json(const nlohmann::json& j, float3& v);
void to_json(nlohmann::json& j, const float4& v);
void from_json(const nlohmann::json& j, float4& v);
} // namespace hlslpp

namespace interop {
void to_json(nlohmann::json& j, const float3& v);
void from_json(const nlohmann::json& j, float3& v);
void to_json(nlohmann::json& j, const float4& v);
void from_json(const nlohmann::json& j, float4& v);
} // namespace interop
