// Shared by the geometry processor's files.
#pragma once

#include "hlslpp/hlslpp.h"

namespace Zentro {

// General 4 x 4 inverse by cofactors over the determinant; a singular matrix gives non-finite
// values, kept as computed.
hlslpp::float4x4 inverse4x4(const hlslpp::float4x4& m);

// The smallest |w| a vertex's screen point divides by: a vertex nearer the eye's plane than this
// counts as on it.
inline constexpr float kEyePlaneW = 1e-6f;

} // namespace Zentro
