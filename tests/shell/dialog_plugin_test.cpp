// The file dialog's filters, which are built without a display; showing the
// dialogs is covered end to end.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../../src/shell/gtk/dialogs.hpp"
#include "fake_app.hpp"
#include "recording_window.hpp"
#include "shell/command.hpp"
#include "shell/plugins.hpp"

namespace {

using shell::gtk::extension_patterns;

// The main window as the dialog commands see it, showing the toolkit's own
// dialogs; they have no parent here, as no toolkit window exists.
class DialogWindow final : public tz_test::RecordingWindow {
public:
    DialogWindow() : RecordingWindow("main") {}

    // Passes the responder on instead of answering, so the answer comes from the dialog code and
    // may arrive after this call has returned.
    void show_file_dialog(const shell::FileDialog& dialog,
                          const shell::Responder& responder) override {
        shell::gtk::show_file_dialog(nullptr, dialog, responder);
    }
    void show_message_dialog(const shell::MessageDialog& dialog,
                             const shell::Responder& responder) override {
        shell::gtk::show_message_dialog(nullptr, dialog, responder);
    }
};

// A window that keeps the dialog it was asked to show and answers at once.
class RequestWindow final : public tz_test::RecordingWindow {
public:
    RequestWindow() : RecordingWindow("main") {}

    // Keeps the request before it answers, so a test that has seen the answer can already read the
    // request.
    void show_file_dialog(const shell::FileDialog& dialog,
                          const shell::Responder& responder) override {
        // A copy is kept because the parameter only refers to the caller's object.
        file = dialog;
        responder.resolve(nullptr);
    }
    void show_message_dialog(const shell::MessageDialog& dialog,
                             const shell::Responder& responder) override {
        message = dialog;
        responder.resolve(nullptr);
    }

