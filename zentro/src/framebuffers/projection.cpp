/*
 * Collects the game calls and point lights that share one projection, and merges each call's
 * non-null rectangle into the projection's bounds.
 */
#include "zentro/framebuffers/projection.h"

namespace Zentro {

void Projection::reset() {
    type = Type::None;
    transformIndex = 0;
    gameCallCount = 0;
    pointLightCount = 0;
    rect.reset();
    lightManager.reset();
}

// True only for the enumerators whose underlying values are 1 and 2. A value of 0 wraps to a large
// unsigned number and fails.
bool Projection::usesViewport() const { return uint32_t(type) - 1u <= 1u; }

void Projection::addGameCall(const GameCall& call) {
    growLivePrefix(gameCalls, gameCallCount);
    gameCalls[gameCallCount - 1] = call;
    if (!call.callDesc.rect.isNull()) {
        rect.merge(call.callDesc.rect);
    }
}

void Projection::addPointLight(const interop::PointLight& light) {
    growLivePrefix(pointLights, pointLightCount);
    pointLights[pointLightCount - 1] = light;
}

const char* Projection::typeName(Type type) {
    switch (type) {
    case Type::Perspective: return "Perspective";
    case Type::Orthographic: return "Orthographic";
    case Type::Rectangle: return "Rectangle";
    case Type::Triangle: return "Triangle";
    default: return "Unknown";
    }
}

} // namespace Zentro
