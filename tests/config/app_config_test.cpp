#include <gtest/gtest.h>

#include "config/context.hpp"

namespace {

shell::Context built() {
    return config::build_context(config::embedded_assets());
}

TEST(AppConfig, IdentityAndPackage) {
    auto context = built();
    EXPECT_EQ(context.product_name, "Tavrel Zil");
    EXPECT_EQ(context.version, "2.1.0");
    EXPECT_EQ(context.identifier, "com.sodrin.zil");
    EXPECT_EQ(context.package.executable_name, "TavrelZil");
    EXPECT_EQ(context.package.authors, "Sodrin Yazılım");
    EXPECT_EQ(context.package.version.major, 2U);
    EXPECT_EQ(context.package.version.minor, 1U);
    EXPECT_EQ(context.package.version.patch, 0U);
}

TEST(AppConfig, OneUndecoratedTransparentMainWindow) {
    auto context = built();
    ASSERT_EQ(context.windows.size(), 1U);
    const auto& window = context.windows.front();
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "Tavrel Zil");
    EXPECT_EQ(window.width, 1280);
    EXPECT_EQ(window.height, 800);
    EXPECT_EQ(window.min_width, 1024);
    EXPECT_EQ(window.min_height, 768);
    EXPECT_FALSE(window.decorations);
    EXPECT_TRUE(window.transparent);
    EXPECT_TRUE(window.resizable);
    EXPECT_TRUE(window.visible);
    EXPECT_FALSE(window.center);
    EXPECT_TRUE(window.shadow);
    EXPECT_FALSE(window.maximized);
    EXPECT_FALSE(window.fullscreen);
    EXPECT_TRUE(window.autoplay_without_gesture);
}

TEST(AppConfig, PolicyDirectivesInOrder) {
    EXPECT_EQ(built().content_security_policy,
              "default-src 'self'; "
              "img-src 'self' asset: asset://localhost data:; "
              "media-src 'self' asset: asset://localhost data: file: blob:; "
              "script-src 'self' 'unsafe-inline' 'unsafe-eval'; "
              "style-src 'self' 'unsafe-inline'; "
              "connect-src 'self' asset: asset://localhost;");
}

TEST(AppConfig, ServedPolicyCarriesEveryScriptHash) {
    auto context = built();
    auto hashes = context.assets.csp_hashes("/index.html");
    ASSERT_FALSE(hashes.empty());
    auto policy = shell::policy_with_hashes(context.content_security_policy, hashes);
    auto script_src = policy.substr(policy.find("script-src"));
    script_src = script_src.substr(0, script_src.find(';'));
    for (const auto& hash : hashes) {
        EXPECT_NE(script_src.find(hash), std::string::npos) << hash;
    }
}

TEST(AppConfig, LocalFileScopeAndIcons) {
    auto context = built();
    EXPECT_TRUE(context.asset_protocol.enabled);
    EXPECT_EQ(context.asset_protocol.allow, (std::vector<std::string>{"**", "$APPDATA/**"}));
    EXPECT_TRUE(context.asset_protocol.deny.empty());
    EXPECT_EQ(
        context.bundle_icons,
        (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                  "icons/icon.icns", "icons/icon.ico"}));
    EXPECT_EQ(context.default_window_icon.width, 128U);
    EXPECT_EQ(context.default_window_icon.height, 128U);
    EXPECT_EQ(context.default_window_icon.rgba.size(), 128U * 128U * 4U);
}

}  // namespace
