/*
 * Carries out one update run and the small helpers around it. `AtualizarPacote` drives the run: it
 * downloads through `platform::http::Download`. An `Observador` forwards the receive events to
 * `InicioTransferencia`, `Progresso` and `FimTransferencia`, which rebuild `estado_` and push it
 * to the `Tela`. It then renames the executable to the backup, stores and unpacks the package, and
 * verifies the signature. The local `restaurar` lambda undoes the rename on every refusal or
 * unpacking error. Nothing is shown or started until the executable is the verified new one or the
 * backup is back.
 */
#include "updater/renzio/untPrincipal.h"

#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include "platform/http/client.h"
#include "platform/paths.h"
#include "updater/assinatura/assinatura.h"
#include "updater/gzip/untGz.h"

// The process environment, handed unchanged to the started program by `posix_spawn` below.
extern char** environ;

namespace renzio {
namespace {

namespace fs = std::filesystem;

// Entry n is package code n (`BuscarPacote` subtracts one); codes 2 to 5 all install the local
// product "Tamboro" from different download names.
constexpr std::array<Pacote, 6> kPacotes{{
    {"Mercanta", "Mercanta"},
    {"Tamboro", "TAMBORO"},
    {"Tamboro", "TAMBORO10"},
    {"Tamboro", "TAMBORO15"},
    {"Tamboro", "TAMBORO30"},
    {"Pelorim", "Pelorim"},
}};

// The run's progress events, passed on to the updater; stops the transfer when the window
// was closed.
struct Cancelamento {};

// `ultimo_` starts at -1 so the first receive progress, even 0 bytes, always reaches the updater.
// Later repeats of the same count are skipped, but events are still processed on every call so a
// close is noticed.
class Observador : public platform::http::TransferObserver {
  public:
    Observador(Atualizador& atualizador, Tela& tela) : atualizador_(atualizador), tela_(tela) {}
    void Begin(platform::http::Direction direcao, std::int64_t total) override {
        if (direcao == platform::http::Direction::Receive)
            atualizador_.InicioTransferencia(total);
    }
    void Progress(platform::http::Direction direcao, std::int64_t feito) override {
        if (direcao != platform::http::Direction::Receive)
            return;
        if (feito != ultimo_) {
            ultimo_ = feito;
            atualizador_.Progresso(feito);
        }
        tela_.ProcessarEventos();
        // Throwing out of the transfer callback is how a close stops the download;
        // `AtualizarPacote` catches `Cancelamento` before anything on disk was renamed.
        if (tela_.Fechada())
            throw Cancelamento{};
    }
    void End(platform::http::Direction direcao) override {
        if (direcao == platform::http::Direction::Receive)
            atualizador_.FimTransferencia();
    }

