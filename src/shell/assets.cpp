#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace shell {

// The set holds a few dozen keys, so an exact comparison over the table is as
// fast as any index and needs no ordering of the table: a hand-built set in a
// test or a generated one are looked up the same way. Only an exact match
// counts; a key that differs in letter case is a different key.
const Asset* AssetSet::find(std::string_view key) const {
    const auto found = std::ranges::find(assets, key, &Asset::key);
    return found == assets.end() ? nullptr : &*found;
}

std::optional<std::vector<std::uint8_t>> AssetSet::lookup(std::string_view key) const {
    const Asset* asset = find(key);
    if (asset == nullptr) {
        return std::nullopt;
    }
    auto content = brotli_decompress(asset->compressed);
    if (!content) {
        return std::nullopt;
    }
    return std::move(*content);
}

std::vector<std::string> AssetSet::csp_hashes(std::string_view document_key) const {
    std::vector<std::string> hashes(script_hashes.begin(), script_hashes.end());
    for (const auto& [key, extra] : document_hashes) {
        if (key == document_key) {
            hashes.insert(hashes.end(), extra.begin(), extra.end());
        }
    }
    return hashes;
}

Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed) {
    BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (decoder == nullptr) {
        return fail("Brotli decoder could not be created");
    }

    // The stream has no size header, so the output grows as the decoder asks
    // for room; starting at a few times the input avoids most regrowth.
    std::vector<std::uint8_t> output(std::max<std::size_t>(compressed.size() * 4, 4096));
    const std::uint8_t* next_in = compressed.data();
    std::size_t available_in = compressed.size();
    std::size_t written = 0;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        if (written == output.size()) {
            output.resize(output.size() * 2);
        }
        std::uint8_t* next_out = output.data() + written;
        std::size_t available_out = output.size() - written;
        result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out,
                                               &next_out, nullptr);
        written = output.size() - available_out;
    }
    const BrotliDecoderErrorCode code = BrotliDecoderGetErrorCode(decoder);
    BrotliDecoderDestroyInstance(decoder);

    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
        // Bytes after the end of the stream mean the content is not what
        // the build stored; refuse it rather than serve a truncated guess.
        if (available_in != 0) {
            return fail("Brotli stream is followed by unexpected bytes");
        }
        output.resize(written);
        return output;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
        return fail("Brotli stream is truncated");
    }
    return fail(std::string("Brotli stream is corrupt: ") + BrotliDecoderErrorString(code));
}

namespace {

// Only the extension of the last path segment counts, so "/a.b/c" has none.
std::string extension_of(std::string_view key) {
    const std::size_t slash = key.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return {};
    }
    std::string extension(name.substr(dot + 1));
    std::ranges::transform(extension, extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 15> content_types{{
    {"html", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"ico", "image/x-icon"},
    {"ttf", "font/ttf"},
    {"woff2", "font/woff2"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"json", "application/json"},
    {"txt", "text/plain"},
}};

}  // namespace

std::string_view content_type_for(std::string_view key) {
    const std::string extension = extension_of(key);
    for (const auto& [known, type] : content_types) {
        if (extension == known) {
            return type;
        }
    }
    return "application/octet-stream";
}

// The web view asks for paths of the shell's own origin only, and every
// answer comes from the compiled-in table by exact key, so no request path
// can reach the file system however it is written. A path the table does
// not hold is a route of the web application's router and answers the index
// document, from which the router shows that route.
Result<ServedAsset> serve_asset(const AssetSet& set, std::string_view request_path) {
    std::string_view path = request_path;
    if (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    if (path.empty()) {
        path = "index.html";
    }
    const std::string key = "/" + std::string(path);

    const std::array candidates{key, key + ".html", key + "/index.html",
                                std::string("/index.html")};
    for (const std::string& candidate : candidates) {
        const Asset* asset = set.find(candidate);
        if (asset == nullptr) {
            continue;
        }
        auto body = brotli_decompress(asset->compressed);
        if (!body) {
            return fail("asset " + candidate + ": " + body.error());
        }
        return ServedAsset{candidate, std::move(*body), std::string(content_type_for(candidate))};
    }
    return fail("the embedded assets hold no index document");
}

}  // namespace shell