    // Both stay empty until a dialog is asked for, which is how a test can tell that a refused
    // call never got as far as the window. A new request replaces the one before.
    std::optional<shell::FileDialog> file;
    std::optional<shell::MessageDialog> message;
};

// The toolkit matches the patterns with its own glob matcher, which knows
// bracket classes (GLib's simpler matcher does not), so names are checked
// against a real file filter.
bool accepts(const std::vector<std::string>& patterns, const char* name) {
    // A new filter starts with a floating reference. Sinking it makes this function the owner, so
    // that the unref at the end releases the filter.
    GtkFileFilter* filter = gtk_file_filter_new();
    g_object_ref_sink(filter);
    for (const auto& pattern : patterns) {
        gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    GtkFileFilterInfo info{};
    // The flags tell GTK which fields are filled in. A pattern is matched against the display
    // name, so neither a path nor a MIME type is needed.
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    // One matching pattern is enough for the filter to accept the name.
    const bool accepted = gtk_file_filter_filter(filter, &info) != FALSE;
    g_object_unref(filter);
    return accepted;
}

// A letter becomes a class of its two cases and a digit stays as it is: mp3 turns into `[mM][pP]3`
// behind the `*.`.
TEST(DialogFilters, AudioExtensionsMatchInEveryLetterCase) {
    const auto patterns = extension_patterns({"mp3", "wav", "ogg"});
    EXPECT_EQ(patterns,
              (std::vector<std::string>{"*.[mM][pP]3", "*.[wW][aA][vV]", "*.[oO][gG][gG]"}));
}

// ".wav" is given with its dot, which must not be doubled, or teneffüs.wav would be missed. The
// refused names each lack one thing: "mp3" has no dot, "song.mp3.part" does not end in the
// extension, and "x.mp4" differs in the digit.
TEST(DialogFilters, TheToolkitFilterAcceptsTheNamesItShould) {
    const auto patterns = extension_patterns({"mp3", ".wav", "ogg"});
    struct Case {
        const char* name;
        bool accepted;
    };
    // Each element names Case because a range-for over a braced list needs one type that can be
    // deduced from its elements.
    for (const Case& each :
         {Case{"zil.mp3", true}, Case{"ZIL.MP3", true}, Case{"Marş.Mp3", true},
          Case{"teneffüs.wav", true}, Case{"a.OGG", true}, Case{"notes.txt", false},
          Case{"mp3", false}, Case{"song.mp3.part", false}, Case{"x.mp4", false}}) {
        EXPECT_EQ(accepts(patterns, each.name), each.accepted) << each.name;
    }
}

// With no usable extension left, the result is the single pattern `*` and not an empty list. An
// extension that is only a dot counts as none.
TEST(DialogFilters, StarAndEmptyListsStandForEveryFile) {
    EXPECT_EQ(extension_patterns({"*"}), std::vector<std::string>{"*"});
    EXPECT_EQ(extension_patterns({}), std::vector<std::string>{"*"});
    EXPECT_EQ(extension_patterns({"", "."}), std::vector<std::string>{"*"});
    // Pattern characters in an extension match only themselves.
    const auto odd = extension_patterns({"a?b", "tar.gz"});
    // A bare `?` would match any one character; inside brackets it is a plain question mark. That
    // is why x.a?b passes and x.axb does not.
    EXPECT_EQ(odd[0], "*.[aA][?][bB]");
    EXPECT_TRUE(accepts(odd, "x.a?b"));
    EXPECT_FALSE(accepts(odd, "x.axb"));
    // Only a leading dot is dropped. The one inside tar.gz stays in the pattern.
    EXPECT_EQ(odd[1], "*.[tT][aA][rR].[gG][zZ]");
}

TEST(DialogCommands, WithoutADisplayTheCallFailsInsteadOfWaiting) {
    // Asks GDK for an open display instead of reading the environment, because what counts is
    // whether this process has already opened one. If a DialogOnDisplay test ran earlier in the
    // same process, its gtk_init_check has done so and this test is skipped.
    if (gdk_display_get_default() != nullptr) {
        GTEST_SKIP() << "a display is open; the dialog would be shown";
    }
    tz_test::FakeApp app;
    DialogWindow window;
    app.set_window(&window);
    auto plugin = shell::dialog_plugin();
    ASSERT_NE(plugin, nullptr);
    std::optional<shell::Result<shell::Json>> answer;
    const shell::Responder responder(
        [&answer](shell::Result<shell::Json> result) { answer = std::move(result); });
    plugin->invoke(
        app, {"open", {{"options", {{"multiple", true}}}}, {"main", "app://localhost", true}, {}},
        responder);
    // Nothing turns the main loop here, so an answer that waited for the loop would never come. It
    // has to be there as soon as invoke returns.
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, shell::fail("no display to show a dialog on"));
}

// Sends one command to a newly made dialog plugin and returns its answer. It does not turn the
// main loop, so it suits windows that answer within the call, as RequestWindow does; otherwise the
// result is the error "no answer".
shell::Result<shell::Json> call_dialog(tz_test::FakeApp& app, const std::string& command,
                                       shell::Json args) {
    std::optional<shell::Result<shell::Json>> answer;
    shell::dialog_plugin()->invoke(
        app, {command, std::move(args), {"main", "app://localhost", true}, {}},
        shell::Responder([&answer](shell::Result<shell::Json> r) { answer = std::move(r); }));
    return answer ? *answer : shell::fail("no answer");
}

TEST(DialogCommands, FileDialogOptionsReachTheWindowAsTheRequest) {
    tz_test::FakeApp app;
    RequestWindow window;
    app.set_window(&window);
    // Used below inside braces of its own, which make it a list of one filter.
    const shell::Json audio = {{"name", "Audio"}, {"extensions", {"mp3", "wav"}}};

    // The ASSERT only tells that the call succeeded, since RequestWindow answers null to any
    // request. What the options turned into is checked on the request it kept.
    ASSERT_TRUE(call_dialog(app, "open",
                            {{"options",
                              {{"multiple", true},
                               {"filters", {audio}},
                               {"title", "Ses seç"},
                               {"defaultPath", "/srv/zil"}}}}));
    ASSERT_TRUE(window.file.has_value());
    EXPECT_EQ(window.file->kind, shell::FileDialogKind::open_file);
    EXPECT_TRUE(window.file->multiple);
    EXPECT_EQ(window.file->title, "Ses seç");
    EXPECT_EQ(window.file->default_path, "/srv/zil");
    ASSERT_EQ(window.file->filters.size(), 1U);
    EXPECT_EQ(window.file->filters[0].name, "Audio");
    EXPECT_EQ(window.file->filters[0].extensions, (std::vector<std::string>{"mp3", "wav"}));

    // The `directory` option changes the kind of dialog while the command stays `open`. The window
    // still held the earlier request, so the new kind also shows that it was replaced.
    ASSERT_TRUE(call_dialog(app, "open", {{"options", {{"directory", true}}}}));
    EXPECT_EQ(window.file->kind, shell::FileDialogKind::open_folder);
    // Saving chooses one name.
    ASSERT_TRUE(call_dialog(app, "save", {{"options", {{"multiple", true}}}}));
    // The kind follows from the command here, and `multiple` comes out false although the options
    // ask for it.
    EXPECT_EQ(window.file->kind, shell::FileDialogKind::save);
    EXPECT_FALSE(window.file->multiple);
    // `options` may be left out altogether; the request then carries no filters.
    ASSERT_TRUE(call_dialog(app, "open", shell::Json::object()));
    EXPECT_TRUE(window.file->filters.empty());
}

TEST(DialogCommands, MistypedOptionsAreRefusedBeforeADialogShows) {
    tz_test::FakeApp app;
    RequestWindow window;
    app.set_window(&window);
    struct Case {
        shell::Json args;
        std::string error;
    };
    // The cases go one level deeper each time: the options, the list of filters, the shape of one
    // filter, and one extension in it. The error names `filters` for anything wrong inside a
    // filter as well. The third case has the right type, a map, and is refused because it lacks
    // `extensions`.
    const std::vector<Case> cases = {
        {{{"options", "Audio"}},
         "invalid args `options` for command `open`: invalid type: string \"Audio\", expected a "
         "map"},
        {{{"options", {{"filters", "mp3"}}}},
         "invalid args `filters` for command `open`: invalid type: string \"mp3\", expected a "
         "sequence"},
        {{{"options", {{"filters", {{{"name", "Audio"}}}}}}},
         "invalid args `filters` for command `open`: invalid type: map, expected a filter {name, "
         "extensions}"},
        {{{"options", {{"filters", {{{"name", "Audio"}, {"extensions", {"mp3", 3}}}}}}}},
         "invalid args `filters` for command `open`: invalid type: integer `3`, expected an "
         "extension string"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call_dialog(app, "open", c.args), shell::fail(c.error)) << c.args.dump();
    }
    // One window serves all the cases, so a single look at the end is enough: a request from any
    // of them would still be stored.
    EXPECT_FALSE(window.file.has_value());
}

TEST(DialogCommands, MessageBoxesGetTheirKindAndButtonLabels) {
    tz_test::FakeApp app;
    RequestWindow window;
    app.set_window(&window);
    struct Case {
        const char* command;
        shell::Json args;
        shell::MessageKind kind;
        bool asks;
        const char* ok;
        const char* cancel;
    };
    // Kind and labels fall back by command: `message` to info, `ask` to a question with Yes and
    // No, `confirm` to a question with Ok and Cancel. A given `kind` replaces the first but leaves
    // `asks` alone. Unlike the file options, a mistyped label is no error: okLabel 5 gives "Ok".
    // Rows without a `message` are accepted too.
    const std::vector<Case> cases = {
        {"message", {{"message", "Kaydedildi"}}, shell::MessageKind::info, false, "Ok", "Cancel"},
        {"message", {{"kind", "error"}}, shell::MessageKind::error, false, "Ok", "Cancel"},
        {"ask", {{"message", "Sil?"}}, shell::MessageKind::question, true, "Yes", "No"},
        {"ask",
         {{"kind", "warning"}, {"okLabel", "Evet"}, {"cancelLabel", ""}},
         shell::MessageKind::warning,
         true,
         "Evet",
         "No"},
        {"confirm", {{"kind", "info"}}, shell::MessageKind::info, true, "Ok", "Cancel"},
        {"confirm", {{"okLabel", 5}}, shell::MessageKind::question, true, "Ok", "Cancel"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that a call which never reached the window cannot be judged by
        // the request of the case before.
        window.message.reset();
        ASSERT_TRUE(call_dialog(app, c.command, c.args)) << c.command << " " << c.args.dump();
        ASSERT_TRUE(window.message.has_value());
        EXPECT_EQ(window.message->kind, c.kind) << c.command << " " << c.args.dump();
        EXPECT_EQ(window.message->asks, c.asks) << c.command;
        EXPECT_EQ(window.message->ok_label, c.ok) << c.command << " " << c.args.dump();
        EXPECT_EQ(window.message->cancel_label, c.cancel) << c.command << " " << c.args.dump();
    }
    EXPECT_EQ(call_dialog(app, "message", {{"message", "x"}})->is_null(), true);
    EXPECT_EQ(window.message->message, "x");
}

}  // namespace

namespace {

// The dialogs on a real display (the test command runs the native tests
// under Xvfb). The test plays the user: it finds the dialog among the
// toolkit's windows and answers it.
class DialogOnDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        // DISPLAY is looked at first, so GTK is tried only when the environment names a display.
        // gtk_init_check reports a failure, where gtk_init would end the program.
        if (std::getenv("DISPLAY") == nullptr || (gtk_init_check(nullptr, nullptr) == 0)) {
            // Returns from SetUp with m_plugin still null. The test body is then not run, but
            // TearDown is, so TearDown must not rely on the plugin.
            GTEST_SKIP() << "no display";
        }
        m_plugin = shell::dialog_plugin();
        m_app.set_window(&m_window);
    }

