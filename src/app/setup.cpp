#include "app/setup.hpp"

#include <array>
#include <filesystem>
#include <string>
#include <utility>

#include "app/tray.hpp"
#include "commands/audio_control.hpp"
#include "platform/audio_endpoint.hpp"
#include "platform/console.hpp"
#include "platform/power.hpp"
#include "scheduler/schedule.hpp"
#include "scheduler/scheduler.hpp"

namespace app {
namespace {

// The file name of the bell database inside the application-data folder.
constexpr const char* k_database_file = "vadariruzu.vu";

// The length of the UTF-8 sequence that `lead` starts, or 0 for a byte that
// cannot start one.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if ((lead >> 5) == 0x6) {
        return 2;
    }
    if ((lead >> 4) == 0xE) {
        return 3;
    }
    if ((lead >> 3) == 0x1E) {
        return 4;
    }
    return 0;
}

// The path as text; byte sequences that are not valid UTF-8 become U+FFFD
// so the text can be logged safely.
std::string path_text(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = sequence_length(lead);
        bool valid = length != 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        }
        if (valid && length > 1) {
            // Overlong forms, surrogates and values above U+10FFFF are not text.
            unsigned code = lead & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k) {
                code = (code << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
            }
            static constexpr auto k_smallest =
                std::to_array<unsigned>({0, 0, 0x80, 0x800, 0x10000});
            valid =
                code >= k_smallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        }
        if (valid) {
            text.append(bytes, i, length);
            i += length;
        } else {
            text.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return text;
}

}  // namespace

shell::Result<void> setup_app(shell::AppHandle& app) {
    // 1. Keep the PC awake while the program runs; a refusal is not noticed.
    platform::system_power().keep_system_awake();
    platform::log_line("[Power] Sistem uyku modu engellendi.");

    // 2. The application-data folder; without it there is no database.
    auto data_dir = app.app_data_dir();
    if (!data_dir) {
        return shell::fail("AppData dizini bulunamadı: " + data_dir.error());
    }

    // 3. The database path. The scheduler opens the very bytes of the path,
    // as the page's SQL bridge does; a folder name that is not UTF-8 would
    // otherwise lead it to another, empty file. Only the log line is text.
    std::string db_path = (*data_dir / k_database_file).string();
    platform::log_line("[App] Veritabanı yolu: " + path_text(db_path));

    // 4. The output stays muted except around bells and previews.
    if (auto muted = commands::set_system_mute(platform::system_audio_endpoints(), true); muted) {
        platform::log_line("[App] Sistem başlangıçta mute edildi.");
    } else {
        platform::log_error("[App] Sistem mute hatası: " + muted.error());
    }

    // 5.-7. Create the scheduler, register a copy for "refresh_schedule" and
    // start it with the other copy.
    const scheduler::Scheduler scheduler = scheduler::create_scheduler(std::move(db_path));
    (void)app.state().manage<scheduler::Scheduler>("Scheduler", scheduler);
    if (auto started = scheduler::start_scheduler(app, scheduler); !started) {
        return shell::fail(started.error());
    }

    // 8.-11. The menu items "Aç" and "Kapat", the menu and the tray icon.
    return add_tray(app);
}

}  // namespace app
