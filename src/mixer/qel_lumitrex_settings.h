// Whether the partner projection correction is switched on: read by the
// render output on every frame and by the keystone stage when it is built.
#pragma once

namespace qel_lumitrex_settings {
constexpr const char* path = "/windows/lumitrex/";
constexpr const char* active_key = "open_on_start";
constexpr bool active_default = false;
// The effect the render output applies while it is on: the pack the
// correction wizard writes.
constexpr const char* effect_name = "hw_Lumitrex";
}
