# Debian packages the front end builds on: SDL2, GTK 3, Dear ImGui 1.86, Xlib and stb_image.
pkg_check_modules(QUORIX_SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(QUORIX_GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(QUORIX_IMGUI REQUIRED IMPORTED_TARGET imgui)
# Xlib for the error window (a dialog of the program's window) and the display's loss; its XCB
# connection for the thread that reads the window's close once the main thread has stopped.
pkg_check_modules(QUORIX_XLIB REQUIRED IMPORTED_TARGET x11 x11-xcb xcb)
find_package(Vulkan REQUIRED)
# Dear ImGui's back ends and the compatibility layer over them (quorix_imgui_backends) are built
# with the renderer's overlay host (zentro/CMakeLists.txt).
