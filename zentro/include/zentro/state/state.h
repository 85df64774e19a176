// The hub of display-list interpretation: console memory of the running task (read and written
// only through the bounds-checked accessors here), the emulated raster processor, the
// return-address stack of nested lists, the per-list bookkeeping, interrupts and the per-frame
// settings the extended commands change. Graphics thread only; no lock of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "zentro/base/draw_status.h"
#include "zentro/base/profiling_timer.h"
#include "zentro/base/render_worker.h"
#include "zentro/config/emulator_configuration.h"
#include "zentro/config/enhancement_configuration.h"
#include "zentro/config/preset_draw_call.h"
#include "zentro/config/preset_light.h"
#include "zentro/config/preset_material.h"
#include "zentro/config/user_configuration.h"
#include "zentro/framebuffers/framebuffer_manager.h"
#include "zentro/framebuffers/framebuffer_pair.h"
#include "zentro/framebuffers/render_target_manager.h"
#include "zentro/interpreter/display_list.h"
#include "zentro/rdp/rdp.h"
#include "zentro/rdp/texture_manager.h"
#include "zentro/render/present_queue.h"
#include "zentro/render/vi.h"
#include "zentro/render/workload_queue.h"
#include "zentro/rsp/rsp.h"

namespace Zentro {

class BufferUploader;
class FramebufferRenderer;
class Interpreter;
class RasterShaderCache;
class RenderFramebufferManager;
class RenderTarget;
class RSPProcessor;
class ShaderLibrary;
class TextureCache;
struct State;

// The developer window the State draws at the end of every frame and, while the debugger holds
// the game paused, at every screen update. The tools build it; the State only calls it, in
// developer mode. Graphics thread.
class StateInspection {
public:
    virtual ~StateInspection() = default;
    virtual void inspect(State& state) = 0;
};

struct State {
    // The console RAM image of one graphics task.
    static constexpr uint32_t kRDRAMSize = 8U * 1024U * 1024U;
    // Nested display-list calls deeper than this end the task's lists: a list that calls itself
    // would otherwise grow the stack until memory runs out.
    static constexpr uint32_t kMaxReturnAddresses = 256;

    struct External {
        Interpreter* interpreter = nullptr;
        WorkloadQueue* workloadQueue = nullptr;
        // Read in place, so a change takes effect at the next read; defaults when null.
        const EmulatorConfiguration* emulatorConfig = nullptr;
        const EnhancementConfiguration* enhancementConfig = nullptr;
        const UserConfiguration* userConfig = nullptr;
        RenderWorker* framebufferWorker = nullptr; // uploads framebuffers whose RAM the CPU changed
        const ShaderLibrary* shaderLibrary = nullptr;
        // Builds the GPU textures of the frame's TMEM loads; the texture manager queues into it.
        TextureCache* textureCache = nullptr;
        // The present ring the screen update and the early present fill; none: no presents.
        PresentQueue* presentQueue = nullptr;
        // Draw data, then the frame's view-projection and world transforms; both or none.
        BufferUploader* drawDataUploader = nullptr;
        BufferUploader* transformUploader = nullptr;
        // GPU tiles of frames drawn on the game side (render to RAM).
        BufferUploader* tileUploader = nullptr;
        // The device the game side draws with; without one nothing is drawn or uploaded.
        brevin::RenderDevice* device = nullptr;
        // Specialised pipelines of the frame's descriptions; none: every draw stays on the uber set.
        RasterShaderCache* rasterShaderCache = nullptr;
        uint32_t graphicsAPI = 0;
        // The developer window; none: nothing is inspected.
        StateInspection* inspection = nullptr;
    };

    // What the debugger hands the frame end and the screen update: its pause flag, free camera
    // and what the renderer is to show (a framebuffer is selected when its index is not
    // negative). Written by the developer window on the graphics thread; copied into every
    // workload and present stamped.
    struct Debugger {
        bool paused = false;
        DebuggerCamera camera;
        DebuggerRenderer renderer;
    };