    // Works off what is still queued, such as the closing of the last dialog, so that it does not
    // run into the next test. It stops as soon as nothing is pending, and after 100 turns even if
    // events keep coming. The fixture's members still exist at this point, so a late callback
    // finds its target.
    void TearDown() override {
        for (int i = 0; i < 100 && (g_main_context_iteration(nullptr, FALSE) != 0); ++i) {
        }
    }

    // Starts a command and returns while its dialog may still be open. The answer reaches m_answer
    // later, when a test turns the loop through answer() or one of the other waiting helpers.
    void invoke(const std::string& command, shell::Json args) {
        // Without this, answer() would find the previous command's answer and return it at once.
        m_answer.reset();
        const shell::Responder responder(
            [this](shell::Result<shell::Json> result) { m_answer = std::move(result); });
        m_plugin->invoke(m_app, {command, std::move(args), {"main", "app://localhost", true}, {}},
                         responder);
    }

    // Turns the main loop by hand, as no gtk_main runs here: GTK handles its events and the test
    // gets control back between turns. It gives up after ten seconds. The result is a fresh check
    // of the condition, so true means that it holds now and not merely that the wait has ended.
    template <class Predicate>
    static bool turn_loop_until(Predicate done) {
        // The steady clock does not jump when the system time is set, so the limit stays at ten
        // seconds.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < end) {
            // Does not block, so the time limit is looked at between turns. The pause of 5 ms
            // comes only when there was nothing to do: queued events are handled without delay and
            // an idle wait does not use up a core.
            if (!g_main_context_iteration(nullptr, FALSE)) {
                g_usleep(5'000);
            }
        }
        return done();
    }

