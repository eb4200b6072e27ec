#include <memory>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/plugins.hpp"

namespace shell {

namespace {

// The version of this shell, which the page can query beside the program's.
constexpr std::string_view shell_version = "1.0.0";

class AppPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view key() const override { return "app"; }

    void invoke(AppHandle& app, const PluginCall& call, const Responder& responder) override {
        const Context& context = app.context();
        const std::string& command = call.command;
        if (command == "name") {
            responder.resolve(context.product_name);
        } else if (command == "version") {
            responder.resolve(context.version);
        } else if (command == "identifier") {
            responder.resolve(context.identifier);
        } else if (command == "shell_version") {
            responder.resolve(std::string(shell_version));
        } else if (command == "bundle_type") {
            // The program is not told how it was packaged.
            responder.resolve(nullptr);
        } else if (command == "register_listener" || command == "remove_listener") {
            // The shell sends no application-level events of its own, so
            // there is nothing to register; the page's calls succeed.
            responder.resolve(nullptr);
        } else {
            responder.reject("unknown app command " + command);
        }
    }
};

}  // namespace

std::shared_ptr<Plugin> app_plugin() {
    return std::make_shared<AppPlugin>();
}

}  // namespace shell
