/*
 * Tests how Brotli-compressed assets are found, decompressed and answered to the web view, and the
 * rules around them: content types, page addresses and the content security policy.
 * AssetSetFixture compresses a few documents into an AssetSet that only refers to the fixture's
 * own storage. Tests go from lookup by exact key, through serve_asset with its route fallbacks, to
 * embedded_response, which adds headers and the policy. Tests that need a damaged or incomplete
 * set copy it and point the copy at a changed asset list, leaving the fixture's data alone.
 */
#include "shell/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/context.hpp"
#include "shell/schemes.hpp"

namespace {

// The braces pick the iterator-range constructor, since a character pointer is no byte value. The
// view's length decides the size, so no terminating null is included.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// The buffer starts at the encoder's worst-case size; the call replaces size with the bytes really
// written, and the buffer is cut to that. The check is an EXPECT because ASSERT macros can't be
// used in a function that returns a value.
std::vector<std::uint8_t> brotli_compress(std::span<const std::uint8_t> input) {
    std::vector<std::uint8_t> output(BrotliEncoderMaxCompressedSize(input.size()));
    std::size_t size = output.size();
    const bool done =
        BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                              input.size(), input.data(), &size, output.data()) != 0;
    EXPECT_TRUE(done);
    output.resize(size);
    return output;
}

// A small set shaped like the embedded one: an index document, a route's own
// document, a script and a sound. The compressed bytes live in the fixture,
// so the set's spans stay valid for the whole test.
class AssetSetFixture : public ::testing::Test {
protected:
    static constexpr std::string_view index_html = "<!doctype html><div id=\"app\"></div>";
    static constexpr std::string_view about_html = "<!doctype html><p>about</p>";
    static constexpr std::string_view guide_html = "<!doctype html><p>guide</p>";
    static constexpr std::string_view main_js = "console.log('main')";

    void SetUp() override {
        // A sound-sized body spans several decoder output blocks.
        sound.resize(700'000);
        for (std::size_t i = 0; i < sound.size(); ++i) {
            // The product alone would repeat every 256 bytes; the shifted index stretches that to
            // 8192, so a lost or repeated 256-byte block shows up in the comparison. For i = 33
            // the product's low byte is 207, and 207 ^ 1 stores 206.
            sound[i] = static_cast<std::uint8_t>((i * 7919) ^ (i >> 5));
        }
        // The order counts: tests drop the index document by skipping the first asset and damage
        // the script through index 3.
        add("/index.html", bytes_of(index_html));
        add("/about.html", bytes_of(about_html));
        add("/guide/index.html", bytes_of(guide_html));
        add("/assets/main.js", bytes_of(main_js));
        add("/sounds/breeze.mp3", sound);
        // Runs only after the last add(), because a growing vector moves its strings, and views
        // taken earlier of short keys would point at freed memory.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            assets.push_back({keys[i], compressed[i]});
        }
        // From here on the vectors and arrays must not change size, as the set refers to them and
        // owns none of their content. Copies of the set refer to the same storage.
        set.assets = assets;
        set.script_hashes = script_hashes;
        set.document_hashes = document_hashes;
    }

    // Keeps keys and compressed in step, so that one index names an asset in both.
    void add(std::string key, const std::vector<std::uint8_t>& content) {
        keys.push_back(std::move(key));
        compressed.push_back(brotli_compress(content));
    }

    std::vector<std::uint8_t> sound;
    std::vector<std::string> keys;
    std::vector<std::vector<std::uint8_t>> compressed;
    std::vector<shell::Asset> assets;
    std::array<std::string_view, 2> script_hashes{"'sha256-one'", "'sha256-two'"};
    std::array<std::string_view, 1> about_hashes{"'sha256-about'"};
    std::array<std::string_view, 0> index_hashes{};
    // Refers to the two hash arrays above, which therefore have to be declared first. The index
    // document is listed with no hashes of its own, which must give the same result as a document
    // that isn't listed.
    std::array<std::pair<std::string_view, std::span<const std::string_view>>, 2> document_hashes{{
        {"/index.html", index_hashes},
        {"/about.html", about_hashes},
    }};
    shell::AssetSet set;
};

// Wrong letter case, a missing leading slash, an added trailing slash and a name without its
// extension all miss. Fallbacks belong to serve_asset, not to the set.
TEST_F(AssetSetFixture, LookupDecompressesOnlyAnExactKey) {
    EXPECT_EQ(set.lookup("/assets/main.js"), bytes_of(main_js));
    EXPECT_EQ(set.lookup("/sounds/breeze.mp3"), sound);
    EXPECT_EQ(set.lookup("/Index.html"), std::nullopt);
    EXPECT_EQ(set.lookup("index.html"), std::nullopt);
    EXPECT_EQ(set.lookup("/index.html/"), std::nullopt);
    EXPECT_EQ(set.find("/assets/main"), nullptr);
}

