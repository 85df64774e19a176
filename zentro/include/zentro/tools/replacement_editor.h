// The debugger's editor of one texture's replacement: the hash as 16 lower-case hexadecimal
// digits, "Replace" (a file of the single folder pack chosen in an open dialog becomes the
// hash's replacement), "Copy hash", the three modals that say why a replacement cannot be made,
// and the shift and operation of the replacement the loaded packs resolve for the hash. Drawn on
// the graphics thread inside the inspector's frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "zentro/textures/replacement_database.h"

namespace Zentro {

class TextureCache;

namespace ReplacementEditor {

// The hash as "%016lx".
std::string hashText(uint64_t hash);
// `file` relative to the pack folder, both normalised with links resolved, with "/" separators.
// Empty when no relative path can be formed, and for a file outside the folder: the pack's
// database never names a file that leaves the pack.
std::string relativeToPack(const std::filesystem::path& file, const std::filesystem::path& packFolder);
// Draws the editor of `hash`; `defaultShift` is the shift a new replacement gets. Without a
// texture cache only the hash line and its buttons are shown, and "Replace" does nothing.
void draw(TextureCache* textureCache, uint64_t hash, ReplacementShift defaultShift);

} // namespace ReplacementEditor

} // namespace Zentro
