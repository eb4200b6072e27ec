/*
 * Shows GTK file and message dialogs and turns the user's response into the JSON answer owed to
 * the page. Each show function builds a dialog, allocates a small record holding a copy of the
 * responder, connects the response handler, shows the dialog and returns at once. The handler
 * later takes ownership of that record, answers through it and releases the dialog. File names
 * pass through chosen_answer on their way out, and filter extensions through extension_patterns on
 * their way in.
 */
#include "dialogs.hpp"

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/guarded.hpp"

namespace shell::gtk {

std::vector<std::string> extension_patterns(const std::vector<std::string>& extensions) {
    std::vector<std::string> patterns;
    // Taken by value because the leading dots are stripped in place: ".tar.gz" becomes "tar.gz"
    // and ends as "*.[tT][aA][rR].[gG][zZ]". An entry of dots alone becomes empty and is skipped.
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
        for (const char c : extension) {
            // The character functions take an unsigned char value; a negative char would be
            // undefined behaviour. Bytes from 0x80 up are copied unchanged below, since bracketing
            // single bytes of a multi-byte UTF-8 character would break it apart.
            const auto byte = static_cast<unsigned char>(c);
            if (std::isalpha(byte) != 0 && byte < 0x80) {
                pattern += '[';
                pattern += static_cast<char>(std::tolower(byte));
                pattern += static_cast<char>(std::toupper(byte));
                pattern += ']';
            } else if (c == '*' || c == '?' || c == '[') {
                // Inside brackets a wildcard is an ordinary character, so the extension "a*" gives
                // "*.[aA][*]" and matches only names that really end in ".a*" or ".A*".
                pattern += '[';
                pattern += c;
                pattern += ']';
            } else {
                pattern += c;
            }
        }
        patterns.push_back(std::move(pattern));
    }
    // Also reached when the list held nothing but dots or empty strings, so a filter never ends up
    // without a pattern, which would match no file.
    if (patterns.empty()) {
        patterns.emplace_back("*");
    }
    return patterns;
}

Result<Json> chosen_answer(const std::vector<std::string>& names, bool multiple) {
    // All names are checked before any answer is built, so one unusable name among several yields
    // an error that lists every bad one and no partial list.
    std::vector<std::string> unusable;
    for (const std::string& name : names) {
        if (g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr) == FALSE) {
            // The display name is valid UTF-8 whatever the bytes of the file name are, so it can
            // go into the error text. It is newly allocated, and g_autofree releases it at the end
            // of each pass.
            g_autofree char* shown = g_filename_display_name(name.c_str());
            unusable.emplace_back(shown);
        }
    }
    if (!unusable.empty()) {
        std::string listed;
        for (const std::string& name : unusable) {
            listed += (listed.empty() ? "\"" : ", \"") + name + "\"";
        }
        return fail("cannot use " + listed +
                    (unusable.size() == 1 ? ": its file name is not valid UTF-8"
                                          : ": their file names are not valid UTF-8"));
    }
    // No name gives an empty string here, while with multiple set it gives an empty array, so the
    // page gets the same type whether or not something was chosen.
    if (!multiple) {
        return names.empty() ? Json("") : Json(names.front());
    }
    Json answer = Json::array();
    for (const std::string& name : names) {
        answer.push_back(name);
    }
    return answer;
}

namespace {

// Without a display there is nothing to show a dialog on; the page gets an
// error instead of a call that never ends.
bool refused_without_display(const Responder& responder) {
    if (gdk_display_get_default() != nullptr) {
        return false;
    }
    responder.reject("no display to show a dialog on");
    return true;
}

// Takes ownership of a string allocated by GLib and frees it once copied; null becomes an empty
// string.
std::string take_filename(gchar* name) {
    std::string text = name != nullptr ? name : "";
    g_free(name);
    return text;
}

// The dialog's answer is owed until the user closes it.
struct Chooser {
    bool multiple = false;
    Responder responder;
};

Result<Json> chosen(GtkFileChooser* dialog, bool multiple) {
    std::vector<std::string> names;
    if (!multiple) {
        names.push_back(take_filename(gtk_file_chooser_get_filename(dialog)));
    } else {
        GSList* files = gtk_file_chooser_get_filenames(dialog);
        for (GSList* item = files; item != nullptr; item = item->next) {
            names.push_back(take_filename(static_cast<gchar*>(item->data)));
        }
        // Frees only the list's links; take_filename has already freed each string.
        g_slist_free(files);
    }
    return chosen_answer(names, multiple);
}

// Runs when the user answers or closes the dialog. The unique_ptr takes over the record that
// show_file_dialog allocated, so the handler must run only once per dialog. Any response but
// accept answers null, which the page can tell apart from a chosen path.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Chooser> chooser(static_cast<Chooser*>(data));
    chooser->responder.answer_from([&]() -> Result<Json> {
        if (response != GTK_RESPONSE_ACCEPT) {
            return Json(nullptr);
        }
        return chosen(GTK_FILE_CHOOSER(dialog), chooser->multiple);
    });
    // Drops the reference that came from creating the native dialog. It has to follow the answer,
    // which still reads the chosen names from the dialog.
    g_object_unref(dialog);
}

