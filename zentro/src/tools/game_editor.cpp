// The "Game editor" window: the renderer's configurations, texture packs, the debugger and the
// frame timings, drawn over the game in developer mode, with the preset editors' windows beside it.
#include "zentro/tools/game_editor.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "zentro/base/profiling_timer.h"
#include "zentro/render/present_queue.h"
#include "zentro/render/shared_queue_resources.h"
#include "zentro/render/vi_renderer.h"
#include "zentro/render/workload_queue.h"
#include "zentro/shaders/raster_shader_cache.h"
#include "zentro/shaders/shader_library.h"
#include "zentro/textures/texture_cache.h"
#include "zentro/tools/camera_controller.h"
#include "zentro/tools/chart.h"
#include "zentro/tools/file_dialog.h"

namespace Zentro {

namespace {

// Turns the texture pool's byte counts into the megabyte figures the Render tab prints. For
// example, 3145728 bytes is shown as 3.0.
constexpr double kMiB = 1024.0 * 1024.0;

// A combo over an enumeration stored as a 32-bit integer; true when the user picked another item.
template <typename Enum>
bool enumCombo(const char* label, Enum& value, const char* const* items, int count) {
    // The enumerator's integer value is used as the combo index, so each label array must list its
    // items in the enumeration's order.
    int index = static_cast<int>(value);
    if (!ImGui::Combo(label, &index, items, count)) return false;
    // Picking the item that is already current gives the same index, so it does not count as a
    // change and callers do not flag a configuration update.
    const bool changed = index != static_cast<int>(value);
    value = static_cast<Enum>(index);
    return changed;
}

// Gives the label for the API the renderer is running on. Any value other than the three named
// APIs prints as Unknown.
const char* apiName(UserConfiguration::GraphicsAPI api) {
    switch (api) {
    case UserConfiguration::GraphicsAPI::D3D12: return "Graphics API: D3D12";
    case UserConfiguration::GraphicsAPI::Vulkan: return "Graphics API: Vulkan";
    case UserConfiguration::GraphicsAPI::Metal: return "Graphics API: Metal";
    default: return "Graphics API: Unknown";
    }
}

// Shows the dialog again and again until it is cancelled; every chosen entry becomes a pack.
template <typename Ask>
std::vector<ReplacementDirectory> askUntilCancelled(Ask ask) {
    std::vector<ReplacementDirectory> chosen;
    // Each non-empty path becomes a pack with an empty second field. The first empty path ends the
    // loop, so cancelling at once gives an empty list, and picking two entries and then cancelling
    // gives two.
    for (std::filesystem::path path = ask(); !path.empty(); path = ask()) chosen.push_back({path, ""});
    return chosen;
}

// Compares all 16 entries exactly with 0.0f, and -0.0f counts as zero too. beginOverlayFrame
// treats an all-zero inverse as a matrix it cannot use.
bool allZero(const hlslpp::float4x4& m) {
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            if (m[row][column] != 0.0f) return false;
        }
    }
    return true;
}

} // namespace

GameEditor::GameEditor(const External& external) : ext(external) {}

// Maps a window-space mouse position into framebuffer pixels through the picture's viewport.
// Example with k = 1, a 320x240 framebuffer and a viewport at (0,0) sized 640x480: the mouse at
// (480,120) gives x = 160 + 160*(160/320) = 240 and y = 120 + 120*(-120/240) = 60. Only the x
// offset from the centre is multiplied by k.
hlslpp::float2 GameEditor::framebufferCursor(hlslpp::float2 mouse, const brevin::RenderViewport& viewport,
                                             hlslpp::uint2 framebufferSize, float k) {
    const float halfW = float(framebufferSize.x) / 2.0f;
    const float halfH = float(framebufferSize.y) / 2.0f;
    const float halfVW = viewport.width / 2.0f;
    const float halfVH = viewport.height / 2.0f;
    // A viewport with zero width or height would divide by zero, so the framebuffer's centre is
    // returned instead.
    if (halfVW == 0.0f || halfVH == 0.0f) return {halfW, halfH};
    const float x = halfW + halfW * ((float(mouse.x) - (viewport.x + halfVW)) / halfVW) * k;
    const float y = halfH + halfH * (float(mouse.y) - (viewport.y + halfVH)) / halfVH;
    return {x, y};
}