TEST_F(AssetSetFixture, ServeResolvesRequestPathsWithTheFallbacks) {
    struct Case {
        std::string_view request;
        std::string_view key;
    };
    // A path is tried as a key, then with ".html", then as a folder with "/index.html", and what
    // is left gets the index document. So "/guide" reaches "/guide/index.html", while
    // "/sounds/missing.mp3" is answered with HTML and no error.
    const auto cases = std::to_array<Case>({
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/settings/hours", "/index.html"},
        {"/about", "/about.html"},
        {"/guide", "/guide/index.html"},
        {"/assets/main.js", "/assets/main.js"},
        // Keys are exact: another letter case or a name the set does not
        // hold is a route of the web application.
        {"/ASSETS/main.js", "/index.html"},
        {"/Sounds/Breeze.mp3", "/index.html"},
        {"/sounds/missing.mp3", "/index.html"},
        // No request reaches beyond the table, however it is written.
        {"/../index.html", "/index.html"},
        {"/assets/../../etc/passwd", "/index.html"},
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        auto served = shell::serve_asset(set, c.request);
        ASSERT_TRUE(served) << served.error();
        EXPECT_EQ(served->key, c.key);
        EXPECT_EQ(served->body, set.lookup(c.key));
        // The type follows the key that was found, not the request: "/settings/hours" has no
        // extension and is still text/html.
        EXPECT_EQ(served->content_type, shell::content_type_for(c.key));
    }
}

TEST_F(AssetSetFixture, ServeAnswersTheWholeDecompressedSound) {
    auto served = shell::serve_asset(set, "/sounds/breeze.mp3");
    ASSERT_TRUE(served) << served.error();
    // A decoder loop that stopped after its first output block would return only the start of
    // these 700,000 bytes.
    EXPECT_EQ(served->body, sound);
    EXPECT_EQ(served->content_type, "audio/mpeg");
}

// The set's script hashes come first and the document's own follow. A document with an empty list
// and one that is not listed both get just the set's two.
TEST_F(AssetSetFixture, CspHashesAreTheSetsFollowedByTheDocuments) {
    EXPECT_EQ(set.csp_hashes("/index.html"),
              (std::vector<std::string>{"'sha256-one'", "'sha256-two'"}));
    EXPECT_EQ(set.csp_hashes("/about.html"),
              (std::vector<std::string>{"'sha256-one'", "'sha256-two'", "'sha256-about'"}));
    EXPECT_EQ(set.csp_hashes("/unknown.html"),
              (std::vector<std::string>{"'sha256-one'", "'sha256-two'"}));
}

TEST_F(AssetSetFixture, ServeFailsWithoutAnIndexDocument) {
    // Copies the entries but not the bytes, which stay in the fixture. An exact key is still
    // served without the index; only a path that needs the fallback fails.
    std::vector<shell::Asset> without_index(assets.begin() + 1, assets.end());
    shell::AssetSet partial = set;
    partial.assets = without_index;
    EXPECT_FALSE(shell::serve_asset(partial, "/settings/hours"));
    auto script = shell::serve_asset(partial, "/assets/main.js");
    ASSERT_TRUE(script) << script.error();
    EXPECT_EQ(script->body, bytes_of(main_js));
}

TEST_F(AssetSetFixture, ServeReportsCorruptContentInsteadOfServingIt) {
    // Index 3 is "/assets/main.js". Half a stream never reaches its end marker, so it can't be
    // decoded.
    std::vector<std::uint8_t> broken = compressed[3];
    broken.resize(broken.size() / 2);
    std::vector<shell::Asset> with_broken = assets;
    with_broken[3].compressed = broken;
    shell::AssetSet damaged = set;
    damaged.assets = with_broken;
    // The index document is still present here, so the failure shows that a damaged asset is not
    // treated like a missing one and answered with the index.
    EXPECT_FALSE(shell::serve_asset(damaged, "/assets/main.js"));
    EXPECT_EQ(damaged.lookup("/assets/main.js"), std::nullopt);
}

// Compares names exactly and gives the first match. An absent header is nullopt, which the tests
// can tell from one with an empty value.
std::optional<std::string> header(const shell::SchemeResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// What the embedded scheme answers: only the index document, under whichever
// path it is reached, carries the policy with the script hashes; nothing is
// kept in the web view's cache.
TEST_F(AssetSetFixture, EmbeddedResponsesCarryThePolicyOnlyOnTheIndexDocument) {
    shell::Context context;
    context.assets = set;
    context.content_security_policy = "default-src 'self'; script-src 'self';";
    const std::string served_policy =
        "default-src 'self'; script-src 'self' 'sha256-one' 'sha256-two';";
    // This index document has no head element, so the meta element goes in front of the whole
    // text, doctype included.
    const std::string index_with_policy =
        R"(<meta http-equiv="Content-Security-Policy" content=")" + served_policy + "\">" +
        std::string(index_html);

    struct Case {
        std::string_view request;
        std::string body;
        std::string_view content_type;
        bool has_policy;
    };
    // "/about" is HTML and has a hash of its own in the set, yet gets neither the header nor the
    // meta element.
    const auto cases = std::to_array<Case>({
        {"/", index_with_policy, "text/html", true},
        {"/settings/hours", index_with_policy, "text/html", true},
        {"/about", std::string(about_html), "text/html", false},
        {"/assets/main.js", std::string(main_js), "text/javascript", false},
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        auto response = shell::embedded_response(context, c.request);
        ASSERT_TRUE(response) << response.error();
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(text_of(response->body), c.body);
        EXPECT_EQ(header(*response, "Content-Type"), c.content_type);
        EXPECT_EQ(header(*response, "Cache-Control"), "no-store");
        // Rows without a policy require the header to be missing; an empty one would fail.
        EXPECT_EQ(header(*response, "Content-Security-Policy"),
                  c.has_policy ? std::optional(served_policy) : std::nullopt);
    }
    auto sound_response = shell::embedded_response(context, "/sounds/breeze.mp3");
    ASSERT_TRUE(sound_response) << sound_response.error();
    EXPECT_EQ(sound_response->body, sound);
}

// With a head element present, the meta element goes directly after its opening tag. A browser
// applies such a policy only to what follows it, so content placed earlier would escape it. No
// hashes are set, and the policy text is unchanged.
TEST(EmbeddedResponse, ThePolicyIsTheFirstElementOfTheHead) {
    const auto document = bytes_of("<!doctype html><html><head><title>t</title></head></html>");
    const auto compressed = brotli_compress(document);
    const std::array<shell::Asset, 1> assets{{{"/index.html", compressed}}};
    shell::Context context;
    context.assets.assets = assets;
    context.content_security_policy = "default-src 'self';";
    auto response = shell::embedded_response(context, "/");
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(text_of(response->body),
              "<!doctype html><html><head><meta http-equiv=\"Content-Security-Policy\" "
              "content=\"default-src 'self';\"><title>t</title></head></html>");
}

TEST_F(AssetSetFixture, EmbeddedResponseFailsWithoutAnIndexDocument) {
    std::vector<shell::Asset> without_index(assets.begin() + 1, assets.end());
    shell::Context context;
    context.assets = set;
    // Only the asset list is replaced; the hashes still name "/index.html", which must not be
    // enough to answer.
    context.assets.assets = without_index;
    EXPECT_FALSE(shell::embedded_response(context, "/"));
}

// The commands of a page, and where it may navigate, depend on this: a
// look-alike host or another scheme must never pass for the page's origin.
TEST(PageAddress, OnlyTheOriginAndPathsUnderItAreThePages) {
    struct Case {
        std::string_view uri;
        bool is_page;
    };
    const auto cases = std::to_array<Case>({
        {"app://localhost", true},
        {"app://localhost/", true},
        {"app://localhost/index.html", true},
        {"app://localhost/settings/hours?tab=1", true},
        {"app://localhost.example.com/", false},
        {"app://localhostx", false},
        {"app://localhost:8080/", false},
        {"app://other/", false},
        {"asset://localhost/%2Fetc%2Fpasswd", false},
        {"http://localhost/", false},
        {"APP://LOCALHOST/", false},
        {"about:blank", false},
        {"", false},
    });
    for (const Case& c : cases) {
        EXPECT_EQ(shell::is_page_address(c.uri), c.is_page) << c.uri;
    }
}

// The result is an optional, so EXPECT_FALSE means that there is no value. Empty content is a
// value, and the last check depends on that difference.
TEST(Brotli, DecompressRefusesDamagedStreams) {
    const auto content = bytes_of("the same text, the same text, the same text");
    auto compressed = brotli_compress(content);
    EXPECT_EQ(shell::brotli_decompress(compressed), content);

    // Without its last two bytes the stream has no end, and what was decoded so far must not be
    // returned.
    const std::vector<std::uint8_t> truncated(compressed.begin(), compressed.end() - 2);
    EXPECT_FALSE(shell::brotli_decompress(truncated));

    // The stream itself is complete here, so the decoder's success isn't enough: input left over
    // after the end has to be refused too.
    auto trailing = compressed;
    trailing.push_back(0);
    EXPECT_FALSE(shell::brotli_decompress(trailing));

    const std::vector<std::uint8_t> garbage{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    EXPECT_FALSE(shell::brotli_decompress(garbage));

    // An empty content is a valid stream of one byte.
    EXPECT_EQ(shell::brotli_decompress(brotli_compress({})), std::vector<std::uint8_t>{});
}

TEST(ContentType, FollowsTheExtensionOfTheLastPathSegment) {
    // Only the text after the last dot of the last segment counts, in any letter case.
    // "/archive.tar.gz" is looked up as gz, the dot in "/folder.d/file" belongs to a folder, and
    // "/trailing." has an empty extension; these three get the general binary type.
    const auto cases = std::to_array<std::pair<std::string_view, std::string_view>>({
        {"/index.html", "text/html"},
        {"/assets/index-CCjrErPF.js", "text/javascript"},
        {"/assets/worker.mjs", "text/javascript"},
        {"/assets/index-Ctd3aMza.css", "text/css"},
        {"/assets/us-8TV7KmXO.svg", "image/svg+xml"},
        {"/assets/tavrel-banner-D21XFvIP.png", "image/png"},
        {"/photo.jpg", "image/jpeg"},
        {"/favicon.ico", "image/x-icon"},
        {"/assets/GoogleSans-Regular-Cewu3fzG.ttf", "font/ttf"},
        {"/assets/face.woff2", "font/woff2"},
        {"/sounds/breeze.mp3", "audio/mpeg"},
        {"/sounds/tone.wav", "audio/wav"},
        {"/sounds/tone.ogg", "audio/ogg"},
        {"/data/cities.json", "application/json"},
        {"/LICENSE.txt", "text/plain"},
        {"/sounds/BREEZE.MP3", "audio/mpeg"},
        {"/archive.tar.gz", "application/octet-stream"},
        {"/no-extension", "application/octet-stream"},
        {"/folder.d/file", "application/octet-stream"},
        {"/trailing.", "application/octet-stream"},
    });
    for (const auto& [key, type] : cases) {
        EXPECT_EQ(shell::content_type_for(key), type) << key;
    }
}

// script-src stands between other directives that also contain 'self', so a hash added in the
// wrong place changes the expected text.
constexpr std::string_view policy =
    "default-src 'self'; img-src 'self' asset: https://asset.localhost http://asset.localhost "
    "data:; "
    "media-src 'self' asset: https://asset.localhost http://asset.localhost data:; "
    "script-src 'self' 'unsafe-inline' 'unsafe-eval'; style-src 'self' 'unsafe-inline';";

TEST(Policy, HashesGoIntoScriptSrcOnly) {
    const std::string served =
        shell::policy_with_hashes(std::string(policy), {"'sha256-AAA='", "'sha256-BBB='"});
    EXPECT_EQ(served,
              "default-src 'self'; img-src 'self' asset: https://asset.localhost "
              "http://asset.localhost data:; "
              "media-src 'self' asset: https://asset.localhost http://asset.localhost data:; "
              "script-src 'self' 'unsafe-inline' 'unsafe-eval' 'sha256-AAA=' 'sha256-BBB='; "
              "style-src 'self' 'unsafe-inline';");
}

TEST(Policy, EdgeCasesOfThePolicyText) {
    struct Case {
        std::string_view name;
        std::string_view policy;
        std::vector<std::string> hashes;
        std::string_view expected;
    };
    // The hashes go after the last source of script-src, before any blanks and the semicolon. The
    // directive's name has to match as a whole, or script-src-elem would receive them. Hashes are
    // checked one at a time: with A already present, only B is added. No script-src is created
    // where the policy has none.
    const auto cases = std::to_array<Case>({
        {"no hashes leave the policy as it is", policy, {}, policy},
        {"script-src last without a closing semicolon",
         "default-src 'self'; script-src 'self'",
         {"'sha256-A='"},
         "default-src 'self'; script-src 'self' 'sha256-A='"},
        {"directive names ignore letter case",
         "SCRIPT-SRC 'self';",
         {"'sha256-A='"},
         "SCRIPT-SRC 'self' 'sha256-A=';"},
        {"blanks before the semicolon stay after the hashes",
         "script-src 'self' ; img-src 'self'",
         {"'sha256-A='"},
         "script-src 'self' 'sha256-A=' ; img-src 'self'"},
        {"script-src-elem is another directive",
         "script-src-elem 'self'; script-src 'self';",
         {"'sha256-A='"},
         "script-src-elem 'self'; script-src 'self' 'sha256-A=';"},
        {"a hash already present is not repeated",
         "script-src 'self' 'sha256-A=';",
         {"'sha256-A='", "'sha256-B='"},
         "script-src 'self' 'sha256-A=' 'sha256-B=';"},
        {"without script-src nothing changes",
         "default-src 'self'; style-src 'self';",
         {"'sha256-A='"},
         "default-src 'self'; style-src 'self';"},
    });
    for (const Case& c : cases) {
        EXPECT_EQ(shell::policy_with_hashes(std::string(c.policy), c.hashes), c.expected) << c.name;
    }
}

}  // namespace
