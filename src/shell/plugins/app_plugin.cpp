#include <memory>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/plugins.hpp"

namespace shell {

namespace {

// The version of this shell, which the page can query beside the program's.
constexpr std::string_view shell_version = "1.0.0";

Json value_of(std::string text) {
    return Json(std::move(text));
}

class AppPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view key() const override { return "app"; }

    void invoke(AppHandle& app, const PluginCall& call, const Responder& responder) override {
        m_commands.run(app, call, responder);
    }

private:
    static Result<Json> nothing(AppHandle& /*app*/, const PluginCall& /*call*/) {
        return Json(nullptr);
    }

    const CommandTable m_commands{
        "app",
        {
            {"name", immediate([](AppHandle& app, const PluginCall&) -> Result<Json> {
                 return value_of(app.context().product_name);
             })},
            {"version", immediate([](AppHandle& app, const PluginCall&) -> Result<Json> {
                 return value_of(app.context().version);
             })},
            {"identifier", immediate([](AppHandle& app, const PluginCall&) -> Result<Json> {
                 return value_of(app.context().identifier);
             })},
            {"shell_version", immediate([](AppHandle&, const PluginCall&) -> Result<Json> {
                 return value_of(std::string(shell_version));
             })},
            // The program is not told how it was packaged.
            {"bundle_type", immediate(nothing)},
            // The shell sends no application-level events of its own, so
            // there is nothing to register; the page's calls succeed.
            {"register_listener", immediate(nothing)},
            {"remove_listener", immediate(nothing)},
        }};
};

}  // namespace

std::shared_ptr<Plugin> app_plugin() {
    return std::make_shared<AppPlugin>();
}

}  // namespace shell
