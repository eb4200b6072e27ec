// Native dialogs for the page: choosing files or folders to open, a file
// name to save to, and message boxes that inform or ask. Every dialog is
// shown without a nested main loop; the call is answered when the user
// closes it, so bells keep ringing while a dialog is open.

#include <gtk/gtk.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../gtk/shell_window.hpp"
#include "shell/app.hpp"
#include "shell/arguments.hpp"
#include "shell/plugins.hpp"

namespace shell {

namespace dialog_detail {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

// File-name patterns for a list of extensions ("mp3" -> "*.[mM][pP]3"). The
// toolkit's patterns are case-sensitive, and sound files from other systems
// often carry upper-case extensions ("BELL.MP3"), so each letter matches in
// both cases. "*" (or an empty list) stands for every file; the pattern
// characters "*", "?" and "[" in an extension match only themselves.
std::vector<std::string> extension_patterns(const std::vector<std::string>& extensions);

std::vector<std::string> extension_patterns(const std::vector<std::string>& extensions) {
    std::vector<std::string> patterns;
    for (std::string extension : extensions) {
        while (!extension.empty() && extension.front() == '.') {
            extension.erase(extension.begin());
        }
        if (extension.empty()) {
            continue;
        }
        if (extension == "*") {
            patterns.emplace_back("*");
            continue;
        }
        std::string pattern = "*.";
        for (char c : extension) {
            const auto byte = static_cast<unsigned char>(c);
            if (std::isalpha(byte) != 0 && byte < 0x80) {
                pattern += '[';
                pattern += static_cast<char>(std::tolower(byte));
                pattern += static_cast<char>(std::toupper(byte));
                pattern += ']';
            } else if (c == '*' || c == '?' || c == '[') {
                pattern += '[';
                pattern += c;
                pattern += ']';
            } else {
                pattern += c;
            }
        }
        patterns.push_back(std::move(pattern));
    }
    if (patterns.empty()) {
        patterns.emplace_back("*");
    }
    return patterns;
}

}  // namespace dialog_detail

namespace {

using dialog_detail::FileFilter;

Result<std::vector<FileFilter>> parse_filters(const Arguments& options) {
    std::vector<FileFilter> filters;
    const Json* given = TRY(options.optional_list("filters"));
    if (given == nullptr) {
        return filters;
    }
    for (const auto& entry : *given) {
        if (!entry.is_object() || !entry.value("name", Json()).is_string() ||
            !entry.value("extensions", Json()).is_array()) {
            return options.wrong_type("filters", entry, "a filter {name, extensions}");
        }
        FileFilter filter{entry["name"].get<std::string>(), {}};
        for (const auto& extension : entry["extensions"]) {
            if (!extension.is_string()) {
                return options.wrong_type("filters", extension, "an extension string");
            }
            filter.extensions.push_back(extension.get<std::string>());
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

// The "options" object of a file dialog; left out, every option keeps its
// default.
Result<Json> dialog_options(const PluginCall& call) {
    const Arguments args(call.command, call.args);
    if (args.find("options") == nullptr) {
        return Json::object();
    }
    return *TRY(args.object("options"));
}

// Dialogs stay above the window that asked for them, or the main window.
GtkWindow* parent_window(AppHandle& app, const PluginCall& call) {
    for (const char* label : {call.caller.window_label.c_str(), "main"}) {
        if (auto* window = dynamic_cast<gtk::ShellWindow*>(app.window(label))) {
            return window->gtk_window();
        }
    }
    return nullptr;
}

std::string take_filename(gchar* name) {
    std::string text = name != nullptr ? name : "";
    g_free(name);
    return text;
}

// The dialog's answer is owed until the user closes it.
struct Chooser {
    GtkFileChooserNative* dialog = nullptr;
    bool multiple = false;
    Responder responder;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Chooser> chooser(static_cast<Chooser*>(data));
    Json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (chooser->multiple) {
            answer = Json::array();
            GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
            for (GSList* item = names; item != nullptr; item = item->next) {
                answer.push_back(take_filename(static_cast<gchar*>(item->data)));
            }
            g_slist_free(names);
        } else {
            answer = take_filename(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
        }
    }
    g_object_unref(dialog);
    chooser->responder.answer_from([&]() -> Result<Json> { return std::move(answer); });
}

void show_chooser(AppHandle& app, const PluginCall& call, const Responder& responder, bool save) {
    auto given = dialog_options(call);
    if (!given) {
        responder.reject(given.error());
        return;
    }
    const Arguments options(call.command, *given);
    auto filters = parse_filters(options);
    if (!filters) {
        responder.reject(filters.error());
        return;
    }
    const bool directory = !save && options.flag_or("directory", false);
    const bool multiple = !save && options.flag_or("multiple", false);
    const std::string title = options.text_or("title", {});
    const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;

    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(),
                                    parent_window(app, call), action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple ? TRUE : FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    }
    if (!directory) {
        for (const auto& filter : *filters) {
            GtkFileFilter* native = gtk_file_filter_new();
            gtk_file_filter_set_name(native, filter.name.c_str());
            for (const auto& pattern : dialog_detail::extension_patterns(filter.extensions)) {
                gtk_file_filter_add_pattern(native, pattern.c_str());
            }
            gtk_file_chooser_add_filter(chooser, native);
        }
    }

    // A default path names a folder to start in, or a file: its folder, and
    // for saving its name.
    const std::filesystem::path default_path(options.text_or("defaultPath", {}));
    std::error_code error;
    if (!default_path.empty()) {
        if (std::filesystem::is_directory(default_path, error)) {
            gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
        } else {
            if (default_path.has_parent_path() &&
                std::filesystem::is_directory(default_path.parent_path(), error)) {
                gtk_file_chooser_set_current_folder(chooser, default_path.parent_path().c_str());
            }
            if (save) {
                gtk_file_chooser_set_current_name(chooser, default_path.filename().c_str());
            } else if (std::filesystem::exists(default_path, error)) {
                gtk_file_chooser_set_filename(chooser, default_path.c_str());
            }
        }
    }

    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    auto* pending = new Chooser{dialog, multiple, responder};
    g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

enum class Question { none, yes_no, ok_cancel };

struct MessageBox {
    Question question = Question::none;
    Responder responder;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<MessageBox> box(static_cast<MessageBox*>(data));
    gtk_widget_destroy(GTK_WIDGET(dialog));
    box->responder.answer_from([&]() -> Result<Json> {
        if (box->question == Question::none) {
            return Json(nullptr);
        }
        return Json(response == GTK_RESPONSE_ACCEPT);
    });
}

void show_message(AppHandle& app, const PluginCall& call, const Responder& responder,
                  Question question) {
    const Arguments args(call.command, call.args);
    const std::string message = args.text_or("message", {});
    const std::string title = args.text_or("title", {});
    const std::string kind = args.text_or("kind", {});
    const GtkMessageType type = kind == "warning"                            ? GTK_MESSAGE_WARNING
                                : kind == "error"                            ? GTK_MESSAGE_ERROR
                                : question != Question::none && kind.empty() ? GTK_MESSAGE_QUESTION
                                                                             : GTK_MESSAGE_INFO;
    std::string ok = args.text_or("okLabel", {});
    std::string cancel = args.text_or("cancelLabel", {});
    if (ok.empty()) {
        ok = question == Question::yes_no ? "Yes" : "Ok";
    }
    if (cancel.empty()) {
        cancel = question == Question::yes_no ? "No" : "Cancel";
    }

    GtkWidget* dialog = gtk_message_dialog_new(
        parent_window(app, call),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
        GTK_BUTTONS_NONE, "%s", message.c_str());
    if (!title.empty()) {
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    }
    if (question != Question::none) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), cancel.c_str(), GTK_RESPONSE_CANCEL);
    }
    gtk_dialog_add_button(GTK_DIALOG(dialog), ok.c_str(), GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    auto* pending = new MessageBox{question, responder};
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), pending);
    gtk_widget_show_all(dialog);
}

class DialogPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view key() const override { return "dialog"; }

    void invoke(AppHandle& app, const PluginCall& call, const Responder& responder) override {
        // Without a display there is nothing to show a dialog on; the page
        // gets an error instead of a call that never ends.
        if (gdk_display_get_default() == nullptr) {
            responder.reject("no display to show a dialog on");
            return;
        }
        m_commands.run(app, call, responder);
    }

private:
    static PluginCommand chooser(bool save) {
        return [save](AppHandle& app, const PluginCall& call, const Responder& responder) {
            show_chooser(app, call, responder, save);
        };
    }

    static PluginCommand message_box(Question question) {
        return [question](AppHandle& app, const PluginCall& call, const Responder& responder) {
            show_message(app, call, responder, question);
        };
    }

    const CommandTable m_commands{"dialog",
                                  {
                                      {"open", chooser(false)},
                                      {"save", chooser(true)},
                                      {"message", message_box(Question::none)},
                                      {"ask", message_box(Question::yes_no)},
                                      {"confirm", message_box(Question::ok_cancel)},
                                  }};
};

}  // namespace

std::shared_ptr<Plugin> dialog_plugin() {
    return std::make_shared<DialogPlugin>();
}

}  // namespace shell
