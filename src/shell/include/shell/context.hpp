#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "shell/assets.hpp"
#include "shell/capability.hpp"

namespace shell {

struct SemVer {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
};

struct PackageInfo {
    std::string product_name;
    SemVer version;
    std::string authors;
    std::string executable_name;
    std::string description;
};

// Window settings by the shell's setting names; unlisted ones keep defaults.
// The shell has no settings for what it never varies: the web view's
// profile always stays on disk, there are no zoom keys, and a file dropped
// on the window never replaces the page (only the shell's own origin may be
// navigated to).
struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html";
    std::string title;
    int width = 800;
    int height = 600;
    int min_width = 0;
    int min_height = 0;
    bool center = false;
    bool decorations = true;
    bool transparent = false;
    bool shadow = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool visible = true;
    bool focus = true;
    bool fullscreen = false;
    bool maximized = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    // Media may start playing without a user gesture.
    bool autoplay_without_gesture = true;
};

struct RgbaImage {
    unsigned width = 0;
    unsigned height = 0;
    std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, rows from the top
};

// The local-file scheme: on or off, and the path patterns it serves.
struct AssetProtocolScope {
    bool enabled = false;
    std::vector<std::string> allow;  // "**", "$APPDATA/**"
    std::vector<std::string> deny;
};

// The lines the shell writes to standard error when a desktop service it
// uses is missing or one of its own threads fails, in the program's own
// words. Where the system gives a reason, the shell writes it after ": ".
struct ShellMessages {
    // There is no session bus: a second start opens a second program.
    std::string no_single_instance = "No session bus, single-instance protection is off";
    // There is no session bus: the icon can show only in a classic system
    // tray, or not at all.
    std::string tray_classic_only =
        "No session bus, the notification-area icon can show only in the system tray";
    std::string tray_without_bus = "No session bus, the notification-area icon cannot show";
    // The icon could not be put on the bus.
    std::string tray_not_shown = "The notification-area icon cannot show";
    // The desktop runs neither a notification area nor a classic system
    // tray: the program goes on without its icon.
    std::string tray_nowhere =
        "Neither a notification area nor a system tray runs, the notification-area icon cannot "
        "show";
    // The desktop's notification area refused the icon; the icon's bus name
    // follows in parentheses.
    std::string tray_not_registered = "The notification-area icon could not be registered";
    // A task of a bridge's worker thread failed; the worker's name goes
    // before it in brackets.
    std::string task_failed = "task failed";
    // Code of the program called by the toolkit, the web view or the bus
    // threw; where it ran goes before it in brackets, and the loop goes on.
    std::string handler_failed = "handler failed";
    // The page's script thread stopped answering, and its process is ended
    // so that a new one loads the page again.
    std::string page_hung = "The page stopped answering, its process is restarted";
    // The page's process ended (a crash, or the restart above) and the page
    // is loaded again; the reason follows, and then the pause before the
    // load, in whole seconds followed by this.
    std::string page_reloaded = "The page's process ended, the page is loaded again";
    std::string page_reload_later = "s later";
};

// The application context record, built once and owned by the shell.
struct Context {
    std::string product_name;
    std::string version;  // "2.1.0"
    std::string identifier;
    PackageInfo package;
    std::vector<WindowConfig> windows;
    std::string content_security_policy;  // without the script hashes
    AssetProtocolScope asset_protocol;
    std::vector<std::string> bundle_icons;
    RgbaImage default_window_icon;
    AssetSet assets;
    CapabilitySet capabilities;
    ShellMessages messages;
    std::string dev_url;        // build-time only
    std::string frontend_dist;  // build-time only
};

// The policy as served with a document: script-src completed with the hashes.
std::string policy_with_hashes(const std::string& policy, const std::vector<std::string>& hashes);

}  // namespace shell