void GameEditor::inspect(State& state) {
    PresentQueue* presents = ext.presentQueue;
    // Without a present queue or a user configuration there is nothing to draw, and the whole
    // editor frame is skipped.
    if (presents == nullptr || ext.userConfig == nullptr) return;
    WorkloadQueue* workloads = state.ext.workloadQueue;
    if (workloads == nullptr) return;
    bool userChanged = false, resolutionChanged = false, enhancementChanged = false, emulatorChanged = false;
    // Captured before any widget can change the antialiasing setting. The value is compared again
    // once the window is finished, to decide whether multisampling must be rebuilt.
    const int sampleCount = ext.userConfig->msaaSampleCount();
    {
        // The lock is held from the inspector's newFrame to its endFrame, so the whole ImGui
        // frame, the debugger and the preset editors all run under inspectorMutex.
        std::lock_guard lock(presents->inspectorMutex);
        if (presents->inspector == nullptr) return;
        presents->inspector->newFrame(state.ext.framebufferWorker);

        // A newly opened window starts with the game's own camera.
        if (ext.inspectorOpened != nullptr && *ext.inspectorOpened) {
            debugger.camera.enabled = false;
            *ext.inspectorOpened = false;
        }

        const ImGuiIO& io = ImGui::GetIO();
        if (debugger.camera.enabled) {
            cameraController.moveCursor(debugger.camera, hlslpp::int2(int(io.MousePos.x), int(io.MousePos.y)),
                                        hlslpp::int2(int(io.DisplaySize.x), int(io.DisplaySize.y)));
        }

        // The workload at lastFullSyncWorkload is the one given to the right-click pick, the
        // debugger popup, the Debugger tab and the overlay's free camera for this frame.
        Workload& workload = workloads->workloads[state.lastFullSyncWorkload];
        // A right click over an ImGui window is left to that window. Only a click on the game
        // picture is mapped into the framebuffer and handed to the debugger.
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Right) && !io.WantCaptureMouse) {
            // pictureViewport sets k, and the same k is then passed to framebufferCursor, so the
            // pick uses the picture's actual horizontal scaling.
            float k = 1.0f;
            const brevin::RenderViewport viewport = pictureViewport(state, k);
            const hlslpp::float2 cursor =
                framebufferCursor(hlslpp::float2(io.MousePos.x, io.MousePos.y), viewport, state.lastVI.fbSize(), k);
            debugger.rightClick(workload, cursor);
        }
        // When the popup reports true, the Debugger tab is forced to be selected this frame
        // through ImGuiTabItemFlags_SetSelected.
        const bool selectDebugger = debugger.checkPopup(workload);

        // ImGuiCond_FirstUseEver applies 640x720 only when the window has no stored size, so a
        // size the user set is kept.
        ImGui::SetNextWindowSize(ImVec2(640.0f, 720.0f), ImGuiCond_FirstUseEver);
        if (ImGui::Begin("Game editor")) {
            if (ImGui::BeginTabBar("##tabs")) {
                if (ImGui::BeginTabItem("Configuration")) {
                    drawConfiguration(userChanged, resolutionChanged, enhancementChanged, emulatorChanged);
                    ImGui::EndTabItem();
                }
                if (ImGui::BeginTabItem("Textures")) {
                    drawTextures(state);
                    ImGui::EndTabItem();
                }
                if (ImGui::BeginTabItem("Debugger", nullptr, selectDebugger ? ImGuiTabItemFlags_SetSelected : 0)) {
                    drawPresetSwitches();
                    debugger.inspect(state.lastVI, workload, &state.framebufferManager, ext.textureCache, newPresetKey,
                                     createPreset);
                    ImGui::EndTabItem();
                }
                if (ImGui::BeginTabItem("Render")) {
                    drawRender(state);
                    ImGui::EndTabItem();
                }
                ImGui::EndTabBar();
            }
        }
        // ImGui requires End to be called whether Begin returned true or false, including when the
        // window is collapsed.
        ImGui::End();

        // The preset editors, drawn into the same frame after the window; a draw call the
        // debugger turned into a new preset opens the draw-call editor's name popup at once.
        if (createPreset) promptForNewPreset(newPresetKey);
        // The key stored by promptForNewPreset is used up in the same frame and then reset, so the
        // draw-call editor's name popup opens only once for each request.
        if (pendingPresetKey) {
            presets.promptForNewDrawCall(*pendingPresetKey);
            pendingPresetKey.reset();
        }
        // Sets up the overlay's matrices and cursor before presets.draw, which draws light markers
        // and handles through that overlay.
        beginOverlayFrame(state, workload);
        presets.draw(state, overlay, ext.window);
        presents->inspector->endFrame();

        // What the frame end and the screen update stamp into the next workload and present.
        state.debugger.paused = debugger.paused;
        state.debugger.camera = debugger.camera;
        state.debugger.renderer = debugger.renderer;
    }

    // The render thread works on copies, refreshed once the window is finished.
    if (ext.userConfig->msaaSampleCount() != sampleCount && ext.updateMultisampling) ext.updateMultisampling();
    // The configuration is validated before it is copied, so the render thread's copy holds the
    // validated values. Framebuffers are discarded only when the resolution, the multiplier, the
    // aspect ratio mode or the aspect target changed.
    if (userChanged) {
        state.requestConfigurationSave();
        ext.userConfig->validate();
        if (ext.sharedQueueResources != nullptr) {
            std::lock_guard lock(ext.sharedQueueResources->configurationMutex);
            ext.sharedQueueResources->userConfig = *ext.userConfig;
            ext.sharedQueueResources->newUserConfig = true;
            ext.sharedQueueResources->discardFramebuffersOnUserConfig = resolutionChanged;
            ext.sharedQueueResources->userConfigValidated = false;
        }
    }
    // Only the configurations that were flagged are copied, under the same configurationMutex the
    // user configuration uses. An enhancement checkbox that does not set enhancementChanged never
    // reaches this copy.
    if (ext.sharedQueueResources != nullptr && (enhancementChanged || emulatorChanged)) {
        std::lock_guard lock(ext.sharedQueueResources->configurationMutex);
        if (enhancementChanged && ext.enhancementConfig != nullptr) {
            ext.sharedQueueResources->enhancementConfig = *ext.enhancementConfig;
        }
        if (emulatorChanged && ext.emulatorConfig != nullptr) {
            ext.sharedQueueResources->emulatorConfig = *ext.emulatorConfig;
        }
    }
}

