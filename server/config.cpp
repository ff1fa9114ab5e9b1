/*
 * Reads and checks the service settings, turning each missing or malformed value into
 * platform::Error before the service starts. A message names the settings file and the expected
 * form, never the token value.
 */
#include "server/config.h"

#include <charconv>

#include "platform/error.h"
#include "platform/program_settings.h"

namespace servidor {

// Only exactly 32 characters, each 0-9 or a-f, pass: "ABC" fails on length, and 32 upper-case hex
// digits fail on the first letter.
bool TokenValido(const std::string& token) {
    if (token.size() != 32)
        return false;
    for (char c : token) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

Configuracao LerConfiguracao(const std::filesystem::path& pasta) {
    const platform::ProgramSettings settings("servidor", pasta);
    Configuracao config;
    const auto token = settings.Secret("token");
    if (!token) {
        throw platform::Error("The setting token is missing from " + settings.file().string() +
                              " (32 lower-case hexadecimal characters).");
    }
    if (!TokenValido(*token)) {
        throw platform::Error("The setting token in " + settings.file().string() +
                              " must be 32 lower-case hexadecimal characters.");
    }
    config.token = *token;
    config.smtp = settings.Get("smtp", "");
    config.remetente = settings.Get("remetente", config.remetente);
    // The value must be all digits, read as megabytes, from 1 to 1 << 20. "5MB" leaves text unread
    // and "0" is refused; "5" gives 5 << 20 = 5242880 bytes.
    if (auto limite = settings.Get("limite_upload_mb")) {
        std::size_t mb = 0;
        auto [end, ec] = std::from_chars(limite->data(), limite->data() + limite->size(), mb);
        if (ec != std::errc() || end != limite->data() + limite->size() || mb == 0 ||
            mb > (std::size_t{1} << 20)) {
            throw platform::Error("The setting limite_upload_mb must be a positive number of MB.");
        }
        config.limite_upload_bytes = mb << 20;
    }
    return config;
}

}  // namespace servidor
