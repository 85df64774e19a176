// L3DEX2: F3DEX2 whose line command draws nothing either.
#include "zentro/interpreter/gbi_families.h"

namespace Zentro::GBI_L3DEX2 {

void line3D(State*, DisplayList**) {}

void setup(GBI* gbi) {
    GBI_F3DEX2::setup(gbi);
    gbi->map[0x08] = line3D;
}

} // namespace Zentro::GBI_L3DEX2