// Only stores the key. inspect opens the popup after the window has been drawn and then clears the
// key.
void GameEditor::promptForNewPreset(const DrawCallKey& key) { pendingPresetKey = key; }

// Returns the viewport of the game picture and writes the ratio scale.x / scale.y to k. For
// example, a scale of (2,1) gives k = 2, and a zero scale.y gives 1. The swap chain size is read
// under configurationMutex. When the shared resources are missing or report a zero size, ImGui's
// display size is used instead.
brevin::RenderViewport GameEditor::pictureViewport(const State& state, float& k) const {
    const ImGuiIO& io = ImGui::GetIO();
    hlslpp::float2 scale{1.0f, 1.0f};
    uint32_t width = 0, height = 0;
    if (ext.sharedQueueResources != nullptr) {
        std::lock_guard configurationLock(ext.sharedQueueResources->configurationMutex);
        scale = ext.sharedQueueResources->resolutionScale;
        width = ext.sharedQueueResources->swapChainWidth;
        height = ext.sharedQueueResources->swapChainHeight;
    }
    if (width == 0 || height == 0) {
        width = uint32_t(io.DisplaySize.x);
        height = uint32_t(io.DisplaySize.y);
    }
    k = float(scale.y) != 0.0f ? float(scale.x) / float(scale.y) : 1.0f;
    brevin::RenderViewport viewport;
    brevin::RenderRect scissor;
    // A downsample multiplier of 0 or less is passed as 1. Black borders are removed only when an
    // enhancement configuration exists and asks for it.
    VIRenderer::getViewportAndScissor(width, height, state.lastVI, scale,
                                      uint32_t(std::max(ext.userConfig->downsampleMultiplier, 1)),
                                      ext.enhancementConfig != nullptr &&
                                          ext.enhancementConfig->presentationRemoveBlackBorders,
                                      viewport, scissor);
    return viewport;
}

void GameEditor::drawPresetSwitches() {
    ImGui::TextUnformatted("Preset editors");
    // The four checkboxes write straight into the flags that show each preset editor window, and
    // SameLine keeps them on one row.
    ImGui::Checkbox(presets.drawCalls.windowName, &presets.drawCallsShown);
    ImGui::SameLine();
    ImGui::Checkbox("Light library", &presets.lightsShown);
    ImGui::SameLine();
    ImGui::Checkbox("Material library", &presets.materialsShown);
    ImGui::SameLine();
    ImGui::Checkbox("Scene library", &presets.scenesShown);
    ImGui::Separator();
}

