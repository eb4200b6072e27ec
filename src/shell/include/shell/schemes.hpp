#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/context.hpp"
#include "shell/result.hpp"

namespace shell {

// The one origin of the shell's pages: the embedded assets as the web view
// loads them. The check of which page sent a command and the local-file
// answers that let that page read them both name it.
inline constexpr std::string_view page_origin = "app://localhost";

// Whether an address lies on the pages' origin: the origin itself or a path
// under it ("app://localhost/settings"), never a longer host name.
bool is_page_address(std::string_view uri);

// One answer of either of the shell's URI schemes, independent of the web
// view; the toolkit side turns it into the web view's response unchanged.
struct SchemeResponse {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

// What the embedded scheme answers for a request path: the asset it resolves
// to (see serve_asset), never kept in the web view's cache. The index
// document carries the content security policy, completed with its script
// hashes, both as a header and as the first element of its head, so that the
// policy applies before any script or stylesheet is requested. Fails only
// when the set has no index document.
Result<SchemeResponse> embedded_response(const Context& context, std::string_view request_path);

}  // namespace shell
