// Settings that replace built-in values: one INI file beside each executable, one section named
// after the program ("Pelorim.conf" [Pelorim], "Renzio.conf" [Renzio]), each key overridable by
// an environment variable made of the program's name and the key in upper case
// (PELORIM_TOKENAPI, RENZIO_URLATUALIZACAO).
//
// Secrets (passwords, tokens) are read with `Secret`: a secret taken from a file that anyone but
// its owner may read is refused with a clear `platform::Error`, so a leaked copy is noticed
// instead of used. Values are never logged here. An empty value counts as missing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

class ProgramSettings {
  public:
    // `folder` defaults to the folder of the running executable.
    explicit ProgramSettings(std::string program, std::filesystem::path folder = {});

    std::optional<std::string> Get(const std::string& key) const;
    std::string Get(const std::string& key, const std::string& fallback) const;
    // Like Get, but a value from a file readable by group or others raises platform::Error.
    std::optional<std::string> Secret(const std::string& key) const;

    // Points the product folder ("c:\mercanta\") at the `PastaMercanta` setting, unless the
    // environment variable MERCANTA_DIR names it (that one wins over every file).
    void ApplyProductFolder() const;

    const std::filesystem::path& file() const { return file_; }

  private:
    std::optional<std::string> FromEnvironment(const std::string& key) const;
    std::optional<std::string> FromFile(const std::string& key) const;

    std::string program_;
    std::filesystem::path file_;
};

}  // namespace platform