    // Waits for a visible top-level window of the wanted kind and returns it, or null when the
    // time is up. Visibility is checked because GTK also lists windows that are not shown. If
    // several match, the last one in the list is taken. The caller gets no reference of its own.
    template <class Kind>
    static GtkWidget* shown_dialog(Kind is_kind) {
        GtkWidget* found = nullptr;
        turn_loop_until([&] {
            GList* windows = gtk_window_list_toplevels();
            for (GList* item = windows; item != nullptr; item = item->next) {
                if (is_kind(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
                    found = GTK_WIDGET(item->data);
                }
            }
            // Frees the list only; the windows in it still belong to GTK.
            g_list_free(windows);
            return found != nullptr;
        });
        return found;
    }

    // To be called once the dialog has been responded to, as it turns the loop until the callback
    // has filled m_answer. When the time runs out, the result is the error "no answer", so the
    // comparison fails instead of the test hanging.
    shell::Result<shell::Json> answer() {
        turn_loop_until([this] { return m_answer.has_value(); });
        return m_answer ? *m_answer : shell::fail("no answer");
    }

    // Declared before m_app, which is given its address in SetUp. Members are destroyed in reverse
    // order, so the window outlives the app.
    DialogWindow m_window;
    tz_test::FakeApp m_app;
    std::shared_ptr<shell::Plugin> m_plugin;
    // Empty as long as the current command has not answered. The callback made in invoke() writes
    // to it through `this`.
    std::optional<shell::Result<shell::Json>> m_answer;
};

// Finds the button by its response and not by its place, so a check also pins which label belongs
// to which response. A missing button gives an empty text.
std::string button_label(GtkWidget* dialog, int response) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
    return button != nullptr ? gtk_button_get_label(GTK_BUTTON(button)) : "";
}

