// The embedded scheme answers every request path of the page's origin from
// the assets compiled into the program. The input is the request path. The
// answer must come from the table by one of the documented fallbacks and
// carry that asset's bytes and type.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/context.hpp"
#include "fuzz_check.hpp"
#include "shell/assets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const shell::AssetSet assets = config::embedded_assets();
    const std::string_view request(reinterpret_cast<const char*>(data), size);

    const auto served = shell::serve_asset(assets, request);
    tz_fuzz::require(served.has_value(), "a request path failed although the index exists");

    std::string_view path = request;
    if (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    const std::string key = "/" + std::string(path.empty() ? "index.html" : path);
    tz_fuzz::require(served->key == key || served->key == key + ".html" ||
                         served->key == key + "/index.html" || served->key == "/index.html",
                     "an answer from a key no fallback names");
    if (assets.find(key) != nullptr) {
        tz_fuzz::require(served->key == key, "an asset answered by a fallback although it exists");
    }
    const auto content = assets.lookup(served->key);
    tz_fuzz::require(content.has_value() && *content == served->body,
                     "an answer with other bytes than its asset");
    tz_fuzz::require(served->content_type == shell::content_type_for(served->key),
                     "an answer with another type than its key's");
    tz_fuzz::require(!shell::content_type_for(request).empty(), "a key without a content type");
    return 0;
}
