/*
 * Looks up per-program settings, first in an upper-cased environment variable, then in the
 * program's section of <program>.conf; an empty value from either source counts as missing. Secret
 * adds a permission check on the file, but only when the value came from it. ApplyProductFolder
 * feeds the PastaMercanta setting into the product folder.
 */
#include "platform/program_settings.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>

#include "platform/error.h"
#include "platform/ini.h"
#include "platform/paths.h"

namespace platform {
namespace {

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

ProgramSettings::ProgramSettings(std::string program, std::filesystem::path folder)
    : program_(std::move(program)),
      file_((folder.empty() ? ExecutableFolder() : folder) / (program_ + ".conf")) {}

std::optional<std::string> ProgramSettings::FromEnvironment(const std::string& key) const {
    // Program "Pelorim" with key "TokenApi" gives PELORIM_TOKENAPI.
    const std::string name = Upper(program_) + "_" + Upper(key);
    if (const char* value = std::getenv(name.c_str()); value != nullptr && *value != '\0') {
        return std::string(value);
    }
    return std::nullopt;
}

std::optional<std::string> ProgramSettings::FromFile(const std::string& key) const {
    // A new IniFile is built for each lookup. The empty default turns both an absent key and an
    // empty value into nullopt.
    std::string value = IniFile(file_).ReadString(program_, key, "");
    if (value.empty())
        return std::nullopt;
    return value;
}

std::optional<std::string> ProgramSettings::Get(const std::string& key) const {
    if (auto value = FromEnvironment(key))
        return value;
    return FromFile(key);
}

std::string ProgramSettings::Get(const std::string& key, const std::string& fallback) const {
    return Get(key).value_or(fallback);
}

std::optional<std::string> ProgramSettings::Secret(const std::string& key) const {
    if (auto value = FromEnvironment(key))
        return value;
    auto value = FromFile(key);
    // With no value in the file, which includes a missing file, nothing is checked and nothing is
    // raised.
    if (!value)
        return value;
    struct stat info {};
    // Any group or other permission bit refuses the value: 0644 fails and 0600 passes. The message
    // names the key and the file, never the value.
    if (::stat(file_.c_str(), &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw Error("The setting " + key + " is refused: " + file_.string() +
                    " holds a secret and must be readable by its owner only (chmod 600).");
    }
    return value;
}

void ProgramSettings::ApplyProductFolder() const {
    // MERCANTA_DIR names the product folder for every program at once and wins over files.
    if (const char* env = std::getenv("MERCANTA_DIR"); env != nullptr && *env != '\0')
        return;
    // Get checks the program's own variable, such as PELORIM_PASTAMERCANTA, before the file.
    if (auto folder = Get("PastaMercanta"))
        SetProductFolder(*folder);
}

}  // namespace platform
