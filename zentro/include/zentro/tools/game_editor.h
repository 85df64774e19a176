// The renderer's developer window "Game editor", which the State draws into the overlay inspector
// at the end of every frame and, while the debugger holds the game paused, at every screen
// update. Its tabs edit the three renderer configurations ("Configuration"), manage texture
// packs ("Textures"), host the debugger ("Debugger") and show timings and the device ("Render").
// The Debugger tab also shows and hides the four preset editors' windows, which are drawn beside
// the window, into the same frame, only while the window itself is drawn.
// Everything runs on the graphics thread: the window is built while the present queue's
// inspector mutex is held, and the configuration changes are applied after it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include <brevin/brevin.h>

#include "hlslpp/hlslpp.h"
#include "zentro/config/emulator_configuration.h"
#include "zentro/config/enhancement_configuration.h"
#include "zentro/config/preset_draw_call.h"
#include "zentro/config/user_configuration.h"
#include "zentro/state/state.h"
#include "zentro/textures/replacement_database.h"
#include "zentro/tools/camera_controller.h"
#include "zentro/tools/debugger_inspector.h"
#include "zentro/tools/overlay3d.h"
#include "zentro/tools/preset_editors.h"

struct SDL_Window;

namespace Zentro {

class PresentQueue;
class RasterShaderCache;
class ShaderLibrary;
class TextureCache;
class WorkloadQueue;
struct ProfilingTimer;
struct SharedQueueResources;

class GameEditor final : public StateInspection {
public:
    // What the window works on; every pointer is the application's and outlives the editor.
    struct External {
        PresentQueue* presentQueue = nullptr;     // its inspector and inspector mutex
        WorkloadQueue* workloadQueue = nullptr;   // its timers and ubershader switches
        SharedQueueResources* sharedQueueResources = nullptr; // the render thread's copies
        // Edited in place: the display-list side reads them at once.
        UserConfiguration* userConfig = nullptr;
        EmulatorConfiguration* emulatorConfig = nullptr;
        EnhancementConfiguration* enhancementConfig = nullptr;
        TextureCache* textureCache = nullptr;         // none: the Textures tab has no actions
        RasterShaderCache* rasterShaderCache = nullptr;
        ShaderLibrary* shaderLibrary = nullptr;       // its hardware-resolve switch
        const brevin::RenderDeviceFeatures* capabilities = nullptr;
        const brevin::RenderDeviceInfo* deviceInfo = nullptr;
        // Sample counts (bits 1, 2, 4, 8) both the colour and the depth format support.
        uint32_t supportedSampleCounts = 1;
        UserConfiguration::GraphicsAPI runningAPI = UserConfiguration::GraphicsAPI::Vulkan;
        // The application's multisampling rebuild, run once after the window when the
        // antialiasing sample count changed.
        std::function<void()> updateMultisampling;
        // Raised by the application when it has just created the overlay inspector; the editor
        // switches the free camera off and lowers it.
        bool* inspectorOpened = nullptr;
        const ProfilingTimer* displayListAPITimer = nullptr;
        const ProfilingTimer* updateScreenAPITimer = nullptr;
        // The window's refresh rate, for the Render tab.
        std::function<uint32_t()> displayRefreshRate;
        // The swap chain's refresh rate, shown when the device supports display timing.
        const brevin::RenderSwapChain* swapChain = nullptr;
        bool preferHDR = false; // the device would rather draw high-precision framebuffers
        SDL_Window* window = nullptr; // the game's window, handed to the preset editors
    };

    explicit GameEditor(const External& external);

    // The whole window for the workload the last full synchronisation wrote, then the changes.
    // Without an open inspector it returns at once and changes nothing.
    void inspect(State& state) override;

    // The right click's cursor in the VI framebuffer's pixels: the mouse relative to the centre
    // of the VI image's viewport on screen, scaled to the framebuffer size, the horizontal
    // offset multiplied by the correction ratio k of the output's resolution scale.
    static hlslpp::float2 framebufferCursor(hlslpp::float2 mouse, const brevin::RenderViewport& viewport,
                                            hlslpp::uint2 framebufferSize, float k);

    // Starts a new draw-call preset from a draw call's key: the next drawn frame shows the
    // "Draw call library" window with its name popup open, and OK there creates the preset with
    // that key in the state's draw-call library, the one the frame end's preset pass reads. The
    // debugger's "Create draw call mod" comes here in the frame it was pressed.
    void promptForNewPreset(const DrawCallKey& key);

    DebuggerInspector debugger;
    CameraController cameraController;
    DrawCallKey newPresetKey;
    bool createPreset = false; // the last frame's "Create draw call mod"
    // The editors of the state's preset libraries, and the 3D overlay the light editor draws its
    // markers and handles into, begun for every drawn frame.
    PresetEditors presets;
    Overlay3D overlay;
    External ext;

private:
    // Each returns whether its controls changed something the render thread must be told.
    void drawConfiguration(bool& userChanged, bool& resolutionChanged, bool& enhancementChanged, bool& emulatorChanged);
    void drawTextures(State& state);
    void drawRender(State& state);
    // The switches that show the preset editors' windows.
    void drawPresetSwitches();
    // The overlay's frame over the game's picture, on the free camera's view when it is on, else
    // on the game's own view of the frame (its last pair's first perspective projection).
    void beginOverlayFrame(const State& state, const Workload& workload);
    // Where the last VI's image lies on the screen (with the user configuration's downsample
    // multiplier), and the correction ratio k of the output's resolution scale.
    brevin::RenderViewport pictureViewport(const State& state, float& k) const;

    std::optional<DrawCallKey> pendingPresetKey;

    ReplacementShift defaultShift = ReplacementShift::Half;
    ReplacementOperation defaultOperation = ReplacementOperation::Stream;
    UserConfiguration::InternalColorFormat firstColorFormat = UserConfiguration::InternalColorFormat::Automatic;
    bool firstColorFormatKnown = false;
};

} // namespace Zentro
