/*
 * Returns one shared controls object, created on the first call.
 */
#include "zentro/config/quorix_graphics_controls.h"

namespace Zentro {

QuorixGraphicsControls& quorixGraphicsControls() {
    static QuorixGraphicsControls controls;
    return controls;
}

} // namespace Zentro