void GameEditor::beginOverlayFrame(const State& state, const Workload& workload) {
    // The overlay works on a copy. With the debugger camera off, a fresh DebuggerCamera is given a
    // free camera derived from the workload, and debugger.camera itself is not changed.
    DebuggerCamera view = debugger.camera;
    if (!view.enabled) {
        view = DebuggerCamera{};
        enableFreeCamera(view, workload);
    }
    // A frame without a perspective projection, or with a singular one, leaves the overlay on the
    // identity, so that nothing it works out becomes NaN.
    hlslpp::float4x4 viewMatrix = hlslpp::float4x4::identity();
    hlslpp::float4x4 projMatrix = hlslpp::float4x4::identity();
    if (!allZero(inverseMatrix(hlslpp::mul(view.viewMatrix, view.projMatrix))) &&
        !allZero(inverseMatrix(view.viewMatrix))) {
        viewMatrix = view.viewMatrix;
        projMatrix = view.projMatrix;
    }
    const ImGuiIO& io = ImGui::GetIO();
    // Clicks on a window are the window's; only a click on the picture picks a light's marker.
    const bool clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Left, false) && !io.WantCaptureMouse;
    // The overlay lies over the framebuffer's image where the right click finds it (the image's
    // viewport narrowed about its centre by the correction ratio k); without an image yet, over
    // the whole display.
    float k = 1.0f;
    const brevin::RenderViewport picture = pictureViewport(state, k);
    // The picture is narrowed about its centre by k. For example, with x = 0, a width of 1280 and
    // k = 4/3, the overlay is 960 wide and starts at x = 160. A k of zero or less keeps the full
    // width.
    const float width = k > 0.0f ? picture.width / k : picture.width;
    hlslpp::float2 origin(picture.x + (picture.width - width) / 2.0f, picture.y);
    hlslpp::float2 size(width, picture.height);
    // An overlay narrower or shorter than one pixel falls back to the whole display, and each side
    // is at least one pixel.
    if (width < 1.0f || picture.height < 1.0f) {
        origin = hlslpp::float2(0.0f, 0.0f);
        size = hlslpp::float2(std::max(io.DisplaySize.x, 1.0f), std::max(io.DisplaySize.y, 1.0f));
    }
    // A handle taken on the picture stays held while the button is down, wherever the cursor goes.
    overlay.beginFrame(viewMatrix, projMatrix, size, hlslpp::float2(io.MousePos.x, io.MousePos.y), clicked,
                       ImGui::GetBackgroundDrawList(), origin, ImGui::IsMouseDown(ImGuiMouseButton_Left));
}

