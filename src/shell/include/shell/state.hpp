#pragma once

#include <any>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>

#include "shell/result.hpp"

namespace shell {

// Managed state: at most one value per type, shared by the commands.
class StateRegistry {
public:
    // Fails with "state for type 'T' is already being managed" when a value
    // of the same type is registered.
    // The value is built in place, so types holding a mutex can be managed.
    template <class T, class... Args>
    Result<void> manage(const std::string& type_name, Args&&... args) {
        const std::scoped_lock lock(m_mutex);
        if (m_values.contains(std::type_index(typeid(T)))) {
            return fail("state for type '" + type_name + "' is already being managed");
        }
        m_values.emplace(std::type_index(typeid(T)),
                         std::make_shared<T>(std::forward<Args>(args)...));
        return {};
    }

    // The registered value, or nullptr.
    template <class T>
    std::shared_ptr<T> get() const {
        const std::scoped_lock lock(m_mutex);
        auto it = m_values.find(std::type_index(typeid(T)));
        if (it == m_values.end()) {
            return nullptr;
        }
        return std::any_cast<std::shared_ptr<T>>(it->second);
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::type_index, std::any> m_values;
};

}  // namespace shell
