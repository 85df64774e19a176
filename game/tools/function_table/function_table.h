// The build's generator of the game's function table: reads the registration lines of the game
// sources and writes the section table and function map (lookup.cpp), a header declaring every
// registered function, and the list of game functions mods may not replace or hook.
//
// Registration lines start at the beginning of their line:
//   GAME_FUNCTION(0x80000F38, thread1_idle)      a game function at its console address
//   SDK_REPLACEMENT(0x80004150, osPiGetStatus_mivora)   the runtime's SDK function placed there
//   GAME_FUNCTION_UNPLACED(update_gfx_context)   a function whose address this build lacks
//   MOD_PROTECTED(frustum_test)                  mods may neither replace nor hook it
// A placed game function that calls one of the front end's hooks must be MOD_PROTECTED: a mod
// replacing or retranslating it would drop the hook.
// Every check reports all its findings in one run, each naming the file and line, so one build
// shows everything that is wrong.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorix::tools::function_table {

enum class Kind { GameFunction, SdkReplacement, Unplaced };

struct Registration {
    Kind kind = Kind::GameFunction;
    uint32_t address = 0; // 0 for unplaced functions
    std::string name;
    std::string source;
    int line = 0;
    // The first of the front end's hooks (quorix_presentation_..., quorix_graphics_...,
    // quorix_widescreen_..., quorix_camera_...) called between this registration line and the
    // next one of its file, outside comments; empty when none is.
    std::string hook_call;
};

struct Protection {
    std::string name;
    std::string source;
    int line = 0;
};

// What the scan of the sources found, and the lines it could not accept.
struct Scan {
    std::vector<Registration> registrations;
    std::vector<Protection> protections;
    std::vector<std::string> errors;
};

// One code section of the game. `function_count` is the number of functions the section holds
// in the game; registering more is refused.
struct Section {
    uint32_t rom = 0;
    uint32_t ram = 0;
    uint32_t size = 0;
    uint32_t index = 0; // slot in the runtime's section address table
    uint32_t function_count = 0;
};

struct Layout {
    std::vector<Section> sections; // in address order, not overlapping
    uint32_t total_sections = 0;
    std::string entry_name;
};

// The layout of this game's two code sections.
Layout game_layout();

// Adds the registration lines of one source file (its whole text) to `scan`.
void scan_source(std::string_view path, std::string_view text, Scan& scan);

struct Output {
    std::string lookup;       // the section table and function map (C++ source)
    std::string declarations; // one declaration per registered function and the placed ones'
                              // addresses (C++ header)
    std::string protection;   // quorix::generated::kModProtectedFunctions (C++ header)
};

// Checks the registrations against each other and the layout and writes the three files.
// Returns the errors (scan errors first); the output is meaningful only when there are none.
std::vector<std::string> generate(const Scan& scan, const Layout& layout, Output& out);

} // namespace quorix::tools::function_table
