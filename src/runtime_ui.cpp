// The launcher, the page frame it shares with the in-game overlay (sidebar, headers, sound and
// about pages), the UI style, font and logo, and the overlay's state queries.
#include <SDL2/SDL.h>
#include <stb_image.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "zentro/overlay/imgui_compat.h"
#include "mivora/runtime.h"
#include "quorix/frontend.h"
#include "quorix/game_registration.h"
#include "quorix/graphics.h"
#include "quorix/input.h"
#include "quorix/mods_bridge.h"
#include "quorix/platform.h"
#include "quorix/ui.h"
#include "frame_damage.h"
#include "runtime_ui_private.h"
#include "tessaline/renderer_context.h"

namespace fs = std::filesystem;

namespace quorix::ui {

int g_quorix_brand_rect = -1;

namespace {

const ImVec4 kWarm(1.0f, 0.48f, 0.08f, 1.0f);
const ImVec4 kRed(0.82f, 0.16f, 0.13f, 1.0f);
const ImVec4 kBackground(0.025f, 0.055f, 0.09f, 1.0f);
const ImVec4 kAccent(0.13f, 0.78f, 0.70f, 1.0f);
// Sidebar buttons: the current page under the pointer, and another page under the pointer or
// pressed (see DrawSidebar).
const ImVec4 kWarmHovered(1.0f, 0.62f, 0.28f, 1.0f);
const ImVec4 kNavHovered(0.12f, 0.55f, 0.62f, 1.0f);
const ImVec4 kNavActive(0.16f, 0.66f, 0.72f, 1.0f);
constexpr float kFontSize = 21.0f;
constexpr int kLogoSide = 384;
constexpr size_t kLogoMaxBytes = 16777216;

constexpr const char* kSidebarLabels[6] = {"PLAY", "GRAPHICS", "SOUND", "CONTROLS", "MODS", "ABOUT"};
constexpr const char* kPageHeadings[6][2] = {
    {"QUORIX-M", "Quorix: Vantage on hull Zurezuvare"},
    {"GRAPHICS", "Adjust how the game looks and runs."},
    {"SOUND", "Adjust the game volume."},
    {"CONTROLS", "Set up your keyboard and controller."},
    {"MODS", "Add mods and choose how you want to play."},
    {"QUORIX-M", "Quorix: Vantage on hull Zurezuvare"},
};

// Overlay state: the main thread toggles it, the graphics thread reads it every frame.
std::atomic<bool> g_overlay_visible{false};
std::atomic<int> g_overlay_page{0};

constexpr ImGuiWindowFlags kRootFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

void ValidateRom(LauncherState& state, const fs::path& path) {
    std::string error;
    if (quorix::select_rom(path, error)) {
        state.chosen = path;
        state.rom_ok = true;
        state.status = AcceptedRomStatus();
        SaveLastRom(path);
    } else {
        state.rom_ok = false;
        state.status = error;
    }
}

// Toggles from what the window is, not from the saved mode: the launcher opens windowed even
// when the saved mode is fullscreen (the renderer applies that mode in game), and a toggle read
// from the saved mode would do nothing on the first press.
void ToggleLauncherFullscreen(SDL_Window* window) {
    tessaline::renderer::GraphicsConfig config = tessaline::renderer::copy_graphics_config();
    const bool fullscreen = (SDL_GetWindowFlags(window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0;
    if (SDL_SetWindowFullscreen(window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return;
    config.window_mode = fullscreen ? 0 : 1;
    tessaline::renderer::set_graphics_config(config);
    SaveSettings();
}

void SetWindowIcon(SDL_Window* window) {
    const std::vector<unsigned char> bytes = ReadQuorixLogoBytes();
    if (bytes.empty()) return;
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
    if (!pixels) return;
    if (w > 0 && h > 0) {
        if (SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32)) {
            for (int y = 0; y < h; ++y) {
                std::memcpy(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch, pixels + y * w * 4, static_cast<size_t>(w) * 4);
            }
            SDL_SetWindowIcon(window, surface);
            SDL_FreeSurface(surface);
        }
    }
    stbi_image_free(pixels);
}

} // namespace

void DrawHomePage(LauncherState& state, float c, LauncherResult& result) {
    DrawPageHeader(kHomePage);
    ImGui::TextWrapped("Choose your unmodified US ROM of Quorix: Vantage on Hull to get started.");
    ImGui::Spacing();
    if (ImGui::Button("CHOOSE ROM", ImVec2(250, 58))) {
        const fs::path picked = ChooseRomFile();
        if (!picked.empty()) ValidateRom(state, picked);
    }
    UiHint("Or drag your .z64, .n64 or .v64 file here.");
    ImGui::Spacing();

    // The texts between here and the play button take what room is left above the button (their
    // height in the last frame, at most the room there is), so the button never leaves the page
    // on a short window; when they need more, they scroll in their own area.
    const float gap = ImGui::GetStyle().ItemSpacing.y;
    const float play_height = 68.0f;
    const float room = std::max(1.0f, ImGui::GetContentRegionAvail().y - play_height - gap);
    const float wanted = state.details_height > 0.0f ? state.details_height : room;
    ImGui::BeginChild("home-details", ImVec2(c, std::min(wanted, room)), false);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(1.0f, ImGui::GetContentRegionAvail().x));
    if (state.rom_ok) {
        ImGui::TextColored(kAccent, "%s", state.status.c_str());
    } else {
        ImGui::TextWrapped("%s", state.status.c_str());
    }
    ImGui::PopTextWrapPos();
    if (!state.chosen.empty()) UiHint("%s", PathUtf8(state.chosen).c_str());
    ImGui::Spacing();
    quorix::mods_bridge::launch_summary();
    if (state.last_fatal) {
        ImGui::TextWrapped("Last time Quorix-M stopped with this error: %s", state.last_fatal->message.c_str());
        UiHint("The log of that session: %s", PathUtf8(state.last_fatal->log).c_str());
    }
    // A child without a border has no padding: its content ends one item gap above the cursor.
    state.details_height = std::max(1.0f, ImGui::GetCursorPosY() - gap);
    ImGui::EndChild();

    if (!state.rom_ok) ImGui::BeginDisabled();
    ImGui::PushStyleColor(ImGuiCol_Button, state.rom_ok ? kWarm : ImVec4(0.2f, 0.2f, 0.2f, 1.0f));
    const bool play = ImGui::Button("PLAY QUORIX-M", ImVec2(300, play_height));
    ImGui::PopStyleColor();
    if (!state.rom_ok) ImGui::EndDisabled();
    if (!play || !state.rom_ok) return;
    // The game start's check of the cartridge's data runs here first: a ROM whose data is not
    // this game's stays in the launcher with the reason, instead of ending the program.
    std::string problem;
    if (!quorix::check_cartridge_data(problem)) {
        state.rom_ok = false;
        state.status = problem;
        return;
    }
    if (quorix::mods_bridge::prepare_launch()) {
        result.start = 1;
        result.rom = state.chosen;
    }
}

std::string AcceptedRomStatus() {
    // Without a digest the ROM was only matched by its header name: say so, not "verified".
    return quorix::rom_digest_checked() ? "ROM verified. Ready to play."
                                        : "ROM accepted by its header name (this build cannot check its digest). Ready to play.";
}

// ---------------------------------------------------------------------------------------------
// Style, font and logo

void ApplyStyle() {
    ImGuiStyle& s = ImGui::GetStyle();
    s.WindowPadding = ImVec2(22, 22);
    s.WindowRounding = 0;
    s.WindowBorderSize = 0;
    s.ChildRounding = 16;
    s.ChildBorderSize = 1;
    s.PopupRounding = 12;
    s.FramePadding = ImVec2(16, 11);
    s.FrameRounding = 10;
    s.FrameBorderSize = 1;
    s.ItemSpacing = ImVec2(13, 13);
    s.GrabRounding = 10;
    ImVec4* c = s.Colors;
    c[ImGuiCol_Text] = ImVec4(0.96f, 0.97f, 0.94f, 1.0f);
    c[ImGuiCol_TextDisabled] = ImVec4(0.65f, 0.72f, 0.75f, 1.0f);
    c[ImGuiCol_WindowBg] = ImVec4(0.025f, 0.055f, 0.09f, 1.0f);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = ImVec4(0.04f, 0.095f, 0.14f, 1.0f);
    c[ImGuiCol_Border] = ImVec4(0.15f, 0.34f, 0.38f, 1.0f);
    c[ImGuiCol_FrameBg] = ImVec4(0.065f, 0.15f, 0.20f, 1.0f);
    c[ImGuiCol_FrameBgHovered] = ImVec4(0.08f, 0.24f, 0.28f, 1.0f);
    c[ImGuiCol_FrameBgActive] = ImVec4(0.10f, 0.32f, 0.32f, 1.0f);
    c[ImGuiCol_CheckMark] = ImVec4(0.13f, 0.78f, 0.70f, 1.0f);
    c[ImGuiCol_SliderGrab] = ImVec4(1.0f, 0.48f, 0.08f, 1.0f);
    c[ImGuiCol_SliderGrabActive] = ImVec4(1.0f, 0.65f, 0.12f, 1.0f);
    c[ImGuiCol_Button] = ImVec4(0.06f, 0.35f, 0.43f, 1.0f);
    c[ImGuiCol_ButtonHovered] = ImVec4(1.0f, 0.48f, 0.08f, 1.0f);
    c[ImGuiCol_ButtonActive] = ImVec4(0.92f, 0.31f, 0.05f, 1.0f);
    c[ImGuiCol_Header] = ImVec4(0.05f, 0.38f, 0.42f, 1.0f);
    c[ImGuiCol_HeaderHovered] = ImVec4(1.0f, 0.48f, 0.08f, 1.0f);
    c[ImGuiCol_HeaderActive] = ImVec4(0.90f, 0.30f, 0.05f, 1.0f);
    c[ImGuiCol_Separator] = ImVec4(0.20f, 0.53f, 0.50f, 0.65f);
    c[ImGuiCol_NavHighlight] = ImVec4(1.0f, 0.72f, 0.15f, 1.0f);
    // Tabs (the Mods page) look like the section buttons: blue-green, the open one orange.
    c[ImGuiCol_Tab] = c[ImGuiCol_TabUnfocused] = c[ImGuiCol_Button];
    c[ImGuiCol_TabHovered] = kNavHovered;
    c[ImGuiCol_TabActive] = c[ImGuiCol_TabUnfocusedActive] = kWarm;
}

std::vector<unsigned char> ReadQuorixLogoBytes() {
    const fs::path path = RuntimeUiAssetPath("assets/ui/Quorix-M-green-full-resolution.png");
    if (path.empty()) return {};
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    if (size < 1 || static_cast<uint64_t>(size) > kLogoMaxBytes) return {};
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
    return bytes;
}

namespace {

// Decodes the logo and resamples it bilinearly to at most kLogoSide on its longer side.
bool ScaleLogo(const std::vector<unsigned char>& bytes, std::vector<unsigned char>& scaled, int& tw, int& th) {
    int w = 0, h = 0, channels = 0;
    unsigned char* image = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
    if (!image || w <= 0 || h <= 0) {
        const char* reason = stbi_failure_reason();
        fprintf(stderr, "[ui] Quorix-M brand decode failed: %s\n", reason ? reason : "unknown image error");
        if (image) stbi_image_free(image);
        return false;
    }
    const double f = std::min(1.0, static_cast<double>(kLogoSide) / std::max(w, h));
    tw = std::max(1, static_cast<int>(std::lround(w * f)));
    th = std::max(1, static_cast<int>(std::lround(h * f)));
    scaled.assign(static_cast<size_t>(tw) * th * 4, 0);
    for (int y = 0; y < th; ++y) {
        const double sy = (y + 0.5) / f - 0.5;
        const int y0 = std::clamp(static_cast<int>(std::floor(sy)), 0, h - 1);
        const int y1 = std::min(y0 + 1, h - 1);
        const double wy = std::clamp(sy - std::floor(sy), 0.0, 1.0);
        for (int x = 0; x < tw; ++x) {
            const double sx = (x + 0.5) / f - 0.5;
            const int x0 = std::clamp(static_cast<int>(std::floor(sx)), 0, w - 1);
            const int x1 = std::min(x0 + 1, w - 1);
            const double wx = std::clamp(sx - std::floor(sx), 0.0, 1.0);
            for (int ch = 0; ch < 4; ++ch) {
                auto at = [&](int px, int py) { return static_cast<double>(image[(static_cast<size_t>(py) * w + px) * 4 + ch]); };
                const double top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * wx;
                const double bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * wx;
                const double v = top + (bottom - top) * wy;
                scaled[(static_cast<size_t>(y) * tw + x) * 4 + ch] = static_cast<unsigned char>(std::clamp(std::lround(v), 0L, 255L));
            }
        }
    }
    stbi_image_free(image);
    return true;
}


// SDL 2.26's software renderer multiplies a triangle's texel coordinate by its doubled area in
// 32 bits (SDL_SW_BlitTriangle), so a large filled triangle that samples a texel far from the
// atlas origin reads pixels from a wrapped offset: from about 1680x1080 up, the window-sized
// background fills crashed inside SDL_RenderPresent. Every solid fill samples ImGui's white
// texel, so that texel is moved to the atlas origin, where the product is zero at any size.
// Glyphs, lines and the logo sample far texels too, but their triangles stay small.
constexpr int kSolidSide = 2;

// The solid block must be the tallest custom rectangle: ImGui packs its custom rectangles
// first, tallest first, so the tallest one sits at (0, 0). Its own rectangles (cursors, baked
// lines) are at most 64 texels tall.
int SolidRectHeight(int logo_height) { return std::max(logo_height, 128) + 1; }

void UseSolidRectForFills(int index, unsigned char* atlas, int aw, int ah) {
    ImFontAtlas* fonts = ImGui::GetIO().Fonts;
    const ImFontAtlasCustomRect* rect = fonts->GetCustomRectByIndex(index);
    if (!atlas || !rect || rect->X != 0 || rect->Y != 0 || rect->Width > aw || rect->Height > ah) {
        fprintf(stderr, "[ui] solid fill block was not packed at the atlas origin; large fills may misdraw\n");
        return;
    }
    for (int y = 0; y < rect->Height; ++y) std::memset(atlas + static_cast<size_t>(y) * aw * 4, 0xFF, static_cast<size_t>(rect->Width) * 4);
    fonts->TexUvWhitePixel = ImVec2(0.5f / static_cast<float>(aw), 0.5f / static_cast<float>(ah));
}

} // namespace

void ConfigureUiFont() {
    ImGuiIO& io = ImGui::GetIO();
    std::vector<std::string> candidates = {
        "/usr/share/fonts/truetype/msttcorefonts/comic.ttf", "/usr/share/fonts/truetype/msttcorefonts/comicbd.ttf",
        "/usr/share/fonts/truetype/msttcorefonts/Comic_Sans_MS.ttf",
        "/usr/share/fonts/truetype/msttcorefonts/Comic_Sans_MS_Bold.ttf"};
    if (const char* home = std::getenv("HOME"); home && *home) {
        candidates.push_back((fs::path(home) / ".local/share/fonts/comic.ttf").string());
        candidates.push_back((fs::path(home) / ".fonts/comic.ttf").string());
    }
    ImFont* font = nullptr;
    for (const std::string& candidate : candidates) {
        std::error_code ec;
        const auto status = fs::status(candidate, ec);
        if (ec || !fs::is_regular_file(status)) continue;
        font = io.Fonts->AddFontFromFileTTF(candidate.c_str(), kFontSize);
        if (font) {
            fprintf(stderr, "[ui] Comic Sans font: %s (%.0f px)\n", candidate.c_str(), kFontSize);
            break;
        }
    }
    if (!font) {
        ImFontConfig config;
        config.SizePixels = kFontSize;
        font = io.Fonts->AddFontDefault(&config);
        fprintf(stderr, "[ui] Comic Sans MS was not installed; using enlarged ImGui fallback (%.0f px)\n", kFontSize);
    }
    io.FontDefault = font;

    g_quorix_brand_rect = -1;
    std::vector<unsigned char> scaled;
    int tw = 0, th = 0;
    const std::vector<unsigned char> bytes = ReadQuorixLogoBytes();
    if (bytes.empty()) {
        fprintf(stderr, "[ui] Quorix-M brand image unavailable; text fallback will be used\n");
    } else if (!ScaleLogo(bytes, scaled, tw, th)) {
        scaled.clear();
    }
    io.Fonts->TexDesiredWidth = std::max(io.Fonts->TexDesiredWidth, 2048);
    const int solid = io.Fonts->AddCustomRectRegular(kSolidSide, SolidRectHeight(th));
    if (!scaled.empty()) g_quorix_brand_rect = io.Fonts->AddCustomRectRegular(tw, th);
    unsigned char* atlas = nullptr;
    int aw = 0, ah = 0;
    io.Fonts->GetTexDataAsRGBA32(&atlas, &aw, &ah);
    UseSolidRectForFills(solid, atlas, aw, ah);
    if (scaled.empty()) return;
    const ImFontAtlasCustomRect* rect = io.Fonts->GetCustomRectByIndex(g_quorix_brand_rect);
    if (rect && rect->X != 0xFFFF && atlas && rect->X + tw <= aw && rect->Y + th <= ah) {
        for (int y = 0; y < th; ++y) {
            std::memcpy(atlas + ((static_cast<size_t>(rect->Y) + y) * aw + rect->X) * 4, scaled.data() + static_cast<size_t>(y) * tw * 4,
                        static_cast<size_t>(tw) * 4);
        }
        io.Fonts->TexPixelsUseColors = true;
        fprintf(stderr, "[ui][brand] Quorix-M sidebar logo packed: %dx%d atlas=%dx%d rect=%d\n", tw, th, aw, ah, g_quorix_brand_rect);
    } else {
        g_quorix_brand_rect = -1;
        fprintf(stderr, "[ui] Quorix-M brand image would not fit ImGui atlas\n");
    }
}


// ---------------------------------------------------------------------------------------------
// Shared page frame

void UiHint(const char* format, ...) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    ImGui::PushTextWrapPos(0.0f);
    va_list args;
    va_start(args, format);
    ImGui::TextWrappedV(format, args);
    va_end(args);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void DrawPageHeader(int page) {
    page = std::clamp(page, 0, 5);
    ImGui::TextUnformatted(kPageHeadings[page][0]);
    const float a = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    float tallest = 0.0f;
    for (const auto& heading : kPageHeadings) tallest = std::max(tallest, ImGui::CalcTextSize(heading[1], nullptr, false, a).y);
    const float y = ImGui::GetCursorPosY();
    UiHint("%s", kPageHeadings[page][1]);
    ImGui::SetCursorPosY(y + tallest + ImGui::GetStyle().ItemSpacing.y);
    ImGui::Separator();
}

void DrawSidebar(int& page, float width, bool in_game) {
    ImGuiIO& io = ImGui::GetIO();
    // A scroll bar (a very short window) narrows the column: the buttons stay clear of it.
    width = std::max(1.0f, std::min(width, ImGui::GetContentRegionAvail().x));
    // Short windows (a 720- or 600-line screen) first shrink the logo, then the buttons, so
    // every entry stays visible; only below that does the column scroll.
    const int buttons = in_game ? 7 : 6;
    const float gap = ImGui::GetStyle().ItemSpacing.y;
    const float rest = gap + (in_game ? 6 : 3) * gap + 2 + buttons * gap;
    const float avail = ImGui::GetContentRegionAvail().y;
    float box = std::min(in_game ? 160.0f : 180.0f, width);
    float button_height = 58.0f;
    if (box + rest + buttons * button_height > avail) {
        box = std::clamp(avail - rest - buttons * button_height, std::min(64.0f, box), box);
        if (box + rest + buttons * button_height > avail) {
            button_height = std::clamp((avail - box - rest) / buttons, 40.0f, 58.0f);
        }
    }
    const ImFontAtlasCustomRect* rect =
        g_quorix_brand_rect >= 0 ? io.Fonts->GetCustomRectByIndex(g_quorix_brand_rect) : nullptr;
    if (rect && rect->IsPacked() && io.Fonts->TexID && io.Fonts->TexWidth > 0 && io.Fonts->TexHeight > 0) {
        const float t = static_cast<float>(ImGui::GetTime()) * 1.3089969f;
        const float s = std::sin(t), k = std::fabs(std::cos(t));
        const float d = std::max(1.0f, box);
        const float ratio = static_cast<float>(rect->Width) / static_cast<float>(rect->Height);
        const float lw = ratio >= 1.0f ? d : d * ratio;
        const float lh = ratio >= 1.0f ? d / ratio : d;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - d) / 2));
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const float wa = (0.06f + 0.94f * k) * lw;
        const float left = p.x + (d - wa) / 2, top = p.y + (d - lh) / 2, bottom = top + lh, e = 0.022f * s * lh;
        ImVec2 uv0, uv1;
        io.Fonts->CalcCustomRectUV(rect, &uv0, &uv1);
        const int grey = static_cast<int>(std::lround((0.78f + 0.22f * k) * 255.0f));
        ImGui::GetWindowDrawList()->AddImageQuad(io.Fonts->TexID, ImVec2(left, top + e), ImVec2(left + wa, top - e),
                                                 ImVec2(left + wa, bottom + e), ImVec2(left, bottom - e), uv0,
                                                 ImVec2(uv1.x, uv0.y), uv1, ImVec2(uv0.x, uv1.y), IM_COL32(grey, grey, grey, 255));
        ImGui::Dummy(ImVec2(d, d));
    } else {
        ImGui::TextUnformatted("QUORIX-M");
        UiHint("QUORIX: VANTAGE ON HULL");
        UiHint("ZUREZUVARE");
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    // The current page is solid orange with dark text; another page under the pointer or the
    // navigation focus turns a lighter blue-green, so the two never look alike.
    for (int i = 0; i < 6; ++i) {
        const bool current = page == i;
        if (current) {
            ImGui::PushStyleColor(ImGuiCol_Button, kWarm);
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kWarmHovered);
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, kWarm);
            ImGui::PushStyleColor(ImGuiCol_Text, kBackground);
        } else {
            ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyle().Colors[ImGuiCol_Button]);
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kNavHovered);
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, kNavActive);
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_Text]);
        }
        if (ImGui::Button(kSidebarLabels[i], ImVec2(width, button_height))) page = i;
        ImGui::PopStyleColor(4);
    }
    if (in_game) {
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
        ImGui::PushStyleColor(ImGuiCol_Button, kRed);
        if (ImGui::Button("EXIT TO DESKTOP", ImVec2(width, button_height))) tessaline::quit();
        ImGui::PopStyleColor();
    }
}

