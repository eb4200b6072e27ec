#include "shell/capability.hpp"

#include <algorithm>

#include "shell/scope.hpp"

namespace shell {

namespace {

bool grant_applies(const Grant& grant, const Caller& caller) {
    if (grant.local_only && !caller.is_local) {
        return false;
    }
    return std::ranges::any_of(grant.windows, [&](const std::string& pattern) {
        return glob_matches(pattern, caller.window_label);
    });
}

// "plugin:fs|exists" -> "fs"; empty for anything that is not a plugin call.
std::string_view plugin_key(std::string_view command) {
    constexpr std::string_view prefix = "plugin:";
    if (!command.starts_with(prefix)) {
        return {};
    }
    const auto rest = command.substr(prefix.size());
    const auto bar = rest.find('|');
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) {
        return {};
    }
    return rest.substr(0, bar);
}

void append(std::vector<Json>& into, const std::vector<Json>& from) {
    into.insert(into.end(), from.begin(), from.end());
}

}  // namespace

Result<CallScope> check_plugin_call(const CapabilitySet& set, const Caller& caller,
                                    std::string_view command) {
    const std::string name(command);
    // Only the program's own pages may reach the plugins; a page from any
    // other origin could otherwise read and write the user's files.
    if (!caller.is_local) {
        return fail(name + " not allowed from a remote page");
    }
    const auto key = plugin_key(command);
    if (key.empty()) {
        return fail(name + " not allowed. Command not found");
    }

    if (const auto denied = set.denied.find(command); denied != set.denied.end()) {
        if (std::ranges::any_of(denied->second,
                                [&](const Grant& grant) { return grant_applies(grant, caller); })) {
            return fail(name + " denied on window " + caller.window_label);
        }
    }

    const auto allowed = set.allowed.find(command);
    if (allowed == set.allowed.end()) {
        return fail(name + " not allowed. Command not found");
    }

    CallScope scope;
    bool matched = false;
    for (const Grant& grant : allowed->second) {
        if (!grant_applies(grant, caller)) {
            continue;
        }
        matched = true;
        if (!grant.scope_id) {
            continue;
        }
        if (const auto entry = set.command_scopes.find(*grant.scope_id);
            entry != set.command_scopes.end()) {
            append(scope.allow, entry->second.allow);
            append(scope.deny, entry->second.deny);
        }
    }
    if (!matched) {
        return fail(name + " not allowed on window " + caller.window_label);
    }
    if (const auto global = set.global_scopes.find(key); global != set.global_scopes.end()) {
        append(scope.allow, global->second.allow);
        append(scope.deny, global->second.deny);
    }
    return scope;
}

}  // namespace shell
