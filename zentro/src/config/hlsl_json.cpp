/*
 * Lets nlohmann::json convert the float3 and float4 types of hlslpp and interop to and from arrays
 * of numbers, x first. The functions sit in each type's namespace so the library finds them by
 * argument lookup.
 */
#include "zentro/config/hlsl_json.h"

namespace {

// at and get throw when the value is not an array, is too short or holds a non-number; extra
// elements are ignored.
float component(const nlohmann::json& j, size_t i) { return j.at(i).get<float>(); }

} // namespace

namespace hlslpp {
void to_json(nlohmann::json& j, const float3& v) { j = nlohmann::json::array({double(v.x), double(v.y), double(v.z)}); }
void from_json(const nlohmann::json& j, float3& v) { v = float3(component(j, 0), component(j, 1), component(j, 2)); }
void to_json(nlohmann::json& j, const float4& v) {
    j = nlohmann::json::array({double(v.x), double(v.y), double(v.z), double(v.w)});
}
void from_json(const nlohmann::json& j, float4& v) {
    v = float4(component(j, 0), component(j, 1), component(j, 2), component(j, 3));
}
} // namespace hlslpp

namespace interop {
void to_json(nlohmann::json& j, const float3& v) { j = nlohmann::json::array({double(v.x), double(v.y), double(v.z)}); }
void from_json(const nlohmann::json& j, float3& v) { v = float3{component(j, 0), component(j, 1), component(j, 2)}; }
void to_json(nlohmann::json& j, const float4& v) {
    j = nlohmann::json::array({double(v.x), double(v.y), double(v.z), double(v.w)});
}
void from_json(const nlohmann::json& j, float4& v) {
    v = float4{component(j, 0), component(j, 1), component(j, 2), component(j, 3)};
}
} // namespace interop