void GameEditor::drawConfiguration(bool& userChanged, bool& resolutionChanged, bool& enhancementChanged,
                                   bool& emulatorChanged) {
    UserConfiguration& user = *ext.userConfig;
    // The color format from the first call is remembered for the rest of the editor's life, so the
    // restart notice stays visible until the format is set back.
    if (!firstColorFormatKnown) {
        firstColorFormat = user.internalColorFormat;
        firstColorFormatKnown = true;
    }
    // Each array is indexed by the enumerator's integer value, so the order of its labels must
    // match the order of the enumeration.
    static const char* const apis[] = {"D3D12", "Vulkan", "Metal", "Automatic"};
    static const char* const resolutions[] = {"Original", "Window Integer Scale", "Manual"};
    static const char* const antialiasing[] = {"None", "MSAA 2X", "MSAA 4X", "MSAA 8X"};
    static const char* const filtering[] = {"Nearest", "Linear", "Pixel Scaling"};
    static const char* const aspects[] = {"Original", "Expand", "Manual"};
    static const char* const upscale[] = {"Original", "Scaled Only", "All"};
    static const char* const rates[] = {"Original", "Display", "Manual"};
    static const char* const colorFormats[] = {"Standard", "High", "Automatic"};
    static const char* const resolves[] = {"Disabled", "Enabled", "Automatic"};
    static const char* const presentation[] = {"Console", "Skip Buffering", "Present Early"};

    if (ImGui::CollapsingHeader("User Configuration (persistent)", ImGuiTreeNodeFlags_DefaultOpen)) {
        userChanged |= enumCombo("Graphics API", user.graphicsAPI, apis, 4);
        if (!UserConfiguration::isGraphicsAPISupported(user.graphicsAPI)) {
            ImGui::TextUnformatted("This API is not available on this platform!");
        } else if (UserConfiguration::resolveGraphicsAPI(user.graphicsAPI) != ext.runningAPI) {
            ImGui::TextUnformatted("You must restart the application for this change to be applied.");
        }
        const bool resolution = enumCombo("Resolution Mode", user.resolution, resolutions, 3);
        userChanged |= resolution;
        resolutionChanged |= resolution;
        if (user.resolution == UserConfiguration::Resolution::Manual) {
            // With steps of 0, InputDouble shows no +/- buttons, and the multiplier is typed in
            // with six decimals.
            const bool multiplier = ImGui::InputDouble("Resolution Multiplier", &user.resolutionMultiplier, 0.0, 0.0, "%.6f");
            userChanged |= multiplier;
            resolutionChanged |= multiplier;
        }
        userChanged |= ImGui::InputInt("Downsample Multiplier", &user.downsampleMultiplier, 1, 100);

        // Only counts both formats support; none without programmable sample locations.
        const bool sampleLocations = ext.capabilities != nullptr && ext.capabilities->sampleLocations;
        if (!sampleLocations) ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
        int aa = static_cast<int>(user.antialiasing);
        // The label index is clamped to 0..3, so an out-of-range stored value still shows a valid
        // label.
        if (ImGui::BeginCombo("Antialiasing", antialiasing[std::clamp(aa, 0, 3)])) {
            for (int i = 0; i < 4; ++i) {
                const int count = UserConfiguration::msaaSampleCount(static_cast<UserConfiguration::Antialiasing>(i));
                // An item is listed only if supportedSampleCounts has the bit equal to its sample
                // count set. For example, a count of 4 needs the bit with value 4.
                if ((ext.supportedSampleCounts & uint32_t(count)) == 0) continue;
                // Selecting the current item again is ignored, so it does not mark the
                // configuration as changed.
                if (ImGui::Selectable(antialiasing[i], i == aa) && i != aa) {
                    user.antialiasing = static_cast<UserConfiguration::Antialiasing>(i);
                    userChanged = true;
                }
            }
            ImGui::EndCombo();
        }
        if (!sampleLocations) ImGui::PopItemFlag();

        userChanged |= enumCombo("Filtering", user.filtering, filtering, 3);
        const bool aspect = enumCombo("Aspect Ratio Mode", user.aspectRatio, aspects, 3);
        userChanged |= aspect;
        resolutionChanged |= aspect;
        if (user.aspectRatio == UserConfiguration::AspectRatio::Manual) {
            const bool target = ImGui::InputDouble("Aspect Ratio", &user.aspectTarget);
            userChanged |= target;
            resolutionChanged |= target;
        }
        // The extended GBI aspect ratio is saved but does not set resolutionChanged, so changing
        // it does not discard framebuffers.
        userChanged |= enumCombo("Extended GBI Aspect Ratio Mode", user.extAspectRatio, aspects, 3);
        if (user.extAspectRatio == UserConfiguration::AspectRatio::Manual) {
            userChanged |= ImGui::InputDouble("Extended GBI Aspect Ratio", &user.extAspectTarget);
        }
        userChanged |= enumCombo("Upscale 2D Mode", user.upscale2D, upscale, 3);
        userChanged |= enumCombo("Refresh Rate Mode", user.refreshRate, rates, 3);
        if (user.refreshRate == UserConfiguration::RefreshRate::Manual) {
            userChanged |= ImGui::InputInt("Refresh Rate Target", &user.refreshRateTarget, 1, 100);
        }
        userChanged |= enumCombo("Color Format", user.internalColorFormat, colorFormats, 3);
        if (user.internalColorFormat != firstColorFormat) {
            ImGui::TextUnformatted("You must restart the application for this change to be applied.");
        }
        // Besides saving, the shader library is updated at once. Both Enabled and Automatic set
        // usesHardwareResolve, and only Disabled clears it.
        if (enumCombo("Hardware Resolve", user.hardwareResolve, resolves, 3)) {
            userChanged = true;
            if (ext.shaderLibrary != nullptr) {
                ext.shaderLibrary->usesHardwareResolve = user.hardwareResolve != UserConfiguration::HardwareResolve::Disabled;
            }
        }
        userChanged |= ImGui::Checkbox("Three-Point Filtering", &user.threePointFiltering);
        userChanged |= ImGui::Checkbox("High Performance State", &user.idleWorkActive);
    }

    // The emulator header starts closed, and only these four checkboxes set emulatorChanged.
    if (ext.emulatorConfig != nullptr && ImGui::CollapsingHeader("Emulator Configuration (not persistent)")) {
        EmulatorConfiguration& emulator = *ext.emulatorConfig;
        ImGui::TextUnformatted("Dither");
        emulatorChanged |= ImGui::Checkbox("Post Blend Noise", &emulator.ditherPostBlendNoise);
        emulatorChanged |= ImGui::Checkbox("Post Blend Noise Negative", &emulator.ditherPostBlendNoiseNegative);
        ImGui::TextUnformatted("Framebuffer");
        emulatorChanged |= ImGui::Checkbox("Render to RAM", &emulator.framebufferRenderToRAM);
        emulatorChanged |= ImGui::Checkbox("Copy with GPU", &emulator.framebufferCopyWithGPU);
    }

    if (ext.enhancementConfig != nullptr && ImGui::CollapsingHeader("Enhancement Configuration (not persistent)")) {
        EnhancementConfiguration& enhancement = *ext.enhancementConfig;
        // These four the display-list side reads in place; the render thread never needs them.
        ImGui::TextUnformatted("Framebuffer");
        ImGui::Checkbox("Reinterpretation Fix ULS", &enhancement.framebufferReinterpretFixULS);
        ImGui::TextUnformatted("Presentation");
        enhancementChanged |= enumCombo("Mode##Presentation", enhancement.presentationMode, presentation, 3);
        enhancementChanged |= ImGui::Checkbox("Remove Black Borders", &enhancement.presentationRemoveBlackBorders);
        ImGui::TextUnformatted("Rect");
        enhancementChanged |= ImGui::Checkbox("Fix LR with Scissor", &enhancement.rectFixLRWithScissor);
        ImGui::TextUnformatted("F3DEX");
        ImGui::Checkbox("Force Branch", &enhancement.f3dexForceBranch);
        ImGui::TextUnformatted("S2DEX");
        ImGui::Checkbox("Fix Bilerp Mismatch", &enhancement.s2dexFixBilerpMismatch);
        ImGui::Checkbox("Framebuffer Fast Path", &enhancement.s2dexFramebufferFastPath);
        ImGui::TextUnformatted("Textures");
        enhancementChanged |= ImGui::Checkbox("Scale LOD", &enhancement.texturesScaleLOD);
    }
}

