// Native dialogs for the page: choosing files or folders to open, a file
// name to save to, and message boxes that inform or ask. The plugin reads
// the page's options; the window that sent the call (or the main window)
// shows the dialog and answers the call when the user closes it.

#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/arguments.hpp"
#include "shell/plugins.hpp"

namespace shell {

namespace {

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

Result<FileDialog> read_file_dialog(const PluginCall& call, bool save) {
    const Json given = TRY(dialog_options(call));
    const Arguments options(call.command, given);
    FileDialog dialog;
    dialog.filters = TRY(parse_filters(options));
    if (save) {
        dialog.kind = FileDialogKind::save;
    } else if (options.flag_or("directory", false)) {
        dialog.kind = FileDialogKind::open_folder;
    } else {
        dialog.kind = FileDialogKind::open_file;
    }
    dialog.multiple = !save && options.flag_or("multiple", false);
    dialog.title = options.text_or("title", {});
    dialog.default_path = options.text_or("defaultPath", {});
    return dialog;
}

enum class Question { none, yes_no, ok_cancel };

MessageDialog read_message_dialog(const PluginCall& call, Question question) {
    const Arguments args(call.command, call.args);
    const std::string kind = args.text_or("kind", {});
    MessageDialog dialog;
    dialog.message = args.text_or("message", {});
    dialog.title = args.text_or("title", {});
    if (kind == "warning") {
        dialog.kind = MessageKind::warning;
    } else if (kind == "error") {
        dialog.kind = MessageKind::error;
    } else if (question != Question::none && kind.empty()) {
        dialog.kind = MessageKind::question;
    } else {
        dialog.kind = MessageKind::info;
    }
    dialog.asks = question != Question::none;
    // A label left out or empty keeps the button's usual text.
    const auto label = [&args](const char* key, const char* usual) {
        const std::string text = args.text_or(key, {});
        return text.empty() ? std::string(usual) : text;
    };
    const bool yes_no = question == Question::yes_no;
    dialog.ok_label = label("okLabel", yes_no ? "Yes" : "Ok");
    dialog.cancel_label = label("cancelLabel", yes_no ? "No" : "Cancel");
    return dialog;
}

// Dialogs stay above the window that asked for them, or the main window.
Result<Window*> parent_window(AppHandle& app, const PluginCall& call) {
    for (const std::string& label : {call.caller.window_label, std::string("main")}) {
        if (Window* window = app.window(label)) {
            return window;
        }
    }
    return fail("window not found: " + call.caller.window_label);
}

PluginCommand file_dialog(bool save) {
    return [save](AppHandle& app, const PluginCall& call, const Responder& responder) {
        auto dialog = read_file_dialog(call, save);
        auto parent = parent_window(app, call);
        if (!dialog || !parent) {
            responder.reject(!dialog ? dialog.error() : parent.error());
            return;
        }
        (*parent)->show_file_dialog(*dialog, responder);
    };
}

PluginCommand message_dialog(Question question) {
    return [question](AppHandle& app, const PluginCall& call, const Responder& responder) {
        auto parent = parent_window(app, call);
        if (!parent) {
            responder.reject(parent.error());
            return;
        }
        (*parent)->show_message_dialog(read_message_dialog(call, question), responder);
    };
}

class DialogPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view key() const override { return "dialog"; }

    void invoke(AppHandle& app, const PluginCall& call, const Responder& responder) override {
        m_commands.run(app, call, responder);
    }

private:
    const CommandTable m_commands{"dialog",
                                  {
                                      {"open", file_dialog(false)},
                                      {"save", file_dialog(true)},
                                      {"message", message_dialog(Question::none)},
                                      {"ask", message_dialog(Question::yes_no)},
                                      {"confirm", message_dialog(Question::ok_cancel)},
                                  }};
};

}  // namespace

std::shared_ptr<Plugin> dialog_plugin() {
    return std::make_shared<DialogPlugin>();
}

}  // namespace shell
