# Debian packages the front end builds on: SDL2, GTK 3, Dear ImGui 1.86 with its back ends
# compiled from the sources Debian ships, and stb_image.
pkg_check_modules(QUORIX_SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(QUORIX_GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(QUORIX_IMGUI REQUIRED IMPORTED_TARGET imgui)
find_package(Vulkan REQUIRED)
