// The exporter's settings file, "fcfg.ini" beside the executable: the shipment data edited by the
// configuration dialog (section "Email") and the month stamp of the last send (section "MES").
//
// This unit owns the file's format only; the dialog owns the values while the program runs.
// `LerConfig` reads what the dialog shows, `GravarConfig` writes the twelve keys of "Email" in
// their fixed order (the four mail-server keys always empty and the two flags always "0": the
// program never uses them, so no server password is ever stored), `LerUltimoEnvio` and
// `GravarUltimoEnvio` read and write the month stamp. Every call opens and closes the file.
//
// The message text is stored as upper-case hexadecimal digits of its Windows-1252 bytes, each
// line followed by CR LF. Reading accepts either letter case and splits lines at CR, LF or CR LF.
// Hexadecimal text that is not well formed is decoded up to the first pair that is not two hex
// digits; a lone last digit (what the 2047-character read limit leaves of a long message) is
// dropped. Characters Windows-1252 cannot hold are stored as '?'.
//
// Failure: reading never raises; a missing file, section or key gives the defaults. A write the
// system refuses raises platform::Error "Unable to write to <full path>"; keys written before the
// refused one stay written. A value holding a line break is refused with platform::Error before
// anything of that key is written.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pelorim {

// The twelve keys of section "Email", in the order a save writes them.
inline constexpr std::array<std::string_view, 12> kChavesEmail = {
    "Host", "Port", "User", "Pass", "Assunto",  "SSL",
    "TLS",  "Rem",  "Des",  "7Zip", "Contador", "Mensagem"};

// The 7-Zip command used when the file names none.
#ifdef _WIN32
inline constexpr std::string_view kCaminho7ZipPadrao = "C:\\Progra~1\\7-Zip\\7z.exe";
#else
inline constexpr std::string_view kCaminho7ZipPadrao = "7zz";
#endif

// What the configuration dialog shows and saves, with the defaults of a missing file.
struct ConfigEnvio {
    std::string Assunto = "XMLs Empresa";                       // "Assunto": e-mail subject
    std::string Remetente;                                      // "Rem": the sender's name
    std::string EmailContador;                                  // "Des": the accountant's address
    std::string Caminho7Zip = std::string(kCaminho7ZipPadrao);  // "7Zip"
    std::string Contador;                                       // "Contador": the accountant's name
    std::vector<std::string> Mensagem;                          // "Mensagem": the message's lines

    friend bool operator==(const ConfigEnvio&, const ConfigEnvio&) = default;
};

// "fcfg.ini" in the folder of the running executable (not the current folder).
std::filesystem::path CaminhoFcfg();

ConfigEnvio LerConfig(const std::filesystem::path& arquivo);
inline ConfigEnvio LerConfig() {
    return LerConfig(CaminhoFcfg());
}

void GravarConfig(const ConfigEnvio& config, const std::filesystem::path& arquivo);
inline void GravarConfig(const ConfigEnvio& config) {
    GravarConfig(config, CaminhoFcfg());
}

// Month stamp of a calendar month: ano × 15 + mes, mes from 1 to 12. Later months have larger
// stamps; 0 means no send recorded.
constexpr int CarimboMes(int ano, int mes) {
    return ano * 15 + mes;
}

// "MES"/"ultimo"; 0 when the file, the key or a number is missing, or on any error.
int LerUltimoEnvio(const std::filesystem::path& arquivo) noexcept;
inline int LerUltimoEnvio() noexcept {
    try {
        return LerUltimoEnvio(CaminhoFcfg());
    } catch (...) {
        return 0;
    }
}

void GravarUltimoEnvio(int carimbo, const std::filesystem::path& arquivo);
inline void GravarUltimoEnvio(int carimbo) {
    GravarUltimoEnvio(carimbo, CaminhoFcfg());
}

// The "Mensagem" value of some lines, and the lines of such a value.
std::string CodificarMensagem(const std::vector<std::string>& linhas);
std::vector<std::string> DecodificarMensagem(std::string_view hexadecimal);

}  // namespace pelorim
