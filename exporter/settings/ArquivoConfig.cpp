/*
 * Implements the settings calls: every read and write opens its own platform::IniFile on the given
 * path, and the message value passes through the hex codec below in both directions.
 */
#include "exporter/settings/ArquivoConfig.h"

#include <string>

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/ini.h"
#include "platform/paths.h"

namespace pelorim {
namespace {

constexpr std::string_view kSecaoEmail = "Email";
constexpr std::string_view kSecaoMes = "MES";
constexpr std::string_view kChaveUltimo = "ultimo";

// Gives -1 for anything that is not a hex digit, which is how DecodificarMensagem finds where
// well-formed text ends.
int ValorHex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace

std::filesystem::path CaminhoFcfg() {
    // Windows would open "FCFG.INI" as well; so does the host, when that is what exists.
    const std::filesystem::path pasta = platform::ExecutableFolder();
    return pasta / platform::MatchComponent(pasta, "fcfg.ini");
}

std::string CodificarMensagem(const std::vector<std::string>& linhas) {
    static constexpr char kDigitos[] = "0123456789ABCDEF";
    std::string hexadecimal;
    for (const std::string& linha : linhas) {
        // Each line is converted to Windows-1252 and gets CR LF before encoding, so one empty line
        // gives 0D0A and no lines give empty text.
        for (char c : platform::Utf8ToCp1252(linha) + "\r\n") {
            const auto byte = static_cast<unsigned char>(c);
            // The high nibble comes first: byte 0xE7 gives kDigitos[14], which is E, then
            // kDigitos[7], which is 7.
            hexadecimal.push_back(kDigitos[byte >> 4]);
            hexadecimal.push_back(kDigitos[byte & 0x0F]);
        }
    }
    return hexadecimal;
}

std::vector<std::string> DecodificarMensagem(std::string_view hexadecimal) {
    std::string bytes;
    // Stepping in pairs while i + 1 is below the size drops a lone last digit; a bad pair stops
    // decoding there.
    for (std::size_t i = 0; i + 1 < hexadecimal.size(); i += 2) {
        const int alto = ValorHex(hexadecimal[i]);
        const int baixo = ValorHex(hexadecimal[i + 1]);
        if (alto < 0 || baixo < 0)
            break;
        // For e7 this gives 14 × 16 + 7 = 231.
        bytes.push_back(static_cast<char>(alto * 16 + baixo));
    }
    std::vector<std::string> linhas;
    std::string linha;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') {
            linha.push_back(bytes[i]);
            continue;
        }
        linhas.push_back(platform::Cp1252ToUtf8(linha));
        linha.clear();
        // CR, LF and CR LF each end one line. Skipping the LF after a CR keeps CR LF from giving
        // an extra empty line, while LF CR still gives two breaks.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
    }
    // Text after the last break becomes a line of its own; a final break adds no empty line.
    if (!linha.empty())
        linhas.push_back(platform::Cp1252ToUtf8(linha));
    return linhas;
}

ConfigEnvio LerConfig(const std::filesystem::path& arquivo) {
    const platform::IniFile ini(arquivo);
    // A default-built ConfigEnvio supplies the value of each missing key; a missing message reads
    // as empty text, which decodes to no lines.
    const ConfigEnvio padrao;
    ConfigEnvio config;
    config.Assunto = ini.ReadString(kSecaoEmail, "Assunto", padrao.Assunto);
    config.Remetente = ini.ReadString(kSecaoEmail, "Rem", padrao.Remetente);
    config.EmailContador = ini.ReadString(kSecaoEmail, "Des", padrao.EmailContador);
    config.Contador = ini.ReadString(kSecaoEmail, "Contador", padrao.Contador);
    config.Caminho7Zip = ini.ReadString(kSecaoEmail, "7Zip", padrao.Caminho7Zip);
    config.Mensagem = DecodificarMensagem(ini.ReadString(kSecaoEmail, "Mensagem", ""));
    return config;
}

void GravarConfig(const ConfigEnvio& config, const std::filesystem::path& arquivo) {
    // Values in the order of kChavesEmail. The mail-server keys and flags are kept in the file
    // for its shape only; the program never reads them.
    const std::array<std::string, 12> valores = {
        "",
        "",
        "",
        "",
        config.Assunto,
        "0",
        "0",
        config.Remetente,
        config.EmailContador,
        config.Caminho7Zip,
        config.Contador,
        CodificarMensagem(config.Mensagem),
    };
    // A line break would end the value early; refuse before writing anything.
    for (std::size_t i = 0; i < valores.size(); ++i) {
        // All twelve values are checked before the file is opened for writing.
        if (valores[i].find_first_of("\r\n") != std::string::npos) {
            throw platform::Error("Cannot store that setting in " + arquivo.string() +
                                  ": the value of " + std::string(kChavesEmail[i]) +
                                  " holds a line break");
        }
    }
    platform::IniFile ini(arquivo);
    for (std::size_t i = 0; i < valores.size(); ++i) {
        ini.WriteString(kSecaoEmail, kChavesEmail[i], valores[i]);
    }
}

int LerUltimoEnvio(const std::filesystem::path& arquivo) noexcept {
    try {
        return platform::IniFile(arquivo).ReadInteger(kSecaoMes, kChaveUltimo, 0);
    } catch (...) {
        return 0;
    }
}

void GravarUltimoEnvio(int carimbo, const std::filesystem::path& arquivo) {
    platform::IniFile(arquivo).WriteString(kSecaoMes, kChaveUltimo, std::to_string(carimbo));
}

}  // namespace pelorim
