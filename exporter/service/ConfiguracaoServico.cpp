/*
 * Reads the service settings in a fixed order: ServidorApi, then TokenApi, then ModoLocal. Each is
 * checked, and platform::Error is raised at the first that cannot be used, so a bad host is
 * reported before a missing token. A missing ServidorApi or ModoLocal keeps the struct default.
 */
#include "exporter/service/ConfiguracaoServico.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/error.h"
#include "platform/program_settings.h"

namespace {

bool HostValido(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        // Letters, digits, ".", "-", "_", ":" and brackets admit names, IPv4 and bracketed IPv6
        // addresses, each with a port. "/", "?" and spaces are refused, so a scheme or a path
        // fails.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ||
               c == ':' || c == '[' || c == ']';
    });
}

std::string Minusculas(std::string texto) {
    for (char& c : texto)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return texto;
}

}  // namespace

bool TokenApiValido(std::string_view token) {
    return token.size() == 32 && std::all_of(token.begin(), token.end(), [](char c) {
               // Exactly 32 characters, each 0-9 or a-f, so upper-case hexadecimal is refused.
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

ConfiguracaoServico LerConfiguracaoServico(const platform::ProgramSettings& settings) {
    ConfiguracaoServico configuracao;

    if (auto servidor = settings.Get("ServidorApi")) {
        if (!HostValido(*servidor)) {
            throw platform::Error(
                "The setting ServidorApi is refused: it must be a host name or address, "
                "optionally followed by :port (for example servico.local:8080), without "
                "\"http://\" or a path.");
        }
        configuracao.servidorApi = *servidor;
    }

    const auto token = settings.Secret("TokenApi");
    if (!token) {
        // The message says where the token may be set: the settings file's path and the
        // environment variable.
        throw platform::Error("The setting TokenApi is missing: set it in " +
                              settings.file().string() +
                              " or in PELORIM_TOKENAPI (32 lower-case hexadecimal characters).");
    }
    if (!TokenApiValido(*token)) {
        throw platform::Error(
            "The setting TokenApi is refused: it must be exactly 32 lower-case hexadecimal "
            "characters (0-9, a-f).");
    }
    configuracao.tokenApi = *token;

    if (auto modo = settings.Get("ModoLocal")) {
        static constexpr std::array<std::string_view, 5> kSim = {"1", "true", "sim", "s", "yes"};
        static constexpr std::array<std::string_view, 6> kNao = {"0",   "false", "nao",
                                                                 "não", "n",     "no"};
        // The value is lower-cased first, so "TRUE" and "Sim" match. A value in neither list
        // raises, and one in kNao leaves modoLocal false.
        const std::string valor = Minusculas(*modo);
        if (std::find(kSim.begin(), kSim.end(), valor) != kSim.end()) {
            configuracao.modoLocal = true;
        } else if (std::find(kNao.begin(), kNao.end(), valor) == kNao.end()) {
            throw platform::Error("The setting ModoLocal is refused: \"" + *modo +
                                  "\" is not one of 1/0, true/false, sim/nao, yes/no.");
        }
    }
    return configuracao;
}

ConfiguracaoServico LerConfiguracaoServico() {
    // Uses ProgramSettings for "Pelorim" without a folder argument.
    return LerConfiguracaoServico(platform::ProgramSettings("Pelorim"));
}
