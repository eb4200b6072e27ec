#pragma once

#include <any>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "shell/result.hpp"

namespace shell {

// Managed state: at most one value per type, shared by the commands.
class StateRegistry {
public:
    // Fails with "state for type 'T' is already being managed" when a value
    // of the same type is registered.
    template <class T>
    Result<void> manage(T value, std::string type_name) {
        std::scoped_lock lock(m_mutex);
        auto [it, inserted] =
            m_values.try_emplace(std::type_index(typeid(T)), std::make_shared<T>(std::move(value)));
        if (!inserted) {
            return fail("state for type '" + type_name + "' is already being managed");
        }
        return {};
    }

    // The registered value, or nullptr.
    template <class T>
    std::shared_ptr<T> get() const {
        std::scoped_lock lock(m_mutex);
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
