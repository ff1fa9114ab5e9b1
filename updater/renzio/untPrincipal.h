// The updater's run, without its window: the package table, the command line, the texts the
// window shows, the settings, and `AtualizarPacote` — one complete update of one product.
//
// `Atualizador` owns one run. What it shows goes through `Tela` (the Qt window in the program,
// a recording stand-in in tests); the database module `TdmDados` is the caller's. Every file
// is addressed in the current folder, as ".\Config.dat" and ".\Pelorim.exe" are; executables
// carry the host's suffix (platform::ExecutableName), so "Pelorim.exe" is ./Pelorim on POSIX.
//
// One update: download the package D + ".zip" into P + ".zip"; delete P + ".bck"; rename the
// executable to P + ".bck"; store the package in TBVERSOES; unpack it into the current folder;
// accept the new executable only when its signature block names the configured publisher and
// verifies under a configured key (updater/assinatura); give it the permission bits of the
// executable it replaces; start it; end. A failed download shows the connection message and
// changes nothing. After the rename, every failure puts the backup back as the executable
// before anything is shown, so a failed update never leaves the product without its program:
// - a package whose gzip header does not store the executable's name (none, or another name)
//   is not unpacked at all and fails like a failed verification;
// - when the executable is still there after the rename (the rename failed), unpacking would
//   overwrite the only copy: it fails with the unpacking error "Error creating " + path instead;
// - an unpacking error (`EGZipError`) is raised to the caller after the backup is back;
// - a failed verification deletes what was unpacked and shows its reason through `Aviso`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/program_settings.h"
#include "updater/dados/untDados.h"

namespace renzio {

inline constexpr std::string_view kTituloAplicacao = ":: Mercanta - Atualizador ::.";
inline constexpr std::string_view kMensagemConexao =
    "Não foi possível conectar ao servidor! Verifique sua internet e tente novamente";
inline constexpr std::string_view kUrlPadrao = "http://127.0.0.1:8080/zorv/atl/";
inline constexpr int kIntervaloTimer = 1500;  // ms

struct Pacote {
    std::string_view produto;   // names the local files and the database row
    std::string_view download;  // names the file on the update host
};
// The package of numbers 1 to 6; nothing for any other.
std::optional<Pacote> BuscarPacote(std::int32_t codigo);

// The arguments after the program's name. The first must be exactly "up" or "UP".
bool ModoAtualizacao(const std::vector<std::string>& argumentos);
// The second argument as a signed 32-bit integer (optional blanks before it, optional sign);
// nothing when it is missing or not an integer.
std::optional<std::int32_t> CodigoDoPacote(const std::vector<std::string>& argumentos);

// done × 100 / total as a whole number (halves away from zero) followed by "%"; "0%" when the
// computation fails (total 0).
std::string RetornaPorcentagem(double feito, double total);
// bytes / 1024 in the Brazilian number format, "#,##0.00 KB": "1.280,00 KB".
std::string RetornaKiloBytes(double bytes);
// A number of kilobytes in that format ("0,00 KB" when it cannot be formatted).
std::string FormatarKB(double kilobytes);

// What the window shows.
struct EstadoJanela {
    std::string caption = "ZorvUpdate...";
    std::string status = "Baixando...";
    std::int64_t maximo = 100;
    std::int64_t posicao = 0;
    bool barra_visivel = true;
    bool status_visivel = true;
};

// What a run needs from its window.
class Tela {
  public:
    virtual ~Tela() = default;
    virtual void DesligarTimer() = 0;
    virtual void Mostrar(const EstadoJanela& estado) = 0;
    // Lets the window repaint and take input while the download blocks.
    virtual void ProcessarEventos() = 0;
    // The message box "Atenção": kind "!" with OK, "?" with Yes and No; its answer.
    virtual int Aviso(const std::string& texto, const std::string& tipo) = 0;
    // Ends the application once the current event returns.
    virtual void Encerrar() = 0;
    // Whether the user closed the window (a running download then stops).
    virtual bool Fechada() const = 0;
};

struct Configuracao {
    std::string url = std::string(kUrlPadrao);  // UrlAtualizacao, ends with "/"
    std::string editor;                         // Editor: the publisher's exact name
    std::string chaves_publicas;                // ChavesPublicas: base64 keys, comma-separated
};
// Reads UrlAtualizacao, Editor and ChavesPublicas (Renzio.conf or RENZIO_<KEY>).
Configuracao LerConfiguracao(const platform::ProgramSettings& settings);

enum class Desfecho {
    Iniciado,          // the new executable was accepted and started
    NaoIniciado,       // accepted, but it could not be started
    FalhaDownload,     // connection message shown, nothing changed
    Cancelado,         // the window was closed during the download, nothing changed
    FalhaVerificacao,  // refused; the backup is the executable again
};

// Reason a refused package gives in its message.
std::string MensagemVerificacao(std::string_view produto, std::string_view motivo);

class Atualizador {
  public:
    Atualizador(Configuracao configuracao, TdmDados& dados, Tela& tela);
    Atualizador(const Atualizador&) = delete;
    Atualizador& operator=(const Atualizador&) = delete;

    // One complete update of product `produto` from download name `download`. Raises
    // `EGZipError` (after the backup is back) when unpacking fails, and platform::Error when the
    // package file cannot be created (nothing changed then).
    Desfecho AtualizarPacote(const std::string& produto, const std::string& download);

    const EstadoJanela& Estado() const { return estado_; }

    // The observer calls these as the transfer goes.
    void InicioTransferencia(std::int64_t total);
    void Progresso(std::int64_t feito);
    void FimTransferencia();

  private:
    Configuracao configuracao_;
    TdmDados& dados_;
    Tela& tela_;
    EstadoJanela estado_;
};

// Starts `programa` without arguments and without waiting, in the current folder; false when
// it could not be started.
bool IniciarPrograma(const std::filesystem::path& programa);

}  // namespace renzio
