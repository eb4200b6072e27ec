#include "config/window_icon.hpp"

namespace config {
namespace {

// The picture is drawn by tools/media/make-images.py, which writes both
// icons/window-icon.rgba and this initialiser; keeping the bytes in the
// source tree means the build needs no image tools and no file at run time.
// A C array, so that the compiler counts the bytes for the check below; a
// std::array of the expected size would fill a short list with zeros.
// NOLINTNEXTLINE(modernize-avoid-c-arrays)
constexpr std::uint8_t window_icon_rgba[] = {
#include "window_icon_data.inc"
};

static_assert(sizeof(window_icon_rgba) ==
                  std::size_t{default_window_icon_size} * default_window_icon_size * 4,
              "the default window icon must be 128 x 128 RGBA");

}  // namespace

std::span<const std::uint8_t> default_window_icon_rgba() {
    return window_icon_rgba;
}

}  // namespace config
