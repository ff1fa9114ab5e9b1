/*
 * Maps Windows path texts onto the host. The product drive prefix becomes the product folder,
 * other drives and leading separators hang from the root, and anything else is relative to the
 * current folder. Each component is then resolved by MatchComponent against the folder built so
 * far, so every level follows the spelling found on disk one level up. The product folder override
 * lives in a mutex-guarded optional; when it is unset, each read falls back to the environment or
 * HOME afresh.
 */
#include "platform/paths.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace platform {
namespace {

std::mutex g_mutex;
std::optional<std::filesystem::path> g_product_folder;

// Covers ASCII only and does not depend on the locale, so letters outside A to Z never match
// across case.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// Runs of separators, or a leading or trailing one, give no empty parts: "\a\\b\" gives {"a","b"}.
std::vector<std::string> SplitComponents(std::string_view text) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == '\\' || c == '/') {
            if (!current.empty())
                parts.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        parts.push_back(std::move(current));
    return parts;
}

std::filesystem::path DefaultProductFolder() {
    if (const char* env = std::getenv("MERCANTA_DIR"); env != nullptr && *env != '\0') {
        return env;
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr && *home != '\0' ? home : "/") / "mercanta";
}

}  // namespace

void SetProductFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(g_mutex);
    // An empty path clears the override, so ProductFolder goes back to MERCANTA_DIR or HOME.
    if (folder.empty()) {
        g_product_folder.reset();
    } else {
        g_product_folder = folder;
    }
}

std::filesystem::path ProductFolder() {
    std::lock_guard lock(g_mutex);
    return g_product_folder ? *g_product_folder : DefaultProductFolder();
}

std::string MatchComponent(const std::filesystem::path& folder, std::string_view name) {
    std::error_code ec;
    const std::filesystem::path exact = folder / std::filesystem::path(std::string(name));
    // symlink_status does not follow links, so a dangling link still counts as the exact name; "."
    // and ".." pass through without a lookup.
    if (name == "." || name == ".." ||
        std::filesystem::symlink_status(exact, ec).type() !=
            std::filesystem::file_type::not_found) {
        return std::string(name);
    }
    std::optional<std::string> best;
    // If the folder cannot be listed (missing, or not a folder), ec ends the loop at once and name
    // comes back unchanged.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string entry = it->path().filename().string();
        // Plain string comparison keeps the smallest in byte order. For "aBc", with "abc" and
        // "ABC" present, "ABC" wins because uppercase letters sort first.
        if (EqualNoCase(entry, name) && (!best || entry < *best))
            best = std::move(entry);
    }
    return best ? *best : std::string(name);
}

std::filesystem::path MapPath(std::string_view windows_path) {
#ifdef _WIN32
    return std::filesystem::path(std::string(windows_path));
#else
    // Windows takes either slash as the separator.
    std::string normalised(windows_path);
    std::replace(normalised.begin(), normalised.end(), '/', '\\');
    std::filesystem::path base;
    std::string_view rest = normalised;
    if (StartsWithNoCase(rest, "c:\\mercanta\\") || EqualNoCase(rest, "c:\\mercanta")) {
        base = ProductFolder();
        // Removes the 12 characters of the prefix, or all 11 of a bare "c:\mercanta".
        // "c:\mercantaX\y" fails both tests and falls to the drive branch, giving /mercantaX/y.
        rest.remove_prefix(std::min(rest.size(), std::string_view("c:\\mercanta\\").size()));
    } else if (rest.size() >= 2 && rest[1] == ':' &&
               ((rest[0] >= 'a' && rest[0] <= 'z') || (rest[0] >= 'A' && rest[0] <= 'Z'))) {
        // Another drive: its folders hang from the root of the host.
        base = "/";
        rest.remove_prefix(2);
    } else if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
        base = "/";
    } else {
        base = ".";
    }
    std::filesystem::path result = base;
    for (const std::string& part : SplitComponents(rest)) {
        if (part == ".")
            continue;
        // Matching against result rather than base lets each component follow the real spelling of
        // its parent; ".." is kept as given.
        result /= MatchComponent(result, part);
    }
    // Keep the trailing separator of folder texts such as "c:\mercanta\arquivos\".
    if (!windows_path.empty() && (windows_path.back() == '\\' || windows_path.back() == '/') &&
        result.has_filename()) {
        // Appending an empty component adds the trailing separator. This is skipped when result
        // has no filename, as with "/".
        result /= "";
    }
    return result;
#endif
}

std::string ExecutableName(std::string_view windows_name) {
#ifdef _WIN32
    return std::string(windows_name);
#else
    constexpr std::string_view kSuffix = ".exe";
    // The name must be strictly longer than the suffix, so ".exe" alone stays as it is.
    if (windows_name.size() > kSuffix.size() &&
        EqualNoCase(windows_name.substr(windows_name.size() - kSuffix.size()), kSuffix)) {
        windows_name.remove_suffix(kSuffix.size());
    }
    return std::string(windows_name);
#endif
}

std::filesystem::path ExecutableFolder() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Falls back to the current folder when /proc/self/exe cannot be read.
    if (ec)
        return std::filesystem::current_path();
    return exe.parent_path();
}

}  // namespace platform
