# The front end: the quorix-m program and the libraries its tests link.
include(${CMAKE_CURRENT_LIST_DIR}/cmake/FrontendDependencies.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/cmake/QuorixStandins.cmake)

set(QUORIX_FRONTEND_DIR ${CMAKE_CURRENT_LIST_DIR})

# The targeted ROM's XXH3-64 digest. It has no default: nobody here has that ROM. Unset, the
# game is registered with digest 0 and a ROM is accepted by its header name, with a warning.
set(QUORIX_ROM_DIGEST "" CACHE STRING "XXH3-64 of the targeted US ROM (big-endian image), e.g. 0x0123456789ABCDEF")

# Log capture has no dependency beyond the C library, so it is its own small library.
add_library(quorix_log STATIC ${QUORIX_FRONTEND_DIR}/runtime_log.cpp ${QUORIX_FRONTEND_DIR}/fatal_record.cpp)
target_include_directories(quorix_log PUBLIC ${QUORIX_FRONTEND_DIR}/include)
target_link_libraries(quorix_log PUBLIC Threads::Threads PRIVATE quorix_atomic_file quorix_signal_stack)
quorix_warnings(quorix_log)

# The present trace (QUORIX_PRESENT_TRACE): the pacing of presents, on its own so its test links
# only it.
add_library(quorix_present_trace STATIC ${QUORIX_FRONTEND_DIR}/present_trace.cpp)
target_include_directories(quorix_present_trace PUBLIC ${QUORIX_FRONTEND_DIR}/include)
quorix_warnings(quorix_present_trace)

# The microcode a test cartridge names for the renderer (QUORIX_TEST_MICROCODE), on its own so
# its test links only it and the renderer's microcode database.
add_library(quorix_microcode_setting STATIC ${QUORIX_FRONTEND_DIR}/microcode_setting.cpp)
target_include_directories(quorix_microcode_setting PUBLIC ${QUORIX_FRONTEND_DIR}/include)
target_link_libraries(quorix_microcode_setting PUBLIC zentro_interpreter)
quorix_warnings(quorix_microcode_setting)

# Everything of the front end except main() and the ROM digest, so tests link the parts.
set(QUORIX_FRONTEND_SOURCES
  startup.cpp platform.cpp error_dialog.cpp error_window.cpp fault_report.cpp display_loss.cpp termination.cpp platform_audio.cpp
  runtime_input.cpp runtime_settings.cpp
  game_registration.cpp graphics_enhancements.cpp standin_support.cpp frame_damage.cpp
  presentation_identity.cpp presentation_capture.cpp presentation_trace.cpp widescreen_culling.cpp launch_packs.cpp
  boot_trace.cpp)
foreach(optional binding_capture.cpp controls_studio.cpp runtime_ui.cpp ui_pages.cpp file_dialog.cpp overlay.cpp)
  if(EXISTS ${QUORIX_FRONTEND_DIR}/${optional})
    list(APPEND QUORIX_FRONTEND_SOURCES ${optional})
  endif()
endforeach()
list(TRANSFORM QUORIX_FRONTEND_SOURCES PREPEND ${QUORIX_FRONTEND_DIR}/)
add_library(quorix_frontend STATIC ${QUORIX_FRONTEND_SOURCES})
target_include_directories(quorix_frontend PUBLIC ${QUORIX_FRONTEND_DIR}/include PRIVATE ${QUORIX_FRONTEND_DIR})
# The game's records and functions the presentation layer and the boot read, by their names.
target_link_libraries(quorix_frontend PRIVATE quorix_game_generated_headers quorix_atomic_file)
# The renderer's declarations of what it asks the presentation layer (header only).
target_include_directories(quorix_frontend PRIVATE ${PROJECT_SOURCE_DIR}/zentro/include)
# The in-game overlay is drawn by the renderer's overlay host.
target_link_libraries(quorix_frontend PUBLIC zentro)
target_link_libraries(quorix_frontend PUBLIC quorix_microcode_setting quorix_present_trace)
target_link_libraries(quorix_frontend PUBLIC quorix_log quorix_imgui_backends mivora tessaline
  PkgConfig::QUORIX_SDL2 PkgConfig::QUORIX_GTK3 PkgConfig::QUORIX_IMGUI PkgConfig::QUORIX_XLIB Threads::Threads)
# The mod library, and the mod runtime (camera-mod wiring, camera hooks and the Mods page),
# which links the front end back for the input layer it drives.
target_link_libraries(quorix_frontend PUBLIC quorix_mod_library quorix_mods_runtime)
target_sources(quorix_frontend PRIVATE ${QUORIX_FRONTEND_DIR}/mods_bridge.cpp)
# The renderer context builds the renderer on the launcher's window.
target_sources(quorix_frontend PRIVATE ${QUORIX_FRONTEND_DIR}/renderer_context.cpp)
target_link_libraries(quorix_frontend PUBLIC zentro)
quorix_warnings(quorix_frontend)
quorix_precompile(quorix_frontend <imgui.h> <SDL2/SDL.h> <algorithm> <functional> <map> <memory> <string> <string_view> <vector>)

# The digest the program registers.
add_library(quorix_rom_digest STATIC ${QUORIX_FRONTEND_DIR}/rom_digest.cpp)
target_include_directories(quorix_rom_digest PRIVATE ${QUORIX_FRONTEND_DIR}/include)
target_link_libraries(quorix_rom_digest PRIVATE mivora)
if(QUORIX_ROM_DIGEST)
  target_compile_definitions(quorix_rom_digest PRIVATE QUORIX_ROM_DIGEST=${QUORIX_ROM_DIGEST})
endif()

# The program users run links every function it names: a missing one fails its build.
quorix_link_with_standins(TARGET quorix-m COMPLETE SOURCES ${QUORIX_FRONTEND_DIR}/main.cpp
  LIBS quorix_frontend quorix_rom_digest $<TARGET_NAME_IF_EXISTS:quorix_game> $<TARGET_NAME_IF_EXISTS:quorix_rsp>)

if(QUORIX_BUILD_TESTS)
  add_subdirectory(${QUORIX_FRONTEND_DIR}/tests ${CMAKE_CURRENT_BINARY_DIR}/frontend-tests)
endif()
if(QUORIX_BUILD_BENCHMARKS AND EXISTS ${QUORIX_FRONTEND_DIR}/bench/CMakeLists.txt)
  add_subdirectory(${QUORIX_FRONTEND_DIR}/bench ${CMAKE_CURRENT_BINARY_DIR}/frontend-bench)
endif()