void DrawSoundPage(float width) {
    DrawPageHeader(kSoundPage);
    ImGui::TextUnformatted("Master volume");
    ImGui::SetNextItemWidth(std::min(width, 520.0f));
    float volume = quorix::platform::master_volume() * 100.0f;
    if (ImGui::SliderFloat("##volume", &volume, 0.0f, 100.0f, "%.0f%%")) {
        quorix::platform::set_master_volume(volume / 100.0f);
        SaveSettings();
    }
}

void DrawAboutPage() {
    DrawPageHeader(kAboutPage);
    ImGui::TextColored(kWarm, "A native port of Quorix: Vantage on Hull, made by its fans.");
    ImGui::Spacing();
    ImGui::TextWrapped("Play Quorix: Vantage on Hull on Windows, Linux and Android, with widescreen, higher resolutions and custom controls.");
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::TextUnformatted("BUILT WITH");
    ImGui::TextWrapped("SDL2, Dear ImGui, GTK, Vulkan, the tessaline console runtime and the Zentro renderer.");
    ImGui::TextWrapped("Based on the Quorix-M decompilation and translation project.");
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::TextWrapped("Requires your own unmodified US ROM. The game is not included.");
    ImGui::Spacing();
    UiHint("Version %s", quorix::kProjectVersion);
}

