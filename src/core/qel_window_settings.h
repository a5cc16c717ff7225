// The settings of the main and output windows and of what the program does
// when it starts, declared once with the defaults their run-time readers
// use. Each is read where it takes effect, every time.
#pragma once

namespace qel_main_window_settings {
constexpr const char* path = "/windows/main/";
// True: open at posX, posY with sizeX by sizeY; false: at the last place.
constexpr const char* specify_key = "rememberorspecify";
constexpr bool specify_default = true;
// The window is put back to the specified place whenever it is moved.
constexpr const char* lock_key = "lock_window";
constexpr bool lock_default = false;
constexpr const char* pos_x_key = "posX";
constexpr const char* pos_y_key = "posY";
constexpr int pos_default = 100;
constexpr int pos_min = 0;
constexpr int pos_max = 10000;
constexpr const char* size_x_key = "sizeX";
constexpr const char* size_y_key = "sizeY";
constexpr int size_x_default = 1024;
constexpr int size_y_default = 650;
constexpr int size_min = 10;
constexpr int size_max = 10000;
}

namespace qel_output_window_settings {
constexpr const char* path = "/windows/out/";
constexpr const char* show_key = "showoutwin";
constexpr bool show_default = true;
// Takes effect when the window is made, at start-up.
constexpr const char* remove_decoration_key = "removedecoration";
constexpr bool remove_decoration_default = false;
constexpr const char* size_x_key = "sizeX";
constexpr const char* size_y_key = "sizeY";
constexpr int size_x_default = 320;
constexpr int size_y_default = 240;
constexpr int size_min = 0;
constexpr int size_max = 4096;
constexpr const char* pos_x_key = "posX";
constexpr const char* pos_y_key = "posY";
constexpr int pos_default = 50;
constexpr int pos_min = -10000;
constexpr int pos_max = 10000;
// Render at rendersizeX by rendersizeY instead of the window's size.
constexpr const char* different_render_size_key = "use_different_rendersize";
constexpr bool different_render_size_default = false;
constexpr const char* render_size_x_key = "rendersizeX";
constexpr const char* render_size_y_key = "rendersizeY";
constexpr int render_size_x_default = 320;
constexpr int render_size_y_default = 240;
constexpr int render_size_min = 1;
constexpr int render_size_max = 10000;
// A tiny cursor instead of none over the output window.
constexpr const char* cursor_key = "showoutwincursor";
constexpr bool cursor_default = true;
}

namespace qel_startup_settings {
constexpr const char* path = "/windows/misc/";
constexpr const char* splash_key = "showsplash";
constexpr bool splash_default = true;
constexpr const char* kiosk_key = "kiosk_mode";
constexpr bool kiosk_default = false;
// The showfile opened at start-up; empty: none.
constexpr const char* showfile_key = "defaultshowfile";
// Run once at start-up as simulated input events.
constexpr const char* start_command_key = "default_start_io_command";
// The address of the widget the mouse wheel changes, and its step per notch
// in thousandths.
constexpr const char* wheel_target_key = "defaulttarget";
constexpr const char* wheel_target_default = "---";
constexpr const char* wheel_sensitivity_key = "fadersensivity";
constexpr int wheel_sensitivity_default = 50;
constexpr int wheel_sensitivity_min = 1;
constexpr int wheel_sensitivity_max = 1000;

// The set loaded at start-up: 0 none, 1 the one saved at the last
// shutdown (which then saves it), 2 the file "defaultsetpath".
constexpr const char* set_path = "/windows/defaultset/";
constexpr const char* set_type_key = "type";
constexpr int set_type_default = 1;
constexpr int set_type_last = 1;
constexpr int set_type_specific = 2;
constexpr const char* set_file_key = "defaultsetpath";
}

namespace qel_startup_settings {
// The clip a drop from the deleter onto the editor makes.
constexpr const char* default_clip_key = "defaultclip";
constexpr const char* default_clip_default = "footage/WalkingMan_Outline_Loop_.avi";
}
