// The renderer's debugger: the frame pass (statistics, the viewed image's address and every
// call's highlight colour), the "Debugger" tab with the recorded frame taken apart pair by pair,
// projection by projection and call by call, picking the game calls under the cursor for the
// pick popup, and the selections that open a call in the tab. Graphics thread only, while the
// inspector is drawn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hlslpp/hlslpp.h"
#include "zentro/config/preset_draw_call.h"
#include "zentro/render/debugger_inspector.h"

namespace Zentro {

class FramebufferManager;
class TextureCache;
struct CommandWarning;
struct FramebufferPair;
struct GameCall;
struct Projection;
struct VI;
struct Workload;

class DebuggerInspector {
public:
    // One game call of a workload; ordered by pair, then projection, then call.
    struct CallIndices {
        uint32_t framebufferPairIndex = 0;
        uint32_t projectionIndex = 0;
        uint32_t callIndex = 0;

        bool operator<(const CallIndices& other) const;
        bool operator==(const CallIndices&) const = default;
    };

    // Picks the calls under `cursor` (native framebuffer pixels): rectangles whose 10.2 rectangle
    // holds the rounded cursor, the last drawn nearest; triangles hit with a depth from 0 to 1.
    // With any hit, `popupCalls` becomes the hits nearest first, each once, and the pick popup is
    // asked for; without one nothing changes. Returns whether anything was hit.
    bool rightClick(const Workload& workload, hlslpp::float2 cursor);

    struct FrameStats {
        uint32_t drawCalls = 0;
        uint32_t triangles = 0;
        uint32_t framebufferPairs = 0;
    };

    // Walks every live pair, projection and call: the statistics, the viewed pair's image
    // address, and the highlight word of every call (native-sampler colours from the tiles' RDP records, else transform-group
    // colours for perspective and orthographic projections, else 0), except the call hovered in
    // the pick popup this frame, which keeps its colour.
    FrameStats framePass(Workload& workload);
    // The "Debugger" tab's content inside "##debugger": the controls, the frame statistics, the
    // free-camera switch, the sections (VI, warnings, two-dimensional commands, fog, lights,
    // look-at, vertex modifications) and the tree of pairs, projections and calls with every
    // call's recorded state, opened by a pending selection (which it clears) and highlighting the
    // calls under a hovered header. `framebufferManager` supplies the tile copies the calls
    // sample; `textureCache` the replacement packs and the TMEM bytes of "Dump TMEM" (without
    // one, the replacement editors only show their hashes and the preset key's hashes stay as
    // recorded). The dump buttons write through the save dialog and the dump side file; a dump
    // that cannot be written is reported on stderr. `createPreset` is set when the user asks for
    // a draw-call preset of a call, after `newPresetKey` was filled.
    void inspect(const VI& vi, Workload& workload, const FramebufferManager* framebufferManager,
                 TextureCache* textureCache, DrawCallKey& newPresetKey, bool& createPreset);
    // A click on a warning: a load operation's or a tile's warning selects every call whose range
    // holds its index (the last one wins) with that load or tile; a call's warning selects the
    // call. Other kinds select nothing.
    void selectWarning(const Workload& workload, const CommandWarning& warning);
    // Opens the pick popup a right click asked for and draws it while it is open: a click on an
    // entry selects that call. Entries the workload no longer has are skipped; a closed popup
    // forgets its candidates. Returns whether a selection waits for the next `inspect`.
    bool checkPopup(Workload& workload);
    // Gives that call the hover colour (nothing for a call the workload does not have).
    static void highlightDrawCall(Workload& workload, CallIndices call);
    // The top of the "Debugger" tab: "Pause (F4)" / "Resume (F4)" (the button or an F4 press,
    // with key repeat, toggles `paused`), the "View Framebuffer" and "View Draw Call" sliders
    // with their clamps, "View Depth Buffer" (disabled while no framebuffer is viewed),
    // "Interpolation Weight" and the two overlay switches.
    void drawControls(const Workload& workload);
    // "View Framebuffer" stops at the pair count - 1, "View Draw Call" at the call count itself.
    void clampSliders(const Workload& workload);
    // The colour of a transform group: id 0 grey, an automatic group (all bits set) seeded by
    // the transform index, any other id seeded by itself; the same input always gives the same
    // colour.
    static uint32_t transformGroupColor(uint32_t groupId, uint32_t transformIndex);
    static std::string framebufferPairName(uint32_t index);
    static std::string projectionName(const Workload& workload, uint32_t pairIndex, uint32_t projectionIndex);

    int32_t selectedLoadIndex = -1;
    int32_t selectedTileIndex = -1;
    CallIndices selectedCall;
    CallIndices hoveredCall;
    bool selectionPending = false;
    bool hoverValid = false; // a call of the pick popup is hovered this frame
    bool paused = false;
    DebuggerRenderer renderer;
    DebuggerCamera camera;
    bool viewTransformGroups = false;
    bool viewNativeSamplers = false;
    std::vector<CallIndices> popupCalls; // the pick popup's candidates, nearest first
    bool popupRequested = false;          // "##popupCallindices" is to be opened

private:
    void drawCallDetails(const Workload& workload, const FramebufferPair& pair, const Projection& projection,
                         const GameCall& call, bool selected, const FramebufferManager* framebufferManager,
                         TextureCache* textureCache);
};

} // namespace Zentro
