#include "config/window_icon.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

struct Pixel {
    int r, g, b, a;
};

Pixel pixel_at(unsigned x, unsigned y) {
    const auto rgba = config::default_window_icon_rgba();
    const std::size_t offset = (std::size_t{y} * config::default_window_icon_size + x) * 4;
    return {rgba[offset], rgba[offset + 1], rgba[offset + 2], rgba[offset + 3]};
}

TEST(ConfigWindowIcon, HoldsOneRgbaImageOf128By128) {
    EXPECT_EQ(config::default_window_icon_rgba().size(), 65'536U);
}

TEST(ConfigWindowIcon, CornersOutsideTheRoundedSquareAreTransparent) {
    const unsigned last = config::default_window_icon_size - 1;
    for (const auto [x, y] :
         std::array<std::array<unsigned, 2>, 4>{{{0, 0}, {last, 0}, {0, last}, {last, last}}}) {
        EXPECT_EQ(pixel_at(x, y).a, 0) << "corner " << x << "," << y;
    }
}

TEST(ConfigWindowIcon, TileIsOpaquePurpleAtTheMiddleOfEachEdge) {
    // The bell never reaches the tile's edges, so these show the gradient.
    const unsigned mid = config::default_window_icon_size / 2;
    const unsigned inset = 3;
    const unsigned far = config::default_window_icon_size - 1 - inset;
    for (const auto [x, y] : std::array<std::array<unsigned, 2>, 4>{
             {{mid, inset}, {mid, far}, {inset, mid}, {far, mid}}}) {
        const Pixel p = pixel_at(x, y);
        EXPECT_EQ(p.a, 255) << "edge " << x << "," << y;
        // Purple: strong blue, clear red, little green.
        EXPECT_GT(p.b, p.g + 80) << "edge " << x << "," << y;
        EXPECT_GT(p.r, p.g + 20) << "edge " << x << "," << y;
    }
}

TEST(ConfigWindowIcon, BellInTheMiddleIsOpaqueBlack) {
    for (const auto [x, y] :
         std::array<std::array<unsigned, 2>, 4>{{{64, 48}, {64, 64}, {50, 80}, {78, 80}}}) {
        const Pixel p = pixel_at(x, y);
        EXPECT_EQ(p.a, 255) << "bell " << x << "," << y;
        EXPECT_LT(p.r + p.g + p.b, 40) << "bell " << x << "," << y;
    }
}

TEST(ConfigWindowIcon, MatchesTheCommittedRawIconFile) {
    // The compiled bytes and icons/window-icon.rgba come from one drawing;
    // a regenerated file without a regenerated initialiser shows up here.
    std::ifstream file(TZ_SOURCE_DIR "/icons/window-icon.rgba", std::ios::binary);
    ASSERT_TRUE(file) << "icons/window-icon.rgba is missing";
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    const auto compiled = config::default_window_icon_rgba();
    EXPECT_TRUE(std::ranges::equal(bytes, compiled));
}

}  // namespace