    State(uint8_t* rdram, uint32_t* miIntr, void (*checkInterrupts)());
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Copies the External record; with a device, makes the game side's RSP processor, framebuffer
    // renderer and render framebuffers and applies the configured multisampling.
    void setup(const External& external);
    // Rebuilds the game side's multisampled resources for a changed antialiasing setting.
    void updateMultisampling();
    // The sample-count flag again from the render targets' multisampling.
    void updateRenderFlagSampleCount();
    // Moves the game side's framebuffer renderer on by one frame.
    void advanceFramebufferRenderer();
    // The workload at the write cursor of the ring, which everything recorded goes into; null
    // before set-up.
    Workload* workload() { return ext.workloadQueue == nullptr ? nullptr : &ext.workloadQueue->writeWorkload(); }
    void reset();
    // Resets the draw call being recorded and marks every attribute changed.
    void resetDrawCall();

    // Points the state at a task's RAM image of `size` bytes.
    void setRDRAM(uint8_t* rdram, uint32_t size = kRDRAMSize);

    // Host pointer to `size` bytes at console RAM offset `offset`. A range past the image
    // yields zeroed scratch (so reads give zeros and writes through it are dropped) and a
    // warning on standard error; `inImage` tells which happened.
    uint8_t* fromRDRAM(uint32_t offset, uint32_t size = 8);
    bool inImage(uint64_t offset, uint64_t size) const { return offset + size <= rdramSize; }
    bool inImage(const void* pointer, uint64_t size) const;
    // Copies bytes out of (into) the image; bytes past its end read as zero (are dropped).
    void readRDRAM(uint32_t offset, void* destination, uint32_t size);
    // Writes the first 8,388,607 bytes of the image to a file (a developer's snapshot); false
    // when the file cannot be written.
    bool dumpRDRAM(const std::string& path) const;
    void writeRDRAM(uint32_t offset, const void* source, uint32_t size);
    uint32_t outOfImageAccesses() const { return outOfImageCount; }

    // While a check is pending (after a reset and after each render-to-RAM frame): stores the
    // RAM of the tracked framebuffers for the current pair, finds those whose RAM changed and
    // uploads them on the framebuffer worker (when there is one), then performs the pending
    // discards. The operations it makes wait for the next pair.
    void checkRDRAM();

    // Display-list bookkeeping, done by the interpreter at the start of every list.
    void listProcessBegin(uint32_t dlAddress);
    void listProcessEnd() { displayListTimer.end(); }
    // Developer mode collects display-list warnings into the workload.
    bool developerMode() const { return ext.userConfig != nullptr && ext.userConfig->developerMode; }

    // Nested calls. A push past the cap is refused (false) and asks the interpreter to end the
    // task's lists; a pop of the empty stack yields null, which ends the list.
    bool pushReturnAddress(DisplayList* dl);
    DisplayList* popReturnAddress();
    void clearReturnAddresses();

    // Marks one draw attribute changed, so the next draw refreshes it.
    void updateDrawStatusAttribute(DrawAttribute attribute) { drawStatus.setChanged(attribute); }
    // The front end's dithering switch, set before every task; a change re-reads the other modes.
    void setN64DitheringEnabled(bool enabled);

    // Draw-call recording. A producer asks checkDrawState before adding triangles: any change
    // closes the running draw call (flush) and loadDrawState refreshes the changed parts.
    bool checkDrawState();
    void loadDrawState();
    // Records the draw call into the current projection of the current pair when it has triangles.
    void flush();

    // Sprite commands name the game calls a background was drawn with; starting the open id again
    // does nothing, ending with none open does nothing.
    void startSpriteCommand(uint64_t id);
    void endSpriteCommand();