bool FeedGamepadNavigationEvent(const SDL_Event& event) {
    using quorix::imgui_compat::GamepadKey;
    quorix::imgui_compat::MarkGamepadPresent();
    GamepadKey key;
    switch (event.cbutton.button) {
    case SDL_CONTROLLER_BUTTON_A: key = GamepadKey::FaceDown; break;
    case SDL_CONTROLLER_BUTTON_B: key = GamepadKey::FaceRight; break;
    case SDL_CONTROLLER_BUTTON_X: key = GamepadKey::FaceLeft; break;
    case SDL_CONTROLLER_BUTTON_Y: key = GamepadKey::FaceUp; break;
    case SDL_CONTROLLER_BUTTON_BACK: key = GamepadKey::Back; break;
    case SDL_CONTROLLER_BUTTON_START: key = GamepadKey::Start; break;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: key = GamepadKey::L3; break;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: key = GamepadKey::R3; break;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: key = GamepadKey::L1; break;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: key = GamepadKey::R1; break;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: key = GamepadKey::DpadUp; break;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: key = GamepadKey::DpadDown; break;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: key = GamepadKey::DpadLeft; break;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: key = GamepadKey::DpadRight; break;
    default: return false;
    }
    quorix::imgui_compat::AddGamepadKeyEvent(key, event.type == SDL_CONTROLLERBUTTONDOWN);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Launcher

namespace {

// The launcher's one full-window page: sidebar and the current page.
void DrawLauncherWindow(SDL_Window* window, LauncherState& state, LauncherResult& result) {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(ww), static_cast<float>(wh)));
    ImGui::Begin("Quorix-M Launcher", nullptr, kRootFlags);
    const float m = std::clamp(0.03f * ww, 18.0f, 42.0f);
    const float w = std::clamp(0.23f * ww, 220.0f, 330.0f);
    const float h = static_cast<float>(wh) - 2 * m;
    ImGui::SetCursorPos(ImVec2(m, m));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.025f, 0.08f, 0.12f, 1.0f));
    ImGui::BeginChild("launcher-nav", ImVec2(w, h), true);
    DrawSidebar(state.page, w - 32, false);
    if (state.page != kControlsPage) controls::end_test();
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::SetCursorPos(ImVec2(m + w + 20, m));
    ImGui::BeginChild("launcher-content", ImVec2(static_cast<float>(ww) - (m + w + 20) - m, h), true);
    const float c = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    switch (state.page) {
    case kHomePage: DrawHomePage(state, c, result); break;
    case kGraphicsPage: DrawGraphicsPage(c, false); break;
    case kSoundPage: DrawSoundPage(c); break;
    case kControlsPage: DrawControlsPage(c); break;
    case kModsPage:
        DrawPageHeader(kModsPage);
        quorix::mods_bridge::draw_page();
        break;
    default: DrawAboutPage(); break;
    }
    DrawCapturePopup();
    ImGui::EndChild();
    ImGui::End();
}

} // namespace

