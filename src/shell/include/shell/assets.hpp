#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace shell {

// One embedded asset: its URL path key ("/index.html") and its bytes,
// Brotli-compressed.
struct Asset {
    std::string_view key;
    std::span<const std::uint8_t> compressed;
};

// The asset set compiled into the executable.
struct AssetSet {
    std::span<const Asset> assets;
    // "'sha256-...'" sources of every script module, for script-src.
    std::span<const std::string_view> script_hashes;
    // Further hashes per document key; "/index.html" maps to none.
    std::span<const std::pair<std::string_view, std::span<const std::string_view>>> document_hashes;

    // The asset with exactly this key, or nullptr.
    [[nodiscard]] const Asset* find(std::string_view key) const;

    // The uncompressed content of the asset with exactly this key.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const;

    // The script hashes for a document: the set's own followed by the
    // document's list.
    [[nodiscard]] std::vector<std::string> csp_hashes(std::string_view document_key) const;
};

// What the embedded scheme answers for a request path.
struct ServedAsset {
    std::string key;  // the key that answered, after the fallbacks
    std::vector<std::uint8_t> body;
    std::string content_type;
};

// Resolves a request path ("/", "/settings/hours", "/sounds/breeze.mp3")
// with the fallbacks: the key, key + ".html", key + "/index.html", then
// "/index.html". Fails only when the set has no index document.
Result<ServedAsset> serve_asset(const AssetSet& set, std::string_view request_path);

// Content type by the key's extension.
std::string_view content_type_for(std::string_view key);

// Brotli decoding of one asset.
Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed);

}  // namespace shell
