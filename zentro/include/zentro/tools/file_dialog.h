// The renderer's native file dialogs, as far as the rest of the renderer depends on them: the
// set-up the application's constructor calls, the shutdown that ends `Application::end`, and the
// process-wide flag that a dialog is open. While the flag is set the application forwards no
// SDL events to the overlay inspector: the dialog has the input, and keys typed into it must not
// reach the inspector's fields as well.
#pragma once

#include <atomic>

namespace Zentro {

struct FileDialog {
    // Set by the thread that shows a dialog (the graphics thread, blocked in it until it closes);
    // read by the thread that pumps SDL events.
    static std::atomic<bool> isOpen;

    // Both start and leave the renderer with no dialog marked open: a flag left set by a
    // renderer that ended mid-dialog would otherwise keep the next one's inspector deaf.
    static void initialize();
    static void finish();
};

} // namespace Zentro