namespace {

// One launcher event: input, quit, dropped files, the fullscreen keys and controller changes.
void HandleLauncherEvent(SDL_Event& event, SDL_Window* window, LauncherState& state, LauncherResult& result,
                         FrameDamage& damage) {
    quorix::input::mouse_event(event);
    if (HandleInputCaptureEvent(&event)) return;
    ImGui_ImplSDL2_ProcessEvent(&event);
    if (event.type == SDL_CONTROLLERBUTTONDOWN || event.type == SDL_CONTROLLERBUTTONUP) FeedGamepadNavigationEvent(event);
    if (event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
        result.quit = 1;
    }
    // The window's pixels may have been lost or resized: the next frame is drawn whole.
    if (event.type == SDL_WINDOWEVENT) damage.Invalidate();
    if (event.type == SDL_DROPFILE) {
        const fs::path dropped = event.drop.file ? fs::path(event.drop.file) : fs::path();
        SDL_free(event.drop.file);
        const std::string ext = dropped.extension().string();
        if (ext == ".zvk" || ext == ".ztx" || ext == ".zip" || ext == ".json") {
            quorix::mods_bridge::import_file(dropped);
            state.page = kModsPage;
        } else if (!dropped.empty()) {
            ValidateRom(state, dropped);
        }
    }
    if (event.type == SDL_KEYDOWN && !event.key.repeat &&
        (event.key.keysym.scancode == SDL_SCANCODE_F11 ||
         (event.key.keysym.scancode == SDL_SCANCODE_RETURN && (event.key.keysym.mod & 0x300)))) {
        ToggleLauncherFullscreen(window);
    }
    if (event.type == SDL_CONTROLLERDEVICEADDED || event.type == SDL_CONTROLLERDEVICEREMOVED) {
        quorix::platform::rescan_controller();
        quorix::platform::sample_input();
    }
}

// The display's refresh interval for this window (60 Hz when the display does not say).
Uint32 FrameIntervalMs(SDL_Window* window) {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window);
    const int rate = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
    return static_cast<Uint32>(std::max(1, 1000 / rate));
}