    // Closes the current framebuffer pair with a reason; returns the new submitted count (the
    // same count when every pair is already submitted).
    uint32_t submitFramebufferPair(FramebufferPair::FlushReason reason);
    void flushFramebufferOperations(FramebufferPair& pair);
    bool hasFramebufferOperationsPending() const {
        return !pendingFramebufferOperations.empty() || !pendingFramebufferDiscards.empty();
    }

    const EmulatorConfiguration& emulatorConfig() const;
    const EnhancementConfiguration& enhancementConfig() const;

    void dpInterrupt();
    void spInterrupt();

    void setRefreshRate(uint16_t rate) { extended.refreshRate = rate; }
    void setRenderToRAM(uint8_t value) { extended.renderToRAM = value; }
    void setDitherNoiseStrength(float value) { extended.ditherNoiseStrength = value; }
    void setExtendedRDRAM(bool value) { extended.extendedRDRAM = value; }
    void setTexcoordWrapPoint(int16_t s, int16_t t);
    void enableExtendedGBI(uint8_t opcode);
    void disableExtendedGBI();
    // Restores the extended settings to their defaults, then the processors' extended state.
    void clearExtended();

    // Frame end (the RDP's full sync): closes the workload at the write cursor, builds every game
    // call's shader description and extra parameters, replays the TMEM loads and uploads the
    // textures, hands the workload to the render thread and begins the next one. The interpreter's
    // extended opcode is kept: it stays enabled across frames until a list disables it.
    void fullSync();
    // A VI update (fromFullSync false) or the full sync's early present (true): keeps the VI
    // history and decides whether a present is queued.
    void updateScreen(const VI& vi, bool fromFullSync);
    // Developer mode: draws the developer window (External::inspection) for the last frame.
    void inspect();
    // Stamps a workload (present) with the next id and the debugger's state.
    void advanceWorkload(Workload& work, bool repeat);
    void advancePresent(Present& present, bool repeat);
    // Replays, for every game call of a pair, the TMEM loads it depends on and prepares each of
    // its tiles' textures. The cursors only move forward over the frame's loads and tiles.
    void fullSyncFramebufferPairTiles(Workload& work, FramebufferPair& pair, uint32_t& loadCursor,
                                      uint32_t& tileCursor);
    // Render to RAM: draws the workload's pairs on the game side, in batches split where a pair
    // needs what an earlier one drew, and writes the rendered rows into console RAM (the task's
    // copy and live RAM). Replays the TMEM loads as it goes.
    void renderFramebufferPairs(Workload& work);
    // Draw-call presets and extra parameters of every game call, and the scene's point lights.
    void applyPresets(Workload& work);

    // Blender fast path of a shader description (0, 1 or 2); `nonStandard` tells that the render
    // mode was examined and found unusual (warned about in developer mode).
    static uint32_t blenderFastPath(uint32_t otherModeL, uint32_t otherModeH, bool& nonStandard);
    // The extra parameters every game call starts with.
    interop::ExtraParams startExtraParams(const DrawCall& call) const;

    // The runtime's live console RAM behind the task's copy. Writes the game must see (extended
    // operation 0, images rendered to RAM) go to both, since the copy is recycled after the task;
    // null when the copy is the live RAM itself.
    void setLiveRDRAM(uint8_t* live) { liveRDRAM = live; }
    // Writes `size` bytes into console RAM at `offset`, in the task's copy and in live RAM; bytes
    // past the image are dropped.
    void writeGameRAM(uint32_t offset, const void* source, uint32_t size);

