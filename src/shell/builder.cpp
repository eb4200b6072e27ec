#include "shell/builder.hpp"

#include "shell/plugins.hpp"

namespace shell {

Builder::Builder() : m_state(std::make_shared<StateRegistry>()) {
    m_parts.state = m_state;
    // Window control, paths and application queries are part of every shell.
    for (auto plugin : {window_plugin(), path_plugin(), app_plugin()}) {
        if (plugin) {
            m_parts.plugins.push_back(std::move(plugin));
        }
    }
}

Builder Builder::single_instance(SecondInstanceHandler handler) && {
    m_parts.second_instance = std::move(handler);
    return std::move(*this);
}

Builder Builder::plugin(std::shared_ptr<Plugin> plugin) && {
    if (plugin) {
        m_parts.plugins.push_back(std::move(plugin));
    }
    return std::move(*this);
}

Builder Builder::setup(SetupHook hook) && {
    m_parts.setup = std::move(hook);
    return std::move(*this);
}

Builder Builder::on_window_event(WindowEventHandler handler) && {
    m_parts.window_event_handlers.push_back(std::move(handler));
    return std::move(*this);
}

Builder Builder::invoke_handler(InvokeHandler handler) && {
    m_parts.invoke_handler = std::move(handler);
    return std::move(*this);
}

Builder Builder::automation(Automation automation) && {
    m_parts.automation = automation;
    return std::move(*this);
}

}  // namespace shell