// Rasterises the frame: the whole window, or only the part that changed. With nothing changed
// nothing is drawn or sent to the X server, which keeps an idle launcher quiet.
void PresentFrame(SDL_Window* window, SDL_Renderer* renderer, FrameDamage& damage) {
    ImDrawData* data = ImGui::GetDrawData();
    if (!data) return;
    const DamageArea area = damage.Compare(*data);
    if (!area.changed) return;
    SDL_SetRenderDrawColor(renderer, 5, 13, 22, 255);
    if (area.whole) {
        SDL_RenderClear(renderer);
        quorix::imgui_compat::RendererRenderDrawData(data);
        SDL_RenderPresent(renderer);
        return;
    }
    const SDL_Rect rect{area.x, area.y, area.width, area.height};
    SDL_RenderFillRect(renderer, &rect);
    ClipDrawData(*data, area);
    quorix::imgui_compat::RendererRenderDrawData(data);
    SDL_RenderFlush(renderer);
    if (SDL_UpdateWindowSurfaceRects(window, &rect, 1) != 0) {
        // The window surface went away (resized between the frame and now): draw it whole next.
        damage.Invalidate();
    }
}

} // namespace

LauncherResult run_launcher(SDL_Window* window, const fs::path& rom) {
    LauncherResult result;
    if (!window) return result;
    SetWindowIcon(window);
    SDL_SetWindowTitle(window, "Quorix-M - Launcher");
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        fprintf(stderr, "[launcher] SDL renderer failed: %s\n", SDL_GetError());
        return result;
    }
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    // Every launcher window is placed by the code and keeps no settings, so ImGui's settings
    // file would hold nothing of use; left unset it would land in the working folder.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    ConfigureUiFont();
    ApplyStyle();
    ImGui_ImplSDL2_InitForSDLRenderer(window);
    quorix::imgui_compat::RendererInit(renderer);

    LauncherState state;
    state.last_fatal = quorix::diagnostics::read_fatal_record(LogsFolder());
    if (state.last_fatal) {
        fprintf(stderr, "[launcher] the last session ended with an error (its log: %s): %s\n",
                PathUtf8(state.last_fatal->log).c_str(), state.last_fatal->message.c_str());
    }
    if (!rom.empty()) ValidateRom(state, rom);
    if (!state.rom_ok) {
        const fs::path last = ReadLastRom();
        if (last.empty()) {
            state.rom_ok = false;
        } else {
            ValidateRom(state, last);
        }
    }

    // Frames are built at most at the display's rate. Between frames the thread sleeps; before
    // each frame it takes every event that came meanwhile, which the frame is the first to show.
    //
    // SDL's events are polled, never waited for in SDL: a thread waiting there is woken, for each
    // event another thread queues meanwhile (SIGTERM's quit, asked for on the termination
    // watcher's thread), by an X event SDL sends to this window over a second connection of its
    // own. Nothing orders that request with the window's destruction on the first connection,
    // which follows as soon as the launcher has ended (the program ends, or the window is made
    // again for the game); a wake-up the server takes after it names a window that no longer
    // exists, and Xlib ends the program on that error, at SDL's end, with status 1.
    FrameDamage damage;
    Uint32 next_frame = SDL_GetTicks();
    while (!result.start && !result.quit) {
        const Sint32 until_frame = static_cast<Sint32>(next_frame - SDL_GetTicks());
        if (until_frame > 0) {
            SDL_Delay(static_cast<Uint32>(until_frame));
            continue;
        }
        SDL_Event event;
        while (SDL_PollEvent(&event)) HandleLauncherEvent(event, window, state, result, damage);
        next_frame = SDL_GetTicks() + FrameIntervalMs(window);

        quorix::platform::sample_input();
        quorix::imgui_compat::RendererNewFrame();
        ImGui_ImplSDL2_NewFrame();
        quorix::imgui_compat::ApplyGamepadNavigation();
        ImGui::NewFrame();
        ApplyStyle();
        DrawLauncherWindow(window, state, result);
        ImGui::Render();
        PresentFrame(window, renderer, damage);
    }

    quorix::imgui_compat::RendererShutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_DestroyRenderer(renderer);
    fprintf(stderr, "[launcher] handoff complete; SDL window remains owned by main thread\n");
    return result;
}

