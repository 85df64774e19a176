/*
 * Serialises LoadTile and LoadTexture to and from JSON objects, with one key per field. Writing
 * widens each field to unsigned. Reading goes through readLow, which takes the key as a 64-bit
 * unsigned value, or 0 when the key is absent, and casts it to the field's type.
 */
#include "zentro/base/load_types.h"

namespace Zentro {

using json = nlohmann::json;

namespace {

template <typename Field>
void readLow(const json& j, const char* key, Field& field) {
    // A missing key becomes 0: an object without "palette" sets palette to 0. The cast drops any
    // bits of an integer field that do not fit its width.
    field = Field(j.value(key, uint64_t(0)));
}

} // namespace

void to_json(json& j, const LoadTile& v) {
    j["fmt"] = unsigned(v.fmt);
    j["siz"] = unsigned(v.siz);
    j["line"] = unsigned(v.line);
    j["tmem"] = unsigned(v.tmem);
    j["palette"] = unsigned(v.palette);
    j["cms"] = unsigned(v.cms);
    j["cmt"] = unsigned(v.cmt);
    j["masks"] = unsigned(v.masks);
    j["maskt"] = unsigned(v.maskt);
    j["shifts"] = unsigned(v.shifts);
    j["shiftt"] = unsigned(v.shiftt);
    j["uls"] = unsigned(v.uls);
    j["ult"] = unsigned(v.ult);
    j["lrs"] = unsigned(v.lrs);
    j["lrt"] = unsigned(v.lrt);
}

void from_json(const json& j, LoadTile& v) {
    readLow(j, "fmt", v.fmt);
    readLow(j, "siz", v.siz);
    readLow(j, "line", v.line);
    readLow(j, "tmem", v.tmem);
    readLow(j, "palette", v.palette);
    readLow(j, "cms", v.cms);
    readLow(j, "cmt", v.cmt);
    readLow(j, "masks", v.masks);
    readLow(j, "maskt", v.maskt);
    readLow(j, "shifts", v.shifts);
    readLow(j, "shiftt", v.shiftt);
    readLow(j, "uls", v.uls);
    readLow(j, "ult", v.ult);
    readLow(j, "lrs", v.lrs);
    readLow(j, "lrt", v.lrt);
}

void to_json(json& j, const LoadTexture& v) {
    j["address"] = unsigned(v.address);
    j["fmt"] = unsigned(v.fmt);
    j["siz"] = unsigned(v.siz);
    j["width"] = unsigned(v.width);
}

void from_json(const json& j, LoadTexture& v) {
    readLow(j, "address", v.address);
    readLow(j, "fmt", v.fmt);
    readLow(j, "siz", v.siz);
    readLow(j, "width", v.width);
}

} // namespace Zentro