GtkFileChooserAction chooser_action(FileDialogKind kind) {
    switch (kind) {
        case FileDialogKind::save:
            return GTK_FILE_CHOOSER_ACTION_SAVE;
        case FileDialogKind::open_folder:
            return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
        case FileDialogKind::open_file:
            break;
    }
    return GTK_FILE_CHOOSER_ACTION_OPEN;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const auto& filter : filters) {
        // A new filter has a floating reference, which the chooser takes over when the filter is
        // added, so nothing is released here.
        GtkFileFilter* native = gtk_file_filter_new();
        gtk_file_filter_set_name(native, filter.name.c_str());
        for (const auto& pattern : extension_patterns(filter.extensions)) {
            gtk_file_filter_add_pattern(native, pattern.c_str());
        }
        gtk_file_chooser_add_filter(chooser, native);
    }
}

// A default path names a folder to start in, or a file: its folder, and for
// saving its name.
void start_at(GtkFileChooser* chooser, const std::filesystem::path& path, bool save) {
    if (path.empty()) {
        return;
    }
    // The error_code overloads report an unreadable path as false instead of throwing, so a bad
    // default path only leaves the dialog at its usual starting place.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
        return;
    }
    if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path(), error)) {
        gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    }
    // Saving to "/music/new.mp3" opens "/music", if it exists, and suggests "new.mp3", which need
    // not exist yet. Opening preselects a file only if it is there.
    if (save) {
        gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    } else if (std::filesystem::exists(path, error)) {
        gtk_file_chooser_set_filename(chooser, path.c_str());
    }
}

GtkMessageType message_type(MessageKind kind) {
    switch (kind) {
        case MessageKind::warning:
            return GTK_MESSAGE_WARNING;
        case MessageKind::error:
            return GTK_MESSAGE_ERROR;
        case MessageKind::question:
            return GTK_MESSAGE_QUESTION;
        case MessageKind::info:
            break;
    }
    return GTK_MESSAGE_INFO;
}

struct MessageBox {
    bool asks = false;
    Responder responder;
};

// Takes over the record from show_message_dialog. A plain message answers null; a question answers
// true for the OK button and false for cancel or for closing the window, which arrives as another
// response code.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<MessageBox> box(static_cast<MessageBox*>(data));
    gtk_widget_destroy(GTK_WIDGET(dialog));
    box->responder.answer_from([&]() -> Result<Json> {
        if (!box->asks) {
            return Json(nullptr);
        }
        return Json(response == GTK_RESPONSE_ACCEPT);
    });
}

}  // namespace

void show_file_dialog(GtkWindow* parent, const FileDialog& dialog, const Responder& responder) {
    if (refused_without_display(responder)) {
        return;
    }
    const bool save = dialog.kind == FileDialogKind::save;
    // GTK does not allow selecting several files in save mode, so the flag is dropped there. The
    // same value goes into the record, which keeps the shape of the answer in step with what the
    // dialog permits.
    const bool multiple = !save && dialog.multiple;
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(dialog.title.empty() ? nullptr : dialog.title.c_str(), parent,
                                    chooser_action(dialog.kind), nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, multiple ? TRUE : FALSE);
    // The names are read back as file system paths, which a remote location may not have.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    }
    if (dialog.kind != FileDialogKind::open_folder) {
        add_filters(chooser, dialog.filters);
    }
    start_at(chooser, dialog.default_path, save);

    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    auto* pending = new Chooser{multiple, responder};
    g_signal_connect(native, "response",
                     G_CALLBACK((platform::guarded_callback<"file dialog", on_chooser_response>)),
                     pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void show_message_dialog(GtkWindow* parent, const MessageDialog& dialog,
                         const Responder& responder) {
    if (refused_without_display(responder)) {
        return;
    }
    // The message is passed as an argument to "%s" because the function takes a printf format; a
    // percent sign in the text would otherwise be read as a conversion. No stock buttons are used,
    // since the labels come from the request.
    GtkWidget* box = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        message_type(dialog.kind), GTK_BUTTONS_NONE, "%s", dialog.message.c_str());
    if (!dialog.title.empty()) {
        gtk_window_set_title(GTK_WINDOW(box), dialog.title.c_str());
    }
    if (dialog.asks) {
        gtk_dialog_add_button(GTK_DIALOG(box), dialog.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
    }
    gtk_dialog_add_button(GTK_DIALOG(box), dialog.ok_label.c_str(), GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_ACCEPT);
    auto* pending = new MessageBox{dialog.asks, responder};
    g_signal_connect(
        box, "response",
        G_CALLBACK((platform::guarded_callback<"message dialog", on_message_response>)), pending);
    gtk_widget_show_all(box);
}

}  // namespace shell::gtk
