/*
 * Gathers lights from console light records and estimates one sun and one ambient colour.
 * processDirLight merges lights that share a direction into intensity-weighted sums,
 * estimatedSunLight builds a light from the heaviest of them, and ambient colours are averaged.
 * reset clears the sums between uses.
 */
#include "zentro/framebuffers/light_manager.h"

#include <cmath>


namespace Zentro {

namespace {

// Console byte `offset` of the light record in `slot` (slots past the records read nothing).
uint8_t lightByte(LightManager::LightRecords lights, uint8_t slot, uint32_t offset) {
    // XOR with 3 reverses the byte order within each 32-bit word: offset 0 reads byte 3, and
    // offset 8 reads byte 11.
    return slot < lights.size() ? lights[slot][offset ^ 3U] : uint8_t(0);
}

} // namespace

void LightManager::reset() {
    directionals.clear();
    points.clear();
    ambientSum = {};
    ambientCount = 0;
}

void LightManager::processLight(LightRecords lights, uint8_t slot, bool pointLighting) {
    // With point lighting on, only records whose byte 3 is zero are handled as directional.
    if (!pointLighting || lightByte(lights, slot, 3) == 0) {
        processDirLight(lights, slot);
    }
}

void LightManager::processDirLight(LightRecords lights, uint8_t slot) {
    const interop::float3 colour{lightByte(lights, slot, 0) / 255.0f, lightByte(lights, slot, 1) / 255.0f,
                                 lightByte(lights, slot, 2) / 255.0f};
    // Intensity is the squared length of the colour, so white gives 3 and black gives 0.
    const float intensity = colour.x * colour.x + colour.y * colour.y + colour.z * colour.z;
    // Direction components are signed bytes divided by 127: 127 gives 1.0 and -128 gives about
    // -1.008.
    const interop::float3 direction{float(int8_t(lightByte(lights, slot, 8))) / 127.0f,
                                    float(int8_t(lightByte(lights, slot, 9))) / 127.0f,
                                    float(int8_t(lightByte(lights, slot, 10))) / 127.0f};
    const interop::float3 weighted{colour.x * intensity, colour.y * intensity, colour.z * intensity};
    // Directions are merged only on exact float equality.
    for (Directional& entry : directionals) {
        if (entry.direction == direction) {
            entry.colorSum = {entry.colorSum.x + weighted.x, entry.colorSum.y + weighted.y,
                              entry.colorSum.z + weighted.z};
            entry.weight += intensity;
            return;
        }
    }
    // The colour is stored pre-multiplied by intensity, so colorSum divided by weight averages
    // brighter lights more heavily.
    directionals.push_back({direction, weighted, intensity});
}

void LightManager::processPointLight(LightRecords, uint8_t) {}

void LightManager::processAmbientLight(LightRecords lights, uint8_t slot) {
    ambientSum = {ambientSum.x + lightByte(lights, slot, 0) / 255.0f, ambientSum.y + lightByte(lights, slot, 1) / 255.0f,
                  ambientSum.z + lightByte(lights, slot, 2) / 255.0f};
    ++ambientCount;
}

interop::PointLight LightManager::estimatedSunLight(float intensity, float distance) const {
    const Directional* strongest = nullptr;
    for (const Directional& entry : directionals) {
        // Black lights, with weight 0, never win; on a tie, the first entry is kept.
        if (entry.weight > 0.0f && (strongest == nullptr || entry.weight > strongest->weight)) {
            strongest = &entry;
        }
    }
    // These defaults apply when no weighted directional light was seen.
    interop::float3 d{0.5f, 1.0f, 0.0f};
    interop::float3 c{0.8f, 0.7f, 0.6f};
    if (strongest != nullptr) {
        d = strongest->direction;
        c = {strongest->colorSum.x / strongest->weight, strongest->colorSum.y / strongest->weight,
             strongest->colorSum.z / strongest->weight};
    }
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    interop::PointLight light;
    // The direction is normalized and then scaled, so the light sits distance units along it.
    light.position = {d.x / length * distance, d.y / length * distance, d.z / length * distance};
    light.direction = d;
    light.diffuseColor = {c.x * intensity, c.y * intensity, c.z * intensity};
    light.attenuationRadius = 1.0e11f;
    // The point radius is 1% of the distance.
    light.pointRadius = distance * 0.01f;
    light.spotFalloffCosine = 1.0f;
    light.spotMaxCosine = 1.0f;
    light.specularColor = {light.diffuseColor.x * 0.5f, light.diffuseColor.y * 0.5f, light.diffuseColor.z * 0.5f};
    light.shadowOffset = 0.0f;
    light.attenuationExponent = 1.0f;
    light.flickerIntensity = 0.0f;
    light.groupBits = 1;
    return light;
}

interop::float3 LightManager::estimatedAmbientLight(float intensity) const {
    // With no ambient records, black is returned instead of dividing by zero.
    if (ambientCount == 0) {
        return {0.0f, 0.0f, 0.0f};
    }
    return {ambientSum.x / float(ambientCount) * intensity, ambientSum.y / float(ambientCount) * intensity,
            ambientSum.z / float(ambientCount) * intensity};
}

} // namespace Zentro
