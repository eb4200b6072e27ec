// Round trips through the SQL bridge: one statement handed to the
// connection's worker thread and answered back, as the page's repositories
// use it (the bell seeding runs a few dozen of these at start).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "shell/app.hpp"
#include "shell/plugins.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Json;

class BenchApp : public shell::AppHandle {
public:
    explicit BenchApp(fs::path folder) : m_folder(std::move(folder)) {}
    shell::Result<void> emit(std::string_view /*event*/, const Json& /*payload*/) override {
        return {};
    }
    void exit(int /*code*/) override {}
    [[nodiscard]] shell::Result<fs::path> app_data_dir() const override { return m_folder; }
    shell::Window* window(std::string_view /*label*/) override { return nullptr; }
    [[nodiscard]] const shell::Context& context() const override { return m_context; }
    shell::StateRegistry& state() override { return m_state; }

private:
    fs::path m_folder;
    shell::Context m_context;
    shell::StateRegistry m_state;
};

shell::Result<Json> call(shell::Plugin& plugin, BenchApp& app, const std::string& command,
                         Json args) {
    auto answer = std::make_shared<std::promise<shell::Result<Json>>>();
    auto future = answer->get_future();
    plugin.invoke(
        app,
        shell::PluginCall{.command = command, .args = std::move(args), .caller = {}, .scope = {}},
        shell::Responder([answer](shell::Result<Json> r) { answer->set_value(std::move(r)); }));
    return future.get();
}

// A set-up step: a failure would leave the figures measuring refusals.
void set_up(shell::Plugin& plugin, BenchApp& app, const std::string& command, Json args) {
    auto answer = call(plugin, app, command, std::move(args));
    if (!answer) {
        throw std::runtime_error(command + " failed: " + answer.error());
    }
}

struct Bridge {
    fs::path folder = fs::temp_directory_path() / "tz-sql-bench";
    BenchApp app{folder};
    std::shared_ptr<shell::Plugin> plugin = shell::sql_plugin();
    const std::string db = "sqlite:bench.db";

    Bridge() {
        fs::remove_all(folder);
        set_up(*plugin, app, "load", {{"db", db}});
        for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"}) {
            set_up(*plugin, app, "execute", {{"db", db}, {"query", pragma}});
        }
        set_up(*plugin, app, "execute",
               {{"db", db},
                {"query",
                 "CREATE TABLE bells (id INTEGER PRIMARY KEY, filepath TEXT, volume INTEGER)"}});
    }
    ~Bridge() {
        plugin.reset();
        fs::remove_all(folder);
    }
};

void BM_InsertRoundTrip(benchmark::State& state) {
    Bridge bridge;
    for ([[maybe_unused]] auto _ : state) {
        auto result = call(*bridge.plugin, bridge.app, "execute",
                           {{"db", bridge.db},
                            {"query", "INSERT INTO bells (filepath, volume) VALUES (?, ?)"},
                            {"values", Json::array({"public/sounds/breeze.mp3", 80})}});
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_InsertRoundTrip);

void BM_SelectRows(benchmark::State& state) {
    Bridge bridge;
    for (int i = 0; i < state.range(0); ++i) {
        set_up(*bridge.plugin, bridge.app, "execute",
               {{"db", bridge.db},
                {"query", "INSERT INTO bells (filepath, volume) VALUES (?, ?)"},
                {"values", Json::array({"sounds/" + std::to_string(i) + ".mp3", 80})}});
    }
    for ([[maybe_unused]] auto _ : state) {
        auto rows = call(*bridge.plugin, bridge.app, "select",
                         {{"db", bridge.db}, {"query", "SELECT * FROM bells"}});
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_SelectRows)->Arg(10)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
