// Why loading mods at game start failed: one record per failing mod and cause.
#pragma once

#include <string>

namespace mivora::mods {

enum class ModLoadError : int {
    Good = 0,
    InvalidGame,
    RequiresNewerVersion,
    MissingDependency,
    WrongDependencyVersion,
    FailedToLoadCode,
    RomPatchConflict,
    FailedToLoadPatch,
};

// Failures inside one mod's code; folded into a FailedToLoadCode record with its text.
enum class CodeModLoadError : int {
    Good = 0,
    InternalError,
    HasSymsButNoBinary,
    HasBinaryButNoSyms,
    FailedToParseSyms,
    MissingDependencyInManifest,
    FailedToLoadOfflineLibrary,
    FailedToLoadNativeLibrary,
    FailedToFindNativeExport,
    FailedToTranslate,
    InvalidReferenceSymbol,
    InvalidImport,
    InvalidCallbackEvent,
    InvalidFunctionReplacement,
    HooksUnavailable,
    InvalidHook,
    CannotBeHooked,
    FailedToFindReplacement,
    BaseMivoraConflict,
    ModConflict,
    DuplicateExport,
    OfflineModHooked,
    NoSpecifiedApiVersion,
    UnsupportedApiVersion,
};

std::string error_to_string(ModLoadError error);
std::string error_to_string(CodeModLoadError error);

struct ModLoadErrorDetails {
    std::string mod_id; // the game's mod game id for InvalidGame; empty for hooked game functions
    ModLoadError error = ModLoadError::Good;
    std::string error_param;

    ModLoadErrorDetails(const std::string& mod_id_, ModLoadError error_, const std::string& error_param_)
        : mod_id(mod_id_), error(error_), error_param(error_param_) {}
};

} // namespace mivora::mods
