#include "shell/schemes.hpp"

#include <string>

#include "shell/assets.hpp"

namespace shell {
namespace {

std::vector<std::uint8_t> with_policy(const std::vector<std::uint8_t>& document,
                                      const std::string& policy) {
    std::string text(document.begin(), document.end());
    const std::string meta =
        R"(<meta http-equiv="Content-Security-Policy" content=")" + policy + "\">";
    constexpr std::string_view head = "<head>";
    if (const auto at = text.find(head); at != std::string::npos) {
        text.insert(at + head.size(), meta);
    } else {
        text.insert(0, meta);
    }
    return {text.begin(), text.end()};
}

}  // namespace

bool is_page_address(std::string_view uri) {
    return uri.starts_with(page_origin) &&
           (uri.size() == page_origin.size() || uri[page_origin.size()] == '/');
}

Result<SchemeResponse> embedded_response(const Context& context, std::string_view request_path) {
    auto served = serve_asset(context.assets, request_path);
    if (!served) {
        return fail(served.error());
    }
    SchemeResponse response;
    response.headers = {{"Content-Type", served->content_type}, {"Cache-Control", "no-store"}};
    if (served->key == "/index.html") {
        const std::string policy = policy_with_hashes(context.content_security_policy,
                                                      context.assets.csp_hashes(served->key));
        response.body = with_policy(served->body, policy);
        response.headers.emplace_back("Content-Security-Policy", policy);
    } else {
        response.body = std::move(served->body);
    }
    return response;
}

}  // namespace shell
