/*
 * Assembles the application's context record from fixed values, the capability table, the icon
 * bytes and the asset set handed in by the caller. The policy text and the window settings come
 * from two local helpers, which build_context calls while it fills the record. Nothing is kept
 * between calls, so each call yields a new, equal record for equal assets. Several values must
 * agree with other places, such as the window label with the grants and the icon's size with its
 * bytes.
 */
#include "config/context.hpp"
#include "config/window_icon.hpp"

namespace config {
namespace {

// The local-file scheme's origin as the web view sees it.
constexpr const char* local_file_sources = "asset: asset://localhost";

std::string content_security_policy() {
    const std::string images = std::string("'self' ") + local_file_sources + " data:";
    // Media also admits file: and blob: because the web view plays media
    // only from blob:, data:, file: and http(s): sources: the player hands
    // local sounds over as file: addresses, read from disk as they play, and
    // the small built-in sounds as data: URLs. connect-src lets the page
    // fetch those sounds.
    return "default-src 'self'; img-src " + images + "; media-src " + images +
           " file: blob:; script-src 'self' 'unsafe-inline' 'unsafe-eval'; style-src 'self' "
           "'unsafe-inline'; connect-src 'self' " +
           local_file_sources + ";";
}

shell::WindowConfig main_window() {
    shell::WindowConfig window;
    // The grants in the capability table name the window "main", so a new label here needs the
    // same change there.
    window.label = "main";
    window.url = "index.html";
    window.title = "Tavrel Zil";
    window.width = 1280;
    window.height = 800;
    window.min_width = 1024;
    window.min_height = 768;
    window.center = false;
    // Without decorations the system draws no title bar, so moving, minimising and closing fall to
    // the page, for which the capability table grants the matching window commands.
    window.decorations = false;
    window.transparent = true;
    window.shadow = true;
    window.resizable = true;
    window.maximizable = true;
    window.minimizable = true;
    window.closable = true;
    window.visible = true;
    window.focus = true;
    window.maximized = false;
    window.fullscreen = false;
    window.autoplay_without_gesture = true;
    return window;
}

}  // namespace

shell::Context build_context(shell::AssetSet assets) {
    shell::Context context;
    context.product_name = "Tavrel Zil";
    context.version = "2.1.0";
    context.identifier = "com.sodrin.zil";
    // Repeats the name and version given above, the version as numbers instead of text, so both
    // forms have to change together.
    context.package = shell::PackageInfo{
        .product_name = "Tavrel Zil",
        .version = {2, 1, 0},
        .authors = "Sodrin Yazılım",
        .executable_name = "TavrelZil",
        .description = "Okul zili",
    };
    context.windows = {main_window()};
    context.content_security_policy = content_security_policy();
    context.asset_protocol = {.enabled = true, .allow = {"**", "$APPDATA/**"}, .deny = {}};
    context.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                            "icons/icon.icns", "icons/icon.ico"};
    // Width and height must match the bytes: 128 * 128 * 4 is 65,536. The check beside the icon
    // data compares against default_window_icon_size, not against these two literals.
    context.default_window_icon = {128, 128, default_window_icon_rgba()};
    context.assets = assets;
    context.capabilities = capability_table();
    context.messages = shell::ShellMessages{
        .no_single_instance = "Oturum veri yolu yok, tek örnek koruması kapalı",
        .tray_classic_only =
            "Oturum veri yolu yok, bildirim alanı simgesi yalnız sistem tepsisinde gösterilebilir",
        .tray_without_bus = "Oturum veri yolu yok, bildirim alanı simgesi gösterilemiyor",
        .tray_not_shown = "Bildirim alanı simgesi gösterilemiyor",
        .tray_nowhere =
            "Ne bildirim alanı ne sistem tepsisi çalışıyor, bildirim alanı simgesi gösterilemiyor",
        .tray_not_registered = "Bildirim alanı simgesi kaydedilemedi",
        .task_failed = "görev başarısız",
        .handler_failed = "işleyici başarısız",
        .page_hung = "Sayfa yanıt vermiyor, işlemi yeniden başlatılıyor",
        .page_reloaded = "Sayfanın işlemi sona erdi, sayfa yeniden yükleniyor",
        .page_reload_later = "sn sonra",
    };
    context.dev_url = "http://localhost:1420";
    context.frontend_dist = "../dist";
    return context;
}

}  // namespace config