    uint8_t* RDRAM;
    uint32_t rdramSize = kRDRAMSize;
    uint32_t* MI_INTR_REG;
    void (*checkInterrupts)();
    uint32_t rdpHalf1 = 0;
    uint32_t rdpHalf2 = 0;
    std::unique_ptr<RSP> rsp;
    FramebufferManager framebufferManager;
    // Render targets of the game side, with the current multisampling.
    RenderTargetManager renderTargets;
    DrawCall drawCall;
    DrawStatus drawStatus{DrawStatus::kAll};
    // Set by loadDrawState when lights changed and the RSP has at least one light.
    bool lightProcessing = false;
    std::vector<FramebufferOperation> pendingFramebufferOperations;
    std::vector<uint32_t> pendingFramebufferDiscards;
    // The workload's load-operation count at the last rebuild of the draw call's tiles.
    uint32_t loadOperationsSeen = 0;
    uint32_t spritePairIndex = 0;
    uint32_t spriteProjectionIndex = 0;
    uint32_t spriteCallIndex = 0;
    uint32_t spriteCallCount = 0;
    uint64_t spriteId = 0;
    std::unique_ptr<RDP> rdp;
    // Hashes TMEM and queues each new texture to the texture cache once.
    TextureManager textureManager;
    // Where texture dumps go; empty while dumping is off (the developer window sets it).
    std::filesystem::path textureDumpDirectory;

    std::vector<DisplayList*> returnAddresses;
    std::vector<uint8_t> callBackgroundFlags;
    bool backgroundActive = false;
    // Set when a push was refused; the interpreter ends the task's lists.
    bool returnStackOverflow = false;

    ProfilingTimer displayListTimer{120}; // "Display List (CPU)"
    bool ramCheckPending = true;
    std::vector<Framebuffer*> ramCheckList;
    uint32_t currentListAddress = 0;
    uint64_t currentListCounter = 0;

    struct ExtendedSettings {
        float texcoordWrapPoint[4] = {8092.0f, 8092.0f, 0.0f, 0.0f};
        uint16_t refreshRate = 0xFFFF;
        uint8_t renderToRAM = 0xFF;
        uint8_t vertexDepthTestActive = 0;
        float ditherNoiseStrength = 1.0f;
        bool n64DitheringEnabled = true;
        bool extendedRDRAM = false;
    } extended;

    uint64_t workloadCounter = 0;
    std::vector<uint64_t> evictedHashes;
    uint32_t lastFullSyncWorkload = 0;
    VI lastVI;
    uint64_t lastScreenHash = 0;
    uint32_t viUpdatesSinceChange = 0;
    VIHistory viHistory;
    uint64_t workloadId = 0;
    uint64_t presentId = 0;
    // 0 to 3 for 1, 2, 4 or 8 samples; bits 30-31 of every shader description.
    uint32_t sampleCountFlag = 0;
    ProfilingTimer updateScreenTimer{120};   // "Update Screen (CPU)"
    ProfilingTimer viChangedTimer{120};      // "Update Screen (VI Changed)"

    // Developer presets, and the estimated sun and diffuse mix every game call starts with.
    PresetDrawCallLibrary drawCallPresets;
    PresetLightsLibrary lightsPresets;
    PresetMaterialLibrary materialPresets;
    float sunIntensity = 1.5f;
    float sunDistance = 25000.0f;
    bool sunEstimationEnabled = false;
    bool diffuseMixEnabled = false;
    float diffuseMixValue = 1.0f;
    Debugger debugger;
    // Asks the application to write the user configuration file once the render thread has
    // validated the configuration; the inspector calls it when the user changed a setting there.
    // Graphics thread: the application takes the request after each task and keeps it until then.
    void requestConfigurationSave() { configurationSaveRequested = true; }
    bool configurationSaveRequested = false;

    // The game side's drawing, made by setup when there is a device.
    std::unique_ptr<RSPProcessor> rspProcessor;
    std::unique_ptr<FramebufferRenderer> framebufferRenderer;
    std::unique_ptr<RenderFramebufferManager> renderFramebuffers;
    // Depth of pairs without a depth image; made on first use, dropped when multisampling changes.
    std::unique_ptr<RenderTarget> depthOnlyTarget;
    // How many batches the last render-to-RAM frame was drawn in.
    uint32_t lastFrameBatches = 0;

    External ext;

private:
    uint8_t* liveRDRAM = nullptr;
    std::vector<uint8_t> scratch;
    uint32_t outOfImageCount = 0;
};

} // namespace Zentro