TEST_F(DialogOnDisplay, QuestionsAnswerWhichButtonWasPressed) {
    const auto is_message = [](gpointer widget) { return GTK_IS_MESSAGE_DIALOG(widget); };
    // Closing the window arrives as GTK_RESPONSE_DELETE_EVENT and has to count as a no: a question
    // is answered with false then, not with null or an error.
    for (const auto& [response, expected] :
         {std::pair{GTK_RESPONSE_ACCEPT, true}, std::pair{GTK_RESPONSE_CANCEL, false},
          std::pair{GTK_RESPONSE_DELETE_EVENT, false}}) {
        invoke("ask", {{"message", "Zil çalsın mı?"},
                       {"title", "Soru"},
                       {"okLabel", "Evet"},
                       {"cancelLabel", "Hayır"}});
        GtkWidget* dialog = shown_dialog(is_message);
        ASSERT_NE(dialog, nullptr);
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Soru");
        EXPECT_EQ(button_label(dialog, GTK_RESPONSE_ACCEPT), "Evet");
        EXPECT_EQ(button_label(dialog, GTK_RESPONSE_CANCEL), "Hayır");
        EXPECT_FALSE(m_answer.has_value()) << "the call waits for the user";
        // Emits the dialog's response signal just as a pressed button would, so the test needs no
        // mouse or keyboard events. The check for an open call has to stand before this line.
        gtk_dialog_response(GTK_DIALOG(dialog), response);
        auto result = answer();
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, expected);
    }

    invoke("confirm", {{"message", "Devam?"}});
    GtkWidget* confirm = shown_dialog(is_message);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(button_label(confirm, GTK_RESPONSE_ACCEPT), "Ok");
    EXPECT_EQ(button_label(confirm, GTK_RESPONSE_CANCEL), "Cancel");
    gtk_dialog_response(GTK_DIALOG(confirm), GTK_RESPONSE_ACCEPT);
    EXPECT_EQ(answer().value(), true);

    invoke("message", {{"message", "Kaydedildi"}, {"kind", "info"}});
    GtkWidget* message = shown_dialog(is_message);
    ASSERT_NE(message, nullptr);
    // The request for a plain message still carries a "Cancel" label, but it does not ask
    // anything, so the dialog must not have that button.
    EXPECT_EQ(gtk_dialog_get_widget_for_response(GTK_DIALOG(message), GTK_RESPONSE_CANCEL),
              nullptr);
    gtk_dialog_response(GTK_DIALOG(message), GTK_RESPONSE_ACCEPT);
    EXPECT_TRUE(answer().value().is_null());
}