void GameEditor::drawTextures(State& state) {
    TextureCache* cache = ext.textureCache;
    if (cache == nullptr) return;
    // The directory list is copied, so the buttons below may load or clear packs without touching
    // the list drawn this frame.
    const std::vector<ReplacementDirectory> loaded = cache->getReplacementDirectories();
    for (const ReplacementDirectory& directory : loaded) {
        ImGui::Text("Texture replacement path: %s", directory.path.string().c_str());
    }
    const bool single = cache->isSingleReplacementDirectory();
    if (!loaded.empty()) {
        static const char* const shifts[] = {"None", "Half"};
        static const char* const operations[] = {"Preload", "Stream", "Stall"};
        // With several packs loaded, the default shift and operation are shown disabled. Push and
        // pop are paired through the same single test.
        if (!single) ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
        // The editor's own defaultShift and defaultOperation are what the combos show. They are
        // pushed to the cache only when the user picks another item, and are never read back from
        // it.
        if (enumCombo("Default Shift", defaultShift, shifts, 2)) cache->setReplacementDefaultShift(defaultShift);
        if (enumCombo("Default Operation", defaultOperation, operations, 3)) {
            cache->setReplacementDefaultOperation(defaultOperation);
        }
        if (!single) {
            ImGui::PopItemFlag();
            ImGui::TextUnformatted("Properties can only be edited when loading a texture pack as a single directory.");
        }
        // The warning is tied to the editor's chosen default operation, so it appears whenever
        // that choice is anything other than Stream.
        if (defaultOperation != ReplacementOperation::Stream) {
            ImGui::TextUnformatted("Operation modes other than 'Stream' are not good for performance.");
            ImGui::TextUnformatted("Only set this if you know what you're doing!");
        }
    }
    // Load pack asks once for a single file. Load packs, further down, keeps asking until the
    // dialog is cancelled and loads everything chosen in one call.
    if (ImGui::Button("Load pack")) {
        const std::filesystem::path path = FileDialog::getOpenFilename({{"ZTX Files", "ztx"}});
        if (!path.empty()) cache->loadReplacementDirectory({path, ""});
    }
    if (ImGui::Button("Load directory")) {
        const std::filesystem::path path = FileDialog::getDirectoryPath();
        if (!path.empty()) cache->loadReplacementDirectory({path, ""});
    }
    if (ImGui::Button("Save directory")) cache->saveReplacementDatabase();
    // Dumping is on exactly while textureDumpDirectory is non-empty. Starting clears the texture
    // manager's set of dumped hashes from any earlier dump, and cancelling the folder dialog
    // leaves dumping off.
    if (state.textureDumpDirectory.empty()) {
        if (ImGui::Button("Start dumping textures")) {
            const std::filesystem::path folder = FileDialog::getDirectoryPath();
            if (!folder.empty()) {
                state.textureDumpDirectory = folder;
                state.textureManager.dumpedHashes.clear();
            }
        }
    } else if (ImGui::Button("Stop dumping textures")) {
        state.textureDumpDirectory.clear();
    }
    // Removing unused entries, like editing properties, is offered only for a single loaded
    // directory.
    if (single && ImGui::Button("Remove unused entries")) cache->removeUnusedEntriesFromDatabase();
    if (!loaded.empty() && ImGui::Button("Unload textures")) cache->clearReplacementDirectories();
    if (ImGui::Button("Load packs")) {
        const auto packs = askUntilCancelled([] { return FileDialog::getOpenFilename({{"ZTX Files", "ztx"}}); });
        if (!packs.empty()) cache->loadReplacementDirectories(packs);
    }
    if (ImGui::Button("Load directories")) {
        const auto directories = askUntilCancelled([] { return FileDialog::getDirectoryPath(); });
        if (!directories.empty()) cache->loadReplacementDirectories(directories);
    }
}

