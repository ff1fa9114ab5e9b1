// Feeds arbitrary bytes to the settings-file reader and writer. Each input becomes the whole
// file; a few keys are read, then one key is written, and two properties must hold: the written
// value reads back, and every other key reads as before.
#include <stdlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "platform/ini.h"
#include "platform/test_support.h"

namespace {

const std::filesystem::path& File() {
    static const std::filesystem::path file =
        platform::testing::NewScratchFile("ini_fuzz", "fuzz.ini");
    return file;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// A value the file can hold exactly: one line, no blanks at either end, within the read limit.
std::string StorableValue(std::string_view text) {
    text = text.substr(0, text.find_first_of("\r\n"));
    text = text.substr(0, platform::IniFile::kReadLimit);
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kKeys = {{
    {"Email", "Host"},
    {"Email", "Mensagem"},
    {"MES", "ultimo"},
    {"email", "REM"},
    {"Fz", "key"},
    {"s", "k"},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(File(), std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    platform::IniFile ini(File());

    // Names taken from the input reach corners the fixed names do not.
    const std::string_view head = input.substr(0, 16);
    (void)ini.ReadString(head.substr(0, head.size() / 2), head.substr(head.size() / 2), "");
    (void)ini.ReadInteger("MES", "ultimo", 0);

    std::array<std::string, kKeys.size()> before;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        before[i] = ini.ReadString(kKeys[i].first, kKeys[i].second, "<missing>");
    }
    const std::size_t target = size == 0 ? 0 : static_cast<unsigned char>(input[0]) % kKeys.size();
    const std::string value = StorableValue(input.substr(size / 2));
    ini.WriteString(kKeys[target].first, kKeys[target].second, value);

    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        const std::string now = ini.ReadString(kKeys[i].first, kKeys[i].second, "<missing>");
        if (i == target ? now != value : now != before[i])
            abort();
    }
    return 0;
}