TEST_F(DialogOnDisplay, OpenOffersTheAudioFilterAndAnswersTheChosenFiles) {
    const tz_test::TempDir folder;
    // The name in capitals puts the patterns for both letter cases through the real chooser. Each
    // stream is a temporary that closes at the end of its statement, so the files are complete
    // before the dialog opens.
    for (const char* name : {"zil.mp3", "TENEFFUS.WAV", "notes.txt"}) {
        std::ofstream(folder.path() / name) << "x";
    }
    const shell::Json audio = {{"name", "Audio"}, {"extensions", {"mp3", "wav", "ogg"}}};
    const auto is_chooser = [](gpointer widget) { return GTK_IS_FILE_CHOOSER_DIALOG(widget); };

    // Several files: a list. Selecting everything the dialog lists picks the
    // two sounds and leaves the text file out, which the filter hides.
    invoke("open",
           {{"options",
             {{"multiple", true}, {"filters", {audio}}, {"defaultPath", folder.path().string()}}}});
    GtkWidget* dialog = shown_dialog(is_chooser);
    ASSERT_NE(dialog, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
    // The list is new and has to be freed, while the filters in it still belong to the chooser.
    // That is why only the list is released below.
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    ASSERT_EQ(g_slist_length(filters), 1U);
    EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "Audio");
    g_slist_free(filters);
    const auto first = folder.path() / "TENEFFUS.WAV";
    const auto second = folder.path() / "zil.mp3";
    // Selecting before the folder's list exists only complains; give it a
    // moment to load first.
    const auto loaded = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    // A pause that keeps the loop turning. A plain sleep would hold up the loading too, because
    // GTK fills the list from the main loop.
    turn_loop_until([&] { return std::chrono::steady_clock::now() > loaded; });
    guint selected = 0;
    // Selects again on each turn, since files may be added to the list one after the other and a
    // selection covers only those already there. It ends with two files selected or when the time
    // is up.
    turn_loop_until([&] {
        gtk_file_chooser_select_all(chooser);
        GSList* chosen = gtk_file_chooser_get_filenames(chooser);
        selected = g_slist_length(chosen);
        // The names are allocated copies, so each one is freed along with the list.
        g_slist_free_full(chosen, g_free);
        return selected >= 2;
    });
    // Let a wrongly listed third file show up too.
    for (int i = 0; i < 20; ++i) {
        g_main_context_iteration(nullptr, FALSE);
    }
    // The selection is made anew after the extra turns: a text file that had been listed by then
    // would be part of the answer and break the comparison.
    gtk_file_chooser_select_all(chooser);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    auto several = answer();
    ASSERT_TRUE(several) << several.error();
    ASSERT_TRUE(several->is_array()) << several->dump();
    std::vector<std::string> paths = several->get<std::vector<std::string>>();
    // The order in which the chooser names the files is not what is tested. Sorting goes by bytes,
    // which puts the capital T of TENEFFUS.WAV before the z of zil.mp3, as in the expected list.
    std::ranges::sort(paths);
    EXPECT_EQ(paths, (std::vector<std::string>{first.string(), second.string()}));

    // One file: the path itself; cancelling: null.
    invoke("open", {{"options", {{"filters", {audio}}, {"defaultPath", folder.path().string()}}}});
    dialog = shown_dialog(is_chooser);
    ASSERT_NE(dialog, nullptr);
    // A selection may not take effect while the folder is still loading, so it is repeated until
    // the chooser gives a file name back. Only then is the dialog accepted.
    ASSERT_TRUE(turn_loop_until([&] {
        gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), second.c_str());
        gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        const bool selected = chosen != nullptr;
        g_free(chosen);
        return selected;
    }));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // Without `multiple` the answer is a bare string and not a list of one.
    EXPECT_EQ(answer().value(), second.string());

    invoke("open", {{"options", {{"filters", {audio}}}}});
    dialog = shown_dialog(is_chooser);
    ASSERT_NE(dialog, nullptr);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    // Cancelling is a successful answer that holds null. value() would throw if it were an error.
    EXPECT_TRUE(answer().value().is_null());
}

