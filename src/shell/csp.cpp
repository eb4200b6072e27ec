#include <algorithm>
#include <cctype>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.hpp"

namespace shell {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The directive's name: its first token, compared without letter case as
// the policy grammar asks.
bool names_directive(std::string_view directive, std::string_view name) {
    const auto* const start = std::ranges::find_if_not(directive, is_blank);
    const auto* const end = std::find_if(start, directive.end(), is_blank);
    const std::string_view token(start, end);
    return std::ranges::equal(token, name, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

bool has_source(std::string_view directive, std::string_view source) {
    std::size_t at = 0;
    while ((at = directive.find(source, at)) != std::string_view::npos) {
        const std::size_t after = at + source.size();
        const bool starts = at == 0 || is_blank(directive[at - 1]);
        const bool ends = after == directive.size() || is_blank(directive[after]);
        if (starts && ends) {
            return true;
        }
        at = after;
    }
    return false;
}

}  // namespace

// Only script-src gains the hashes; every other byte of the policy stays as
// it was written, so the policy the page sees is the configured one plus the
// sources of the embedded script modules. A policy without script-src is
// left alone: its scripts then follow default-src, which a hash list added
// here would only narrow.
std::string policy_with_hashes(const std::string& policy, const std::vector<std::string>& hashes) {
    std::string served;
    std::size_t begin = 0;
    while (begin < policy.size()) {
        std::size_t end = policy.find(';', begin);
        if (end == std::string::npos) {
            end = policy.size();
        }
        const std::string_view directive(policy.data() + begin, end - begin);
        if (names_directive(directive, "script-src")) {
            // Trailing blanks stay after the inserted sources, so a directive
            // written as "script-src 'self' ;" keeps its form.
            const auto last =
                std::ranges::find_if_not(std::ranges::reverse_view(directive), is_blank);
            const std::size_t content = static_cast<std::size_t>(directive.rend() - last);
            std::string completed(directive.substr(0, content));
            for (const std::string& hash : hashes) {
                if (!has_source(completed, hash)) {
                    completed += ' ';
                    completed += hash;
                }
            }
            completed += directive.substr(content);
            served += completed;
        } else {
            served += directive;
        }
        if (end < policy.size()) {
            served += ';';
        }
        begin = end + 1;
    }
    return served;
}

}  // namespace shell
