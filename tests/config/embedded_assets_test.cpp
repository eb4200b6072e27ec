#include <gio/gio.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "config/context.hpp"
#include "shell/assets.hpp"

namespace {

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The "'sha256-...'" source of these bytes, as the policy names a script.
std::string hash_source(const std::vector<std::uint8_t>& bytes) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, bytes.data(), static_cast<gssize>(bytes.size()));
    std::array<guint8, 32> digest{};
    gsize length = digest.size();
    g_checksum_get_digest(checksum, digest.data(), &length);
    g_checksum_free(checksum);
    gchar* base64 = g_base64_encode(digest.data(), length);
    std::string source = "'sha256-" + std::string(base64) + "'";
    g_free(base64);
    return source;
}

TEST(EmbeddedAssets, ServesTheIndexDocumentOfTheWebBuild) {
    const shell::AssetSet set = config::embedded_assets();
    auto served = shell::serve_asset(set, "/");
    ASSERT_TRUE(served) << served.error();
    EXPECT_EQ(served->key, "/index.html");
    EXPECT_EQ(served->content_type, "text/html");
    const std::string document(served->body.begin(), served->body.end());
    EXPECT_NE(document.find("id=\"app\""), std::string::npos);

    auto route = shell::serve_asset(set, "/settings/hours");
    ASSERT_TRUE(route) << route.error();
    EXPECT_EQ(route->body, served->body);
    // The index document has no inline script, so it carries only the
    // hashes of the script modules.
    const std::vector<std::string> modules(set.script_hashes.begin(), set.script_hashes.end());
    EXPECT_EQ(set.csp_hashes("/index.html"), modules);
}

TEST(EmbeddedAssets, EveryKeyIsAnAbsolutePathThatDecompresses) {
    const shell::AssetSet set = config::embedded_assets();
    ASSERT_FALSE(set.assets.empty());
    std::set<std::string_view> keys;
    for (const shell::Asset& asset : set.assets) {
        SCOPED_TRACE(asset.key);
        EXPECT_TRUE(asset.key.starts_with('/'));
        EXPECT_TRUE(keys.insert(asset.key).second) << "duplicate key";
        EXPECT_TRUE(shell::brotli_decompress(asset.compressed));
    }
}

// Each script module's hash must be of the bytes the page receives, or the
// policy would refuse to run it.
TEST(EmbeddedAssets, EveryScriptHashMatchesItsServedModule) {
    const shell::AssetSet set = config::embedded_assets();
    std::multiset<std::string> served_hashes;
    for (const shell::Asset& asset : set.assets) {
        if (asset.key.ends_with(".js") || asset.key.ends_with(".mjs")) {
            auto served = shell::serve_asset(set, asset.key);
            ASSERT_TRUE(served) << served.error();
            ASSERT_EQ(served->key, asset.key);
            served_hashes.insert(hash_source(served->body));
        }
    }
    ASSERT_FALSE(served_hashes.empty());
    const std::multiset<std::string> listed(set.script_hashes.begin(), set.script_hashes.end());
    EXPECT_EQ(listed, served_hashes);
}

TEST(EmbeddedAssets, BuiltInSoundIsServedByteForByte) {
    const std::filesystem::path source =
        std::filesystem::path(TZ_SOURCE_DIR) / "public/sounds/breeze.mp3";
    ASSERT_TRUE(std::filesystem::exists(source)) << source << " is missing from the source tree";
    const shell::AssetSet set = config::embedded_assets();
    auto served = shell::serve_asset(set, "/sounds/breeze.mp3");
    ASSERT_TRUE(served) << served.error();
    EXPECT_EQ(served->key, "/sounds/breeze.mp3");
    EXPECT_EQ(served->content_type, "audio/mpeg");
    EXPECT_EQ(served->body, read_file(source));
}

}  // namespace
