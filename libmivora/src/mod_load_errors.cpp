// Texts of mod load errors and the report the runtime shows for a failed load.
#include "mivora/mod_errors.h"

namespace mivora::mods {

// Maps each ModLoadError to the text shown to the user.
std::string error_to_string(ModLoadError error) {
    switch (error) {
    case ModLoadError::Good: return "Good";
    case ModLoadError::InvalidGame: return "Invalid game";
    case ModLoadError::RequiresNewerVersion: return "Mod requires a newer version of this project";
    case ModLoadError::MissingDependency: return "Missing dependency";
    case ModLoadError::WrongDependencyVersion: return "Wrong dependency version";
    case ModLoadError::FailedToLoadCode: return "Failed to load mod code";
    case ModLoadError::RomPatchConflict: return "ROM patch mod conflict";
    case ModLoadError::FailedToLoadPatch: return "Invalid ROM patch";
    }
    // A value that matches no case falls out of the switch and is reported together with its
    // numeric value.
    return "Unknown mod loading error " + std::to_string(static_cast<int>(error));
}

// Maps each CodeModLoadError to its text. In load reports, code_error_text adds ":" and the detail
// parameter to this text.
std::string error_to_string(CodeModLoadError error) {
    switch (error) {
    case CodeModLoadError::Good: return "Good";
    case CodeModLoadError::InternalError: return "Code mod loading internal error";
    case CodeModLoadError::HasSymsButNoBinary: return "Mod has a symbol file but no binary file";
    case CodeModLoadError::HasBinaryButNoSyms: return "Mod has a binary file but no symbol file";
    case CodeModLoadError::FailedToParseSyms: return "Failed to parse mod symbol file";
    case CodeModLoadError::MissingDependencyInManifest: return "Dependency is present in mod symbols but not in the manifest";
    case CodeModLoadError::FailedToLoadOfflineLibrary: return "Failed to load offline mod library";
    case CodeModLoadError::FailedToLoadNativeLibrary: return "Failed to load mod library";
    case CodeModLoadError::FailedToFindNativeExport: return "Failed to find native export";
    case CodeModLoadError::FailedToTranslate: return "Failed to mivoraile mod";
    case CodeModLoadError::InvalidReferenceSymbol: return "Reference symbol does not exist";
    case CodeModLoadError::InvalidImport: return "Imported function not found";
    case CodeModLoadError::InvalidCallbackEvent: return "Event for callback not found";
    case CodeModLoadError::InvalidFunctionReplacement: return "Function to be replaced does not exist";
    case CodeModLoadError::HooksUnavailable: return "Function hooks are currently unavailable in this project";
    case CodeModLoadError::InvalidHook: return "Function to be hooked does not exist";
    case CodeModLoadError::CannotBeHooked: return "Function is not hookable";
    case CodeModLoadError::FailedToFindReplacement: return "Failed to find replacement function";
    case CodeModLoadError::BaseMivoraConflict: return "Attempted to replace a function that's been patched by the base mivora";
    case CodeModLoadError::ModConflict: return "Conflicts with other mod";
    case CodeModLoadError::DuplicateExport: return "Duplicate exports in mod";
    case CodeModLoadError::OfflineModHooked: return "Offline mivorailed mod has a function hooked by another mod";
    case CodeModLoadError::NoSpecifiedApiVersion: return "Mod DLL does not specify an API version";
    case CodeModLoadError::UnsupportedApiVersion: return "Mod DLL has an unsupported API version";
    }
    // A value that matches no case returns the same text as UnsupportedApiVersion.
    return "Mod DLL has an unsupported API version";
}

} // namespace mivora::mods
