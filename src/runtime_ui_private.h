// Shared between the files of the user-interface layer (settings, launcher, pages, capture).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quorix/diagnostics.h"
#include "quorix/input.h"
#include "quorix/ui.h"
#include "zentro/config/user_configuration.h"

struct SDL_Window;
union SDL_Event;

namespace Zentro {
class PresentQueue;
struct RenderWorker;
} // namespace Zentro
namespace brevin {
class RenderDevice;
class RenderSwapChain;
} // namespace brevin

namespace quorix::ui {

// --- configuration-folder files ---
std::filesystem::path SettingsPath();
std::filesystem::path LastRomPath();
void SaveLastRom(const std::filesystem::path& rom);
// The first line of the last-ROM file (nothing trimmed); empty when there is none.
std::filesystem::path ReadLastRom();
std::string PathUtf8(const std::filesystem::path& p);
std::filesystem::path RuntimeUiAssetPath(const char* name);
void SetConfigDirectory(const std::filesystem::path& folder);

// --- settings file ---
void LoadSettings();
void SaveSettings();

// --- launcher ---
// The home page's status after a ROM was accepted: "verified" only when its digest was checked.
std::string AcceptedRomStatus();
// The launcher's state for one run of the launcher (main thread).
struct LauncherState {
    std::string status = "No ROM selected.";
    bool rom_ok = false;
    std::filesystem::path chosen;
    int page = 0;
    // Height the home page's texts below the ROM hint took in the last frame.
    float details_height = 0.0f;
    // Why the last run ended, when it ended on a fatal error (read at the launcher's start).
    std::optional<quorix::diagnostics::FatalRecord> last_fatal;
};
// The home page: the ROM choice, its status, the mods' launch summary, the reason the last run
// ended, and the play button, which stays in view down to the smallest launcher window (the
// texts above it scroll within their own area when they do not fit).
void DrawHomePage(LauncherState& state, float content_width, LauncherResult& result);
// The folder of the logs ("logs" in the configuration folder).
std::filesystem::path LogsFolder();

// --- style, font and logo ---
void ApplyStyle();
void ConfigureUiFont();
std::vector<unsigned char> ReadQuorixLogoBytes();
extern int g_quorix_brand_rect;

// --- shared page frame ---
enum Page : int { kHomePage = 0, kGraphicsPage, kSoundPage, kControlsPage, kModsPage, kAboutPage };
void UiHint(const char* format, ...);
void DrawPageHeader(int page);
void DrawSidebar(int& page, float width, bool in_game);
void DrawSoundPage(float width);
void DrawAboutPage();
bool FeedGamepadNavigationEvent(const SDL_Event& event);
void DrawGraphicsPage(float width, bool in_game);
// The diagnostics section of the graphics page; true when one of its settings changed. The
// renderer's statistics are read only in game (before it, the renderer does not exist).
bool DrawDiagnosticsSection(bool& performance_overlay, bool& interpolation_overlay, bool in_game);
void DrawControlsPage(float width);
void DrawOverlayWindow(float display_width, float display_height);
// The corner statistics window shown while the overlay is hidden (either flag set).
void DrawStatisticsWindow(float display_width, bool performance, bool interpolation);
// Custom post-process shader names in the shader folder (.dxil and .spv, sorted, no duplicates).
std::vector<std::string> ListCustomShaders();

// --- the overlay on the renderer ---
// What the overlay uses of the renderer application: its device, swap chain and graphics API,
// the present queue whose inspector slot holds the overlay, and the texture worker.
struct OverlayHost {
    brevin::RenderDevice* device = nullptr;
    brevin::RenderSwapChain* swapChain = nullptr;
    Zentro::UserConfiguration::GraphicsAPI graphicsAPI = Zentro::UserConfiguration::GraphicsAPI::Automatic;
    Zentro::PresentQueue* presentQueue = nullptr;
    Zentro::RenderWorker* worker = nullptr;
};
// Graphics thread: one UI frame per screen update, attaching the inspector when the overlay or a
// statistics window is wanted and detaching it when neither is.
void DrawOverlayOn(const OverlayHost& host);
// Removes and destroys the inspector (graphics thread, also at renderer shutdown).
void DetachOverlayFrom(Zentro::PresentQueue* presentQueue);
// Main thread, overlay shown: offers the event to the attached inspector; true when used.
bool RouteEventToOverlay(SDL_Event* event);

// --- binding capture (user-interface half) ---
bool HandleInputCaptureEvent(SDL_Event* event);
void DrawCapturePopup();
void BeginBindingCapture(quorix::input::Action action, quorix::input::BindingSlot slot);
void BeginShortcutCapture(int device, quorix::input::ShortcutAction action);
void BeginCameraCapture(quorix::input::CameraAction action, int device);
bool CaptureActive();
void CancelCapture();

// --- the ROM picker behind "CHOOSE ROM" (GTK, on its own thread); empty when cancelled ---
std::filesystem::path ChooseRomFile();

} // namespace quorix::ui
