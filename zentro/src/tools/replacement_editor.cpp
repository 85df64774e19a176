/*
 * Draws the replacement panel for one texture hash: the hash with Replace and Copy buttons, three
 * message modals and, when the cache has resolved a replacement for the hash, its path with
 * editable shift and operation. Replace copies the pack's mode, hash version and first directory
 * out under the cache's texture map mutex, then either opens one of the modals by name or asks for
 * an image and records it as a pack-relative path. The modals are submitted later in the same draw
 * call, in the same ImGui ID scope as the OpenPopup calls, so the names match.
 */
#include "zentro/tools/replacement_editor.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <optional>
#include <system_error>

#include "zentro/textures/texture_cache.h"
#include "zentro/tools/file_dialog.h"

namespace Zentro::ReplacementEditor {

namespace {

// Databases whose configured hash version is below this value get the "Replace outdated" modal
// instead of a file dialog.
constexpr uint32_t kFirstHashVersionForManualReplacements = 5;

// The modal `name` with its text and a button that closes it.
void modal(const char* name, const char* text, const char* closeLabel) {
    // BeginPopupModal returns true only while the popup is open, and EndPopup may be called only
    // in that case.
    if (ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted(text);
        if (ImGui::Button(closeLabel)) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

// The resolved replacement of `hash`, searched from the last pack to the first.
std::optional<ReplacementResolvedPath> findResolved(TextureCache& cache, uint64_t hash) {
    std::lock_guard lock(cache.textureMapMutex);
    const auto& maps = cache.textureMap.replacementMap.resolvedPathMaps;
    // Reverse iteration means that when several maps hold the hash, the entry of the last one
    // wins; the entry is copied into the optional before the lock is released.
    for (auto map = maps.rbegin(); map != maps.rend(); ++map) {
        const auto found = map->find(hash);
        if (found != map->end()) return found->second;
    }
    return std::nullopt;
}

void replace(TextureCache& cache, uint64_t hash, ReplacementShift defaultShift) {
    uint32_t hashVersion = 0;
    std::filesystem::path packFolder;
    bool single = false;
    {
        // The fields are copied out and the lock dropped before any popup or file dialog runs, so
        // the dialog is never shown while the mutex is held.
        std::lock_guard lock(cache.textureMapMutex);
        const ReplacementMap& map = cache.textureMap.replacementMap;
        single = map.singleDirectory;
        hashVersion = map.database.configuration.hashVersion;
        // With no directories the pack folder stays empty.
        if (!map.directories.empty()) packFolder = map.directories.front().path;
    }
    // The checks run in order: single-directory mode, then hash version, and only then the file
    // dialog.
    if (!single) {
        ImGui::OpenPopup("Replace directory only");
    } else if (hashVersion < kFirstHashVersionForManualReplacements) {
        ImGui::OpenPopup("Replace outdated");
    } else {
        const std::filesystem::path file = FileDialog::getOpenFilename({{"Image Files", "dds,png"}});
        // An empty path, as from a cancelled dialog, ends the click without any modal.
        if (file.empty()) return;
        const std::string relative = relativeToPack(file, packFolder);
        // An empty result means the file cannot be named from inside the pack folder.
        if (relative.empty()) {
            ImGui::OpenPopup("Replace error");
        } else {
            cache.addReplacement(hash, relative, defaultShift);
        }
    }
}

} // namespace

// Formats the hash as exactly 16 lowercase zero-padded hex digits; the 17 bytes leave room for the
// terminator, e.g. 0xABC gives "0000000000000abc".
std::string hashText(uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof(text), "%016" PRIx64, hash);
    return text;
}

// Returns the file's path relative to the pack folder with forward slashes, or an empty string
// when it cannot be used; the error_code overload reports failures instead of throwing. For
// /pack/a/b.png in /pack the result is "a/b.png", while /other/x.png gives "../other/x.png" and is
// refused.
std::string relativeToPack(const std::filesystem::path& file, const std::filesystem::path& packFolder) {
    std::error_code error;
    const std::filesystem::path relative = std::filesystem::relative(file, packFolder, error);
    if (error || relative.empty()) return {};
    // The pack's database would name a file outside the pack: refused like any other path that
    // leaves its folder.
    if (*relative.begin() == ".." || relative == ".") return {};
    return relative.generic_string();
}

void draw(TextureCache* cache, uint64_t hash, ReplacementShift defaultShift) {
    // The same digits are shown after "0x" and copied to the clipboard without that prefix.
    const std::string digits = hashText(hash);
    ImGui::Text("Hash: 0x%s", digits.c_str());
    ImGui::SameLine();
    // The button is drawn even with no cache; a click then does nothing.
    if (ImGui::Button("Replace") && cache != nullptr) replace(*cache, hash, defaultShift);
    ImGui::SameLine();
    if (ImGui::Button("Copy hash")) ImGui::SetClipboardText(digits.c_str());

    // The modals are submitted every frame so one opened by replace keeps being drawn until its
    // close button is pressed; the "##" suffixes give the three Close buttons distinct IDs under
    // one visible label.
    modal("Replace error", "The texture must be relative to the current texture pack's directory.",
          "Close##replaceError");
    modal("Replace outdated",
          "The texture database must be upgraded before being able to do manual replacements (use the texture "
          "hasher tool).",
          "Close##replaceOutdated");
    modal("Replace directory only", "Textures can only be replaced when loading a texture pack as a single directory.",
          "Close##replaceDirectoryOnly");

    // Nothing below is drawn without a cache, or when the hash has no resolved replacement or its
    // relative path is empty.
    if (cache == nullptr) return;
    const std::optional<ReplacementResolvedPath> resolved = findResolved(*cache, hash);
    if (!resolved || resolved->relativePath.empty()) return;
    const bool single = cache->isSingleReplacementDirectory();
    // Outside single-directory mode the widgets are shown but disabled; the matching PopItemFlag
    // runs under the same condition further down.
    if (!single) ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
    ImGui::Text("Replacement: %s", resolved->relativePath.c_str());
    // The labels are indexed by the enums' integer values, so their order must follow
    // ReplacementShift and ReplacementOperation, and the counts 3 and 4 given to Combo must equal
    // the array sizes.
    static const char* const shifts[] = {"None", "Half", "Auto"};
    static const char* const operations[] = {"Preload", "Stream", "Stall", "Auto"};
    // Each combo starts from the declared value; Combo returns true only when the user picks an
    // entry, and only then is the new value written through the cache.
    int shift = static_cast<int>(resolved->declaredShift);
    if (ImGui::Combo("Shift", &shift, shifts, 3)) {
        cache->setReplacementShift(hash, static_cast<ReplacementShift>(shift));
    }
    int operation = static_cast<int>(resolved->declaredOperation);
    if (ImGui::Combo("Operation", &operation, operations, 4)) {
        cache->setReplacementOperation(hash, static_cast<ReplacementOperation>(operation));
    }
    if (!single) {
        ImGui::PopItemFlag();
        ImGui::TextUnformatted("Properties can only be edited when loading a texture pack as a single directory.");
    }
}

} // namespace Zentro::ReplacementEditor
