#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace config {

// Width and height of the default window icon in pixels.
inline constexpr unsigned default_window_icon_size = 128;

// The default window icon that the window and the tray icon show: 128 × 128
// pixels as raw RGBA, 8 bits per channel, not premultiplied, rows from the
// top (65,536 bytes). The bytes live in the executable for its whole run.
std::span<const std::uint8_t> default_window_icon_rgba();

}  // namespace config