// A sound from an old archive whose name is in ISO-8859-9: the chosen path
// is the file's bytes, which the page could not store as a path that finds
// the file again, so the choice is refused, naming the file with U+FFFD in
// place of the byte that is not UTF-8.
TEST_F(DialogOnDisplay, AChosenFileNameThatIsNotUtf8IsRefusedByName) {
    const tz_test::TempDir folder;
    // The escape ends at the dot, which is no hex digit, so the name holds the single byte DD. In
    // UTF-8 that byte opens a sequence of two, and a dot cannot be its second byte, which makes
    // the name invalid.
    const auto sound = folder.path() / "zil\xDD.mp3";
    std::ofstream(sound) << "x";
    const shell::Json audio = {{"name", "Audio"}, {"extensions", {"mp3", "wav", "ogg"}}};
    invoke("open", {{"options", {{"filters", {audio}}, {"defaultPath", folder.path().string()}}}});
    GtkWidget* dialog =
        shown_dialog([](gpointer widget) { return GTK_IS_FILE_CHOOSER_DIALOG(widget); });
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(turn_loop_until([&] {
        // The path goes in as raw bytes. GLib's file names on Linux need not be UTF-8, so the
        // chooser can select the file and the refusal is left to the code that builds the answer.
        gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), sound.c_str());
        gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        const bool selected = chosen != nullptr;
        g_free(chosen);
        return selected;
    }));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    EXPECT_EQ(answer(),
              shell::fail("cannot use \"" + (folder.path() / "zil\xEF\xBF\xBD.mp3").string() +
                          "\": its file name is not valid UTF-8"));
}

}  // namespace

// A folder copied from an old PC may hold names in a legacy code page; such
// a name would reach the page with replacement characters and be stored as a
// path that names no file, so the choice is refused, naming the file.
TEST(DialogAnswers, ANameThatIsNotUtf8IsRefusedByItsShownName) {
    // "Zil" followed by the ISO-8859-9 byte of "İ", and the UTF-8 "Marş".
    const std::string old_name = "/home/zil/Eski/Zil\xDD.mp3";
    // EF BF BD is U+FFFD in UTF-8. It takes the place of the one bad byte, and the rest of the
    // path stays readable.
    const std::string shown = "/home/zil/Eski/Zil\xEF\xBF\xBD.mp3";
    const std::string good = "/home/zil/Müzik/Marş.mp3";
    struct Case {
        std::string name;
        std::vector<std::string> chosen;
        bool multiple;
        shell::Result<shell::Json> answer;
    };
    // `multiple` decides the shape: a bare path or a list, which may be empty. One bad name
    // refuses the whole choice, and the error lists only the bad names in the order chosen, with
    // its wording in the plural for two. FE FF are two bad bytes and become two replacement
    // characters. The last case shows that the whole path is checked, not just its final part.
    const std::vector<Case> cases = {
        {"one good file", {good}, false, shell::Json(good)},
        {"several good files",
         {good, "/tmp/b.mp3"},
         true,
         shell::Json::array({good, "/tmp/b.mp3"})},
        {"no files", {}, true, shell::Json::array()},
        {"one old name",
         {old_name},
         false,
         shell::fail("cannot use \"" + shown + "\": its file name is not valid UTF-8")},
        {"an old name among good ones",
         {good, old_name},
         true,
         shell::fail("cannot use \"" + shown + "\": its file name is not valid UTF-8")},
        {"two old names",
         {old_name, good, "/srv/\xFE\xFF.wav"},
         true,
         shell::fail("cannot use \"" + shown +
                     "\", \"/srv/\xEF\xBF\xBD\xEF\xBF\xBD.wav\": their file names are not valid "
                     "UTF-8")},
        {"an old folder name",
         {"/home/zil/M\xFCzik/a.mp3"},
         false,
         shell::fail("cannot use \"/home/zil/M\xEF\xBF\xBDzik/a.mp3\": its file name is not "
                     "valid UTF-8")},
    };
    for (const Case& c : cases) {
        // chosen_answer gets the paths directly, without any dialog, so these cases also run where
        // there is no display.
        EXPECT_EQ(shell::gtk::chosen_answer(c.chosen, c.multiple), c.answer) << c.name;
    }
}