void GameEditor::drawRender(State& state) {
    struct Line {
        const char* name;
        const ProfilingTimer* timer;
        bool visible;
    };
    // The editor's own workload queue is preferred, and the state's queue is the fallback.
    const WorkloadQueue* workloads = ext.workloadQueue != nullptr ? ext.workloadQueue : state.ext.workloadQueue;
    // The lines, averageLabels and colours all share the same index i, so an entry added or moved
    // in one of them must be added or moved in the others. Update Screen (API) starts hidden in
    // the chart.
    const std::vector<Line> lines = {
        {"Present", ext.presentQueue != nullptr ? &ext.presentQueue->presentTimer() : nullptr, true},
        {"Renderer (CPU)", workloads != nullptr ? &workloads->renderTimer : nullptr, true},
        {"Renderer (GPU)", workloads != nullptr ? &workloads->gpuTimer : nullptr, true},
        {"Matching", workloads != nullptr ? &workloads->matchTimer : nullptr, true},
        {"Workload", workloads != nullptr ? &workloads->workloadTimer : nullptr, true},
        {"Display List (API)", ext.displayListAPITimer, true},
        {"Display List (CPU)", &state.displayListTimer, true},
        {"Update Screen (API)", ext.updateScreenAPITimer, false},
        {"Update Screen (VI Changed)", &state.viChangedTimer, true},
        {"Update Screen (CPU)", &state.updateScreenTimer, true},
    };
    static const char* const averageLabels[] = {"Present (OS)", "Renderer (CPU)", "Renderer (GPU)", "Matching (CPU)",
                                                "Workload", "Display List (API)", "Display List (CPU)",
                                                "Update Screen (API)", "Update Screen (VI Changed)",
                                                "Update Screen (CPU)"};
    // One colour per line, told apart on the dark background.
    static const ImU32 colours[] = {IM_COL32(230, 80, 80, 255),  IM_COL32(240, 160, 60, 255), IM_COL32(230, 220, 80, 255),
                                    IM_COL32(130, 210, 90, 255), IM_COL32(70, 200, 170, 255), IM_COL32(80, 170, 240, 255),
                                    IM_COL32(120, 120, 250, 255), IM_COL32(190, 110, 240, 255), IM_COL32(240, 120, 200, 255),
                                    IM_COL32(200, 200, 200, 255)};
    static_assert(sizeof(colours) / sizeof(colours[0]) == 10);
    std::vector<Chart::Series> series;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        Chart::Series s;
        s.name = line.name;
        s.visible = line.visible;
        s.colour = colours[i % 10];
        if (line.timer != nullptr && line.timer->size() > 0) {
            // The ring from its oldest sample (at the write cursor) to its newest.
            const uint32_t size = line.timer->size();
            s.values.reserve(size);
            for (uint32_t i = 0; i < size; ++i) {
                s.values.push_back(float(line.timer->data()[(line.timer->index() + i) % size]));
            }
        }
        series.push_back(std::move(s));
    }
    // The chart's vertical range is fixed at 0 to 20 ms. A width of -1 fills the window, and the
    // height is 200 pixels.
    Chart::draw("Frametimes", "ms", series, 0.0f, 20.0f, ImVec2(-1.0f, 200.0f));
    for (size_t i = 0; i < lines.size(); ++i) {
        // A line without a timer prints an average of 0.
        const double average = lines[i].timer != nullptr ? lines[i].timer->average() : 0.0;
        ImGui::TextUnformatted(Chart::averageLine(averageLabels[i], average).c_str());
    }
    if (ext.textureCache != nullptr) {
        uint64_t used = 0, cached = 0, limit = 0;
        ext.textureCache->getReplacementPoolStats(used, cached, limit);
        ImGui::Text("Texture Pool Used: %.1f MB\n", double(used) / kMiB);
        ImGui::Text("Texture Pool Cached: %.1f MB\n", double(cached) / kMiB);
        ImGui::Text("Texture Pool Limit: %1.f MB\n", double(limit) / kMiB);
        ImGui::Text("Average Texture Stream: %fms\n", double(ext.textureCache->getAverageStreamLoadTime()) / 1000.0);
    }
    if (ext.rasterShaderCache != nullptr) ImGui::Text("Specialized Shaders: %u", ext.rasterShaderCache->shaderCount());
    if (workloads != nullptr) {
        // The queue is only read through a const pointer above. The cast gives write access so the
        // two atomics can be toggled, and each flag is loaded and then stored only when its
        // checkbox is clicked.
        WorkloadQueue* queue = const_cast<WorkloadQueue*>(workloads);
        bool only = queue->ubershadersOnly.load();
        if (ImGui::Checkbox("Ubershaders Only", &only)) queue->ubershadersOnly.store(only);
        bool visible = queue->ubershadersVisible.load();
        if (ImGui::Checkbox("Ubershaders Visible", &visible)) queue->ubershadersVisible.store(visible);
    }
    ImGui::TextUnformatted(apiName(ext.runningAPI));
    // Prints 0 when no refresh-rate callback is set.
    ImGui::Text("Display Refresh Rate (OS): %d\n", ext.displayRefreshRate ? int(ext.displayRefreshRate()) : 0);
    const brevin::RenderDeviceFeatures* caps = ext.capabilities;
    // The RHI refresh rate is queried only when the device reports display timing and a swap chain
    // exists.
    if (caps != nullptr && caps->displayTiming && ext.swapChain != nullptr) {
        ImGui::Text("Display Refresh Rate (RHI): %d\n", int(ext.swapChain->getRefreshRate()));
    }
    if (ext.deviceInfo != nullptr) {
        ImGui::Text("Vendor ID: 0x%08x", ext.deviceInfo->vendorId);
        ImGui::Text("Driver Version: 0x%016" PRIx64, ext.deviceInfo->driverVersion);
    }
    if (caps != nullptr) {
        ImGui::Text("Raytracing: %d", caps->rayTracing);
        // No ray-tracing state update exists on this back end.
        ImGui::Text("Raytracing State Update: %d", 0);
        ImGui::Text("Sample Locations: %d", caps->sampleLocations);
        ImGui::Text("Descriptor Indexing: %d", caps->descriptorIndexing);
        ImGui::Text("Scalar Block Layout: %d", caps->scalarBlockLayout);
        ImGui::Text("Sampler Mirror Clamp To Edge: %d", caps->samplerMirrorClampToEdge);
        ImGui::Text("Present Wait: %d", caps->presentWait);
        ImGui::Text("Display Timing: %d", caps->displayTiming);
        ImGui::Text("Prefer HDR: %d", ext.preferHDR);
    }
}

} // namespace Zentro
