# Debian packages the front end builds on: SDL2, GTK 3, Dear ImGui 1.86 with its back ends
# compiled from the sources Debian ships, and stb_image.
pkg_check_modules(QUORIX_SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(QUORIX_GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(QUORIX_IMGUI REQUIRED IMPORTED_TARGET imgui)
find_package(Vulkan REQUIRED)

# Dear ImGui's SDL2, SDL_Renderer and Vulkan back ends, compiled from the copies Debian ships
# (decompressed into the build folder when they come gzipped).
set(QUORIX_IMGUI_BACKEND_SOURCE_DIR /usr/share/doc/libimgui-dev/examples/backends)
set(QUORIX_IMGUI_BACKEND_DIR ${CMAKE_BINARY_DIR}/imgui-backends)
file(MAKE_DIRECTORY ${QUORIX_IMGUI_BACKEND_DIR})
set(QUORIX_IMGUI_BACKEND_SOURCES)
foreach(name imgui_impl_sdl imgui_impl_sdlrenderer imgui_impl_vulkan)
  set(out ${QUORIX_IMGUI_BACKEND_DIR}/${name}.cpp)
  if(EXISTS ${QUORIX_IMGUI_BACKEND_SOURCE_DIR}/${name}.cpp)
    configure_file(${QUORIX_IMGUI_BACKEND_SOURCE_DIR}/${name}.cpp ${out} COPYONLY)
  elseif(EXISTS ${QUORIX_IMGUI_BACKEND_SOURCE_DIR}/${name}.cpp.gz)
    execute_process(COMMAND gzip -dc ${QUORIX_IMGUI_BACKEND_SOURCE_DIR}/${name}.cpp.gz
                    OUTPUT_FILE ${out} RESULT_VARIABLE gz_result)
    if(NOT gz_result EQUAL 0)
      message(FATAL_ERROR "Could not decompress ${name}.cpp.gz")
    endif()
  else()
    message(FATAL_ERROR "Dear ImGui back end ${name}.cpp not found under ${QUORIX_IMGUI_BACKEND_SOURCE_DIR}")
  endif()
  list(APPEND QUORIX_IMGUI_BACKEND_SOURCES ${out})
endforeach()
# With them, the small layer that keeps 1.86's differences from 1.90.4 in one header; the
# renderer's overlay host uses it as well as the front end.
add_library(quorix_imgui_backends STATIC ${QUORIX_IMGUI_BACKEND_SOURCES}
  ${PROJECT_SOURCE_DIR}/zentro/src/overlay/imgui_compat.cpp)
target_include_directories(quorix_imgui_backends SYSTEM PUBLIC /usr/include/imgui/backends)
target_include_directories(quorix_imgui_backends PUBLIC ${PROJECT_SOURCE_DIR}/zentro/include)
# The Vulkan back end loads its entry points through ImGui_ImplVulkan_LoadFunctions.
target_compile_definitions(quorix_imgui_backends PUBLIC IMGUI_IMPL_VULKAN_NO_PROTOTYPES)
target_link_libraries(quorix_imgui_backends PUBLIC PkgConfig::QUORIX_IMGUI PkgConfig::QUORIX_SDL2 Vulkan::Headers)
