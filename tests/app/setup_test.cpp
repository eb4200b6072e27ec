#include "app/setup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "fake_app.hpp"
#include "pulse_server.hpp"
#include "schedule_db.hpp"
#include "scheduler/schedule.hpp"

namespace {

using testing::HasSubstr;

// The scheduler thread that the hook starts emits through the handle until
// the test program ends, so each test's handle is never destroyed.
tz_test::FakeApp& new_process_app() {
    return *new tz_test::FakeApp;
}

struct StartUp {
    shell::Result<void> result;
    std::string out;
    std::string err;
};

StartUp run_setup(tz_test::FakeApp& app) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto result = app::setup_app(app);
    // The thread writes its first line as it starts; give it the moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return StartUp{result, testing::internal::GetCapturedStdout(),
                   testing::internal::GetCapturedStderr()};
}

TEST(SetupApp, WritesTheStartLinesInOrderAndMutesTheOutput) {
    const tz_test::PulseServer server;
    server.set_sink_muted(false);
    const tz_test::TempDir folder;
    auto& app = new_process_app();
    app.set_app_data_dir(folder.path());

    auto start = run_setup(app);

    ASSERT_TRUE(start.result) << start.result.error();
    const std::string db_path = (folder.path() / "vadariruzu.vu").string();
    EXPECT_EQ(start.out,
              "[Power] Sistem uyku modu engellendi.\n"
              "[App] Veritabanı yolu: " +
                  db_path +
                  "\n"
                  "[AudioControl] Sistem mute: true\n"
                  "[App] Sistem başlangıçta mute edildi.\n"
                  "[Scheduler] schedule_times tablosu henüz oluşturulmamış, boş program yüklendi.\n"
                  "[Scheduler] Arka plan thread'i başlatıldı.\n");
    EXPECT_EQ(start.err, "");
    EXPECT_TRUE(server.sink_muted());

    auto managed = app.state().get<scheduler::Scheduler>();
    ASSERT_NE(managed, nullptr);
    EXPECT_EQ(*managed->db_path, db_path);
    EXPECT_TRUE(managed->schedule->lock()->entries().empty());
}

// A data folder whose name is not UTF-8 (an old archive's name, a user name
// in an old encoding): the scheduler opens the very file the page's SQL
// bridge opens, and only the log line shows the name cleaned.
TEST(SetupApp, TheSchedulerOpensTheRealDatabasePathOfAFolderThatIsNotUtf8) {
    const tz_test::PulseServer server;
    const tz_test::TempDir folder;
    const auto data = folder.path() / "okul\xDD";
    std::filesystem::create_directories(data);
    {
        const tz_test::ScheduleDb db(data / "vadariruzu.vu");
        db.add_bell("entry", "public/sounds/breeze.mp3");
        db.add_period(0, 1, "08:30", nullptr, nullptr);
    }
    auto& app = new_process_app();
    app.set_app_data_dir(data);

    auto start = run_setup(app);

    ASSERT_TRUE(start.result) << start.result.error();
    EXPECT_THAT(start.out, HasSubstr("[App] Veritabanı yolu: " + folder.path().string() +
                                     "/okul\xEF\xBF\xBD/vadariruzu.vu\n"));
    auto managed = app.state().get<scheduler::Scheduler>();
    ASSERT_NE(managed, nullptr);
    EXPECT_EQ(*managed->db_path, (data / "vadariruzu.vu").string());
    EXPECT_EQ(managed->schedule->lock()->entries().size(), 1U) << start.out;
}

TEST(SetupApp, GoesOnWithoutAnOutputDevice) {
    const tz_test::PulseServer server(tz_test::PulseServer::Sinks::none);
    const tz_test::TempDir folder;
    auto& app = new_process_app();
    app.set_app_data_dir(folder.path());

    auto start = run_setup(app);

    ASSERT_TRUE(start.result) << start.result.error();
    EXPECT_EQ(start.err,
              "[App] Sistem mute hatası: Default audio endpoint alma hatası: No such entity "
              "(0x00000005)\n");
    EXPECT_THAT(start.out, testing::Not(HasSubstr("[App] Sistem başlangıçta mute edildi.")));
    EXPECT_THAT(start.out, HasSubstr("[Scheduler] Arka plan thread'i başlatıldı.\n"));
    EXPECT_NE(app.state().get<scheduler::Scheduler>(), nullptr);
}

TEST(SetupApp, WithoutADataFolderStartUpFails) {
    // Start-up stops before the scheduler thread exists, so nothing outlives
    // this handle and it can live on the stack.
    tz_test::FakeApp app;
    app.set_app_data_error("no home directory found");

    auto start = run_setup(app);

    ASSERT_FALSE(start.result);
    EXPECT_EQ(start.result.error(), "AppData dizini bulunamadı: no home directory found");
    EXPECT_EQ(start.out, "[Power] Sistem uyku modu engellendi.\n");
    EXPECT_EQ(app.state().get<scheduler::Scheduler>(), nullptr);
}

}  // namespace