// ---------------------------------------------------------------------------------------------
// Overlay state and window (drawn into the renderer's overlay host)

void toggle_overlay() {
    const bool visible = !g_overlay_visible.load();
    g_overlay_visible.store(visible);
    if (visible) {
        g_overlay_page.store(0);
    } else {
        controls::end_test();
        CancelCapture();
    }
}

bool handle_runtime_event(SDL_Event* event) {
    if (!event) return false;
    if (HandleInputCaptureEvent(event)) return true;
    if (event->type == SDL_KEYDOWN && !event->key.repeat && event->key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
        toggle_overlay();
        return true;
    }
    if (!g_overlay_visible.load()) return false;
    return RouteEventToOverlay(event);
}

bool overlay_visible() { return g_overlay_visible.load(); }
int overlay_page() { return g_overlay_page.load(); }
bool input_capture_active() { return CaptureActive() || controls::testing(); }
bool bindings_test_active() { return controls::testing(); }
bool n64_dithering_enabled() { return true; }

void DrawOverlayWindow(float display_width, float display_height) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(display_width, display_height));
    ImGui::SetNextWindowBgAlpha(0.5f);
    ImGui::Begin("Quorix-M Overlay", nullptr, kRootFlags);
    const float m = std::clamp(0.025f * display_width, 14.0f, 36.0f);
    const float w = std::clamp(0.24f * display_width, 210.0f, 330.0f);
    const float h = display_height - 2 * m;
    ImGui::SetCursorPos(ImVec2(m, m));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.02f, 0.07f, 0.10f, 0.5f));
    ImGui::BeginChild("overlay-nav", ImVec2(w, h), true);
    int page = g_overlay_page.load();
    DrawSidebar(page, w - 32, true);
    g_overlay_page.store(page);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::SetCursorPos(ImVec2(m + w + 18, m));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.03f, 0.085f, 0.12f, 0.5f));
    ImGui::BeginChild("overlay-content", ImVec2(display_width - (m + w + 18) - m, h), true);
    const float c = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    if (page == kControlsPage) {
        DrawControlsPage(c);
    } else {
        controls::end_test();
        switch (page) {
        case kGraphicsPage: DrawGraphicsPage(c, true); break;
        case kSoundPage: DrawSoundPage(c); break;
        case kAboutPage: DrawAboutPage(); break;
        case kModsPage:
            DrawPageHeader(kModsPage);
            quorix::mods_bridge::draw_page();
            break;
        default:
            DrawPageHeader(kHomePage);
            ImGui::TextWrapped("Change your settings, then return to the game.");
            ImGui::Spacing();
            if (ImGui::Button("RETURN TO GAME", ImVec2(280, 60))) g_overlay_visible.store(false);
            ImGui::Spacing();
            UiHint("Press Escape to return to the game.");
            break;
        }
    }
    DrawCapturePopup();
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::End();
}

} // namespace quorix::ui

