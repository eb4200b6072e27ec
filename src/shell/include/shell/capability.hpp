#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command.hpp"
#include "shell/result.hpp"

namespace shell {

// One grant of an allowed plugin command.
struct Grant {
    std::vector<std::string> windows;   // window label patterns, e.g. "main"
    std::vector<std::string> webviews;  // web-view label patterns (none here)
    bool local_only = true;             // pages of the embedded assets only
    std::optional<int> scope_id;        // entry of the command-scope table
};

// Allow and deny entries. A file-system entry is a JSON string (a path
// pattern); a URL entry is an object {"url": pattern}.
struct ScopeLists {
    std::vector<Json> allow;
    std::vector<Json> deny;
};

// The resolved capability tables compiled into the program.
struct CapabilitySet {
    std::map<std::string, std::vector<Grant>, std::less<>> allowed;  // "plugin:fs|exists" -> grants
    std::map<std::string, std::vector<Grant>, std::less<>> denied;
    std::map<int, ScopeLists> command_scopes;
    std::map<std::string, ScopeLists, std::less<>> global_scopes;  // plugin key -> lists
};

// What a checked call may touch: the union of the matching grants' command
// scopes and the plugin's global scope.
struct CallScope {
    std::vector<Json> allow;
    std::vector<Json> deny;
};

// Checks a plugin command ("plugin:KEY|CMD") from a caller, in order: the
// page's context, the key and the window pattern, then the scope that the
// plugin applies to its arguments.
Result<CallScope> check_plugin_call(const CapabilitySet& set, const Caller& caller,
                                    std::string_view command);

}  // namespace shell
