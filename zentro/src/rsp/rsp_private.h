// Shared by the geometry processor's files.
#pragma once

#include "hlslpp/hlslpp.h"

namespace Zentro {

// General 4 x 4 inverse by cofactors over the determinant; a singular matrix gives non-finite
// values, kept as computed.
hlslpp::float4x4 inverse4x4(const hlslpp::float4x4& m);

} // namespace Zentro