namespace quorix::ui {

void DrawStatisticsWindow(float display_width, bool performance, bool interpolation) {
    if (!performance && !interpolation) return;
    ImGui::SetNextWindowPos(ImVec2(display_width - 14, 14), ImGuiCond_Always, ImVec2(1, 0));
    ImGui::SetNextWindowBgAlpha(0.78f);
    ImGui::Begin("Quorix-M diagnostics", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoInputs);
    if (performance) {
        const auto stats = quorix::graphics::performance_stats();
        ImGui::Text("%.1f FPS  %.2f ms", stats.fps, stats.frame_time_ms);
        ImGui::Text("Target: %d Hz  |  Display: %d Hz", stats.target_rate, stats.display_rate);
        ImGui::Text("Resolution: %.2fx", stats.resolution_scale);
        ImGui::Text("Frames: %llu  |  Interpolated: %llu", static_cast<unsigned long long>(stats.frames_presented),
                    static_cast<unsigned long long>(stats.frames_interpolated));
        if (interpolation) ImGui::Separator();
    }
    if (interpolation) {
        const auto coverage = quorix::presentation::coverage_stats();
        ImGui::Text("Identified bindings %llu", static_cast<unsigned long long>(coverage.identified_bindings));
        ImGui::Text("Dynamic bindings %llu", static_cast<unsigned long long>(coverage.dynamic_vertex_bindings));
        ImGui::Text("Uninterpolated bindings %llu", static_cast<unsigned long long>(coverage.snapped_bindings));
        ImGui::Text("Metadata mismatches %llu", static_cast<unsigned long long>(coverage.sidecar_mismatches));
    }
    ImGui::End();
}

} // namespace quorix::ui
