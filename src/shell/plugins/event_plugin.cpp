/*
 * Lets the page subscribe to named events and send them. Each call goes through the command table
 * to a handler that checks the event name first, then either changes the listener registry or
 * passes the payload on as JSON text. The registry belongs to the caller and is shared by
 * reference, while the delivery function is owned by the plugin. A page must keep the number that
 * listen answers, since unlisten needs it together with the same event name.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "shell/arguments.hpp"
#include "shell/events.hpp"
#include "shell/plugins.hpp"

namespace shell {

namespace {

class EventPlugin final : public Plugin {
public:
    EventPlugin(ListenerRegistry& listeners, EventDelivery deliver)
        : m_listeners(listeners), m_deliver(std::move(deliver)) {}

    [[nodiscard]] std::string_view key() const override { return "event"; }

    void invoke(AppHandle& app, const PluginCall& call, const Responder& responder) override {
        m_commands.run(app, call, responder);
    }

private:
    // Listeners are filed under the event's name, so an empty name could
    // never be emitted to and is refused.
    static Result<std::string> event_name(const Arguments& args) {
        std::string event = TRY(args.text("event"));
        if (event.empty()) {
            return args.invalid("event", "invalid value: string \"\", expected a non-empty string");
        }
        return event;
    }

    // The page's handler number doubles as the listener's id: listening with handler 7 answers 7,
    // and unlisten then takes 7 as "eventId".
    Result<Json> listen(const PluginCall& call) {
        const Arguments args(call.command, call.args);
        const std::string event = TRY(event_name(args));
        const std::uint64_t handler = TRY(args.whole_number("handler"));
        m_listeners.listen(event, handler);
        return Json(handler);
    }

    Result<Json> unlisten(const PluginCall& call) {
        const Arguments args(call.command, call.args);
        const std::string event = TRY(event_name(args));
        // TRY leaves the function before unlisten is called, so a bad "eventId" changes nothing in
        // the registry.
        m_listeners.unlisten(event, TRY(args.whole_number("eventId")));
        return Json(nullptr);
    }

    // The shell has one window, so an event sent to a target reaches the
    // same listeners as one sent to all.
    Result<Json> emit(const PluginCall& call) {
        const Arguments args(call.command, call.args);
        const std::string event = TRY(event_name(args));
        // The payload is optional: without one, listeners are sent a JSON null, so the delivered
        // text is still valid JSON.
        const Json* payload = args.find("payload");
        m_deliver(event, to_json_text(payload != nullptr ? *payload : Json(nullptr)));
        return Json(nullptr);
    }

    ListenerRegistry& m_listeners;
    EventDelivery m_deliver;
    // The handlers capture this, so the plugin must stay at the address where it was built and
    // must not be copied or moved.
    const CommandTable m_commands{
        "event",
        {
            {"listen",
             immediate([this](AppHandle&, const PluginCall& call) { return listen(call); })},
            {"unlisten",
             immediate([this](AppHandle&, const PluginCall& call) { return unlisten(call); })},
            {"emit", immediate([this](AppHandle&, const PluginCall& call) { return emit(call); })},
            {"emit_to",
             immediate([this](AppHandle&, const PluginCall& call) { return emit(call); })},
        }};
};

}  // namespace

// The registry must outlive the returned plugin, which keeps only a reference to it.
std::shared_ptr<Plugin> event_plugin(ListenerRegistry& listeners, EventDelivery deliver) {
    return std::make_shared<EventPlugin>(listeners, std::move(deliver));
}

}  // namespace shell
