// Writes the program's identity, as the compiled-in configuration holds it,
// as CMake settings: the package, its desktop entry and its metainfo are
// named and versioned from this file, so the configuration stays the one
// place that says what the program is called and which version it is.
//
//   package-identity OUTPUT

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "config/context.hpp"

namespace {

// A CMake quoted argument: backslash, quote and dollar are escaped.
std::string cmake_quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"' || c == '$') {
            out += '\\';
        }
        out += c;
    }
    return out + '"';
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: package-identity OUTPUT\n");
        return 2;
    }
    const shell::Context context = config::build_context({});
    const auto& package = context.package;
    const std::string version = std::to_string(package.version.major) + "." +
                                std::to_string(package.version.minor) + "." +
                                std::to_string(package.version.patch);
    // The text version is what the program compares with its service; a
    // package whose number differed from it would install a program that
    // calls itself another version.
    if (version != context.version) {
        std::fprintf(stderr, "package-identity: package version %s differs from the version %s\n",
                     version.c_str(), context.version.c_str());
        return 1;
    }
    std::string icons;
    for (const auto& icon : context.bundle_icons) {
        icons += (icons.empty() ? "" : ";") + icon;
    }

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "set(TZ_PRODUCT_NAME " << cmake_quoted(package.product_name) << ")\n"
        << "set(TZ_VERSION " << cmake_quoted(context.version) << ")\n"
        << "set(TZ_AUTHORS " << cmake_quoted(package.authors) << ")\n"
        << "set(TZ_DESCRIPTION " << cmake_quoted(package.description) << ")\n"
        << "set(TZ_IDENTIFIER " << cmake_quoted(context.identifier) << ")\n"
        << "set(TZ_EXECUTABLE " << cmake_quoted(package.executable_name) << ")\n"
        << "set(TZ_BUNDLE_ICONS " << cmake_quoted(icons) << ")\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "package-identity: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