  private:
    Atualizador& atualizador_;
    Tela& tela_;
    std::int64_t ultimo_ = -1;
};

// The stored name as the unpacking uses it: its last component.
std::string UltimoComponente(const std::string& nome) {
    // Backslash, slash and colon all count as separators, so a stored "dir\Pelorim" or "C:Pelorim"
    // compares as "Pelorim".
    const std::size_t barra = nome.find_last_of("\\/:");
    return barra == std::string::npos ? nome : nome.substr(barra + 1);
}

bool Existe(const fs::path& caminho) {
    std::error_code ec;
    // `symlink_status` is used so a dangling link still counts as present; any lookup error counts
    // as absent.
    return fs::symlink_status(caminho, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

std::optional<Pacote> BuscarPacote(std::int32_t codigo) {
    // Example: 3 passes the range check and returns `kPacotes[2]`, {"Tamboro", "TAMBORO10"}; 0, 7
    // and negatives return nothing.
    if (codigo < 1 || codigo > static_cast<std::int32_t>(kPacotes.size()))
        return std::nullopt;
    return kPacotes[static_cast<std::size_t>(codigo - 1)];
}

bool ModoAtualizacao(const std::vector<std::string>& argumentos) {
    // Case must match exactly: "Up" or " UP" is refused.
    return !argumentos.empty() && (argumentos[0] == "up" || argumentos[0] == "UP");
}

std::optional<std::int32_t> CodigoDoPacote(const std::vector<std::string>& argumentos) {
    if (argumentos.size() < 2)
        return std::nullopt;
    std::string_view texto = argumentos[1];
    // Only leading spaces and tabs are skipped; a trailing blank makes `fim` stop short and the
    // text is refused.
    while (!texto.empty() && (texto.front() == ' ' || texto.front() == '\t'))
        texto.remove_prefix(1);
    if (!texto.empty() && texto.front() == '+')
        texto.remove_prefix(1);
    // A second '+' is refused here because `from_chars` would not accept it. A '-' passes on to
    // `from_chars`, which parses signed values.
    if (texto.empty() || texto.front() == '+')
        return std::nullopt;
    std::int32_t valor = 0;
    const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
    // Overflow of 32 bits ("4294967302") gives `result_out_of_range`; leftover characters ("6a")
    // leave `fim` short. Both yield nothing.
    if (erro != std::errc() || fim != texto.data() + texto.size())
        return std::nullopt;
    return valor;
}

std::string RetornaPorcentagem(double feito, double total) {
    const double valor = feito * 100.0 / total;
    // With total 0 the division gives an infinity or NaN, so these checks return "0%". The bound
    // keeps the cast to long long in range. Example: 1 of 8 is 12.5, rounded to 13.
    if (total == 0.0 || !std::isfinite(valor) || std::fabs(valor) > 9.0e15)
        return "0%";
    return std::to_string(static_cast<long long>(std::round(valor))) + "%";
}

std::string FormatarKB(double kilobytes) {
    // Example: 999.999 KB becomes 100000 hundredths, integer part "1000", grouped "1.000",
    // remainder 0, giving "1.000,00 KB".
    const double centesimos = std::round(kilobytes * 100.0);
    if (!std::isfinite(centesimos) || std::fabs(centesimos) > 9.0e15)
        return "0,00 KB";
    long long valor = static_cast<long long>(centesimos);
    const bool negativo = valor < 0;
    if (negativo)
        valor = -valor;
    const std::string inteiro = std::to_string(valor / 100);
    std::string agrupado;
    for (std::size_t i = 0; i < inteiro.size(); ++i) {
        // A dot goes before each digit that has a multiple of three digits left, counting itself:
        // "1280" gets one before "280".
        if (i > 0 && (inteiro.size() - i) % 3 == 0)
            agrupado += '.';
        agrupado += inteiro[i];
    }
    const long long resto = valor % 100;
    return (negativo ? "-" : "") + agrupado + "," + (resto < 10 ? "0" : "") +
           std::to_string(resto) + " KB";
}

std::string RetornaKiloBytes(double bytes) {
    return FormatarKB(bytes / 1024.0);
}

Configuracao LerConfiguracao(const platform::ProgramSettings& settings) {
    Configuracao c;
    // An unset Editor stays empty, and `AtualizarPacote` then refuses every package.
    c.url = settings.Get("UrlAtualizacao", std::string(kUrlPadrao));
    c.editor = settings.Get("Editor", "");
    c.chaves_publicas = settings.Get("ChavesPublicas", "");
    return c;
}

std::string MensagemVerificacao(std::string_view produto, std::string_view motivo) {
    return "A atualização de " + std::string(produto) + " foi recusada: " + std::string(motivo) +
           ". O programa anterior foi mantido.";
}

Atualizador::Atualizador(Configuracao configuracao, TdmDados& dados, Tela& tela)
    : configuracao_(std::move(configuracao)), dados_(dados), tela_(tela) {}

void Atualizador::InicioTransferencia(std::int64_t total) {
    estado_.maximo = total;
    tela_.Mostrar(estado_);
}

void Atualizador::Progresso(std::int64_t feito) {
    estado_.posicao = feito;
    estado_.status = "Baixando ... " + RetornaKiloBytes(static_cast<double>(feito)) + " de " +
                     FormatarKB(static_cast<double>(estado_.maximo) / 1024.0);
    estado_.caption = "Download em ... " + RetornaPorcentagem(static_cast<double>(feito),
                                                              static_cast<double>(estado_.maximo));
    tela_.Mostrar(estado_);
}

void Atualizador::FimTransferencia() {
    estado_.posicao = 0;
    estado_.caption = "Finalizado ...";
    estado_.status = "Download Finalizado ...";
    // Only the bar is hidden; `status_visivel` keeps its value so the final status text stays on
    // screen.
    estado_.barra_visivel = false;
    tela_.Mostrar(estado_);
}

Desfecho Atualizador::AtualizarPacote(const std::string& produto, const std::string& download) {
    // 1. No second run may start while this one processes events.
    tela_.DesligarTimer();

    // Local names use `produto`, while the URL uses `download`: package 3 fetches "TAMBORO10.zip"
    // into "Tamboro.zip".
    const std::string nome_exe = platform::ExecutableName(produto + ".exe");
    const fs::path pacote = platform::MapPath(".\\" + produto + ".zip");
    const fs::path backup = platform::MapPath(".\\" + produto + ".bck");
    const fs::path executavel = platform::MapPath(".\\" + nome_exe);

    // 2.-4. Create the package file, show the progress, download.
    estado_.barra_visivel = true;
    estado_.status_visivel = true;
    tela_.Mostrar(estado_);
    platform::http::Options opcoes;
    opcoes.version = platform::http::Version::Http11;
    opcoes.headers = {{"Accept", "text/html, */*"},
                      {"User-Agent", "Mozilla/3.0 (compatible; Indy Library)"}};
    Observador observador(*this, tela_);
    platform::http::Result resultado;
    try {
        resultado = platform::http::Download(configuracao_.url + download + ".zip", pacote, opcoes,
                                             &observador);
    } catch (const Cancelamento&) {
        tela_.Encerrar();
        return Desfecho::Cancelado;
    }
    // Reached for a refused request, an unreachable host or a body shorter than announced. The
    // executable has not been touched yet.
    if (!resultado.ok()) {
        tela_.Aviso(std::string(kMensagemConexao), "!");
        tela_.Encerrar();
        return Desfecho::FalhaDownload;
    }

    // 5.-6. Keep the current executable as the backup. Failures are not reported here; they
    // show below, when the executable is found still in place.
    const bool existia = Existe(executavel);
    std::error_code ec;
    // Removing a missing backup only sets `ec`; it is overwritten by the rename, so `renomeado`
    // reflects the rename alone.
    fs::remove(backup, ec);
    bool renomeado = false;
    if (existia) {
        fs::rename(executavel, backup, ec);
        renomeado = !ec;
    }
    // Puts things back as they were before the rename.
    const auto restaurar = [&] {
        std::error_code e;
        if (renomeado) {
            fs::remove(executavel, e);
            fs::rename(backup, executavel, e);
        } else if (!existia) {
            fs::remove(executavel, e);
        }
    };

    // 8. Store the package (reports its own failures).
    dados_.GravarEXE(produto, pacote);

    // 9. Unpack — only a package that holds this product's executable.
    std::string nome_gravado;
    std::uint32_t hora = 0;
    // Only the gzip header is read here, to get the stored name, and the reader is closed at once.
    LeitorGz* leitor = AbrirGz(pacote.string(), nome_gravado, hora);
    FecharGz(leitor);
    if (UltimoComponente(nome_gravado) != nome_exe) {
        restaurar();
        tela_.Aviso(MensagemVerificacao(produto, "o pacote não contém o executável " + nome_exe),
                    "!");
        tela_.Encerrar();
        return Desfecho::FalhaVerificacao;
    }
    const std::string pasta = "./";
    // The rename failed, so the original executable is the only copy; unpacking over it is refused
    // with the unpacking error for that path.
    if (existia && !renomeado)
        throw EGZipError(1, pasta + nome_exe);
    try {
        DescompactarGz(pacote.string(), pasta);
    } catch (const EGZipError&) {
        restaurar();
        throw;
    }

    // 10. Accept only the configured publisher's signature.
    namespace as = assinatura;
    std::string motivo;
    try {
        const auto chaves = as::LerChavesPublicas(configuracao_.chaves_publicas);
        // With no editor configured, `Verificar` is not called and the reason below replaces the
        // generic description.
        const as::Verificacao v = configuracao_.editor.empty()
                                      ? as::Verificacao::EditorDiferente
                                      : as::Verificar(executavel, configuracao_.editor, chaves);
        if (v != as::Verificacao::Valida)
            motivo =
                configuracao_.editor.empty() ? "nenhum editor está configurado" : as::Descrever(v);
    } catch (const platform::Error& e) {
        motivo = e.what();
    }
    if (!motivo.empty()) {
        restaurar();
        tela_.Aviso(MensagemVerificacao(produto, motivo), "!");
        tela_.Encerrar();
        return Desfecho::FalhaVerificacao;
    }
    // The accepted executable takes the permission bits of the one it replaces.
    const fs::perms bits = renomeado ? fs::status(backup, ec).permissions()
                                     : fs::perms::owner_all | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read |
                                           fs::perms::others_exec;
    fs::permissions(executavel, bits & fs::perms::mask, ec);

    // 11.-12. Start it and end.
    const bool iniciado = IniciarPrograma(executavel);
    tela_.Encerrar();
    return iniciado ? Desfecho::Iniciado : Desfecho::NaoIniciado;
}

bool IniciarPrograma(const fs::path& programa) {
    const std::string caminho = programa.string();
    // The child gets only its own path as argv[0] and the current folder; its pid is not kept and
    // it is not waited for.
    std::vector<char*> argv{const_cast<char*>(caminho.c_str()), nullptr};
    pid_t pid = 0;
    return ::posix_spawn(&pid, caminho.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

}  // namespace renzio
