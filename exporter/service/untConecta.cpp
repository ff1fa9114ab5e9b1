/*
 * Builds the service request addresses and sends each command as one HTTP POST, turning every
 * failed exchange into false. The text commands share Postar, which converts the body with
 * CorpoDaRequisicao and can hand back the reply. PedacoUtf8 sizes each non-ASCII piece so that
 * CorpoDaRequisicao replaces it with a single '?'. ConsultarSql then splits the reply with
 * Explode. EnviarArquivo instead streams a file through PostFile, with PonteTransferencia passing
 * the client's transfer phases to this object's hooks and from there to the optional listener.
 */
#include "exporter/service/untConecta.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <utility>

#include "exporter/strings/StrCon.h"
#include "platform/http/client.h"

namespace {

// Only Postar applies this connection limit; EnviarArquivo leaves connectTimeout at the client
// default and sets only the stall limit.
constexpr std::chrono::milliseconds kTempoConexao{4000};

// Hands the client's transfer phases to the hooks, without saying which way the bytes go.
class PonteTransferencia : public platform::http::TransferObserver {
  public:
    explicit PonteTransferencia(const TfrmConecta& conecta) : conecta_(conecta) {}
    // The direction is dropped, so the body's phases and then the reply's reach the same hooks one
    // after the other.
    void Begin(platform::http::Direction, std::int64_t total) override {
        conecta_.InicioTransferencia(total);
    }
    void Progress(platform::http::Direction, std::int64_t feito) override {
        conecta_.ProgressoTransferencia(feito);
    }
    void End(platform::http::Direction) override { conecta_.FimTransferencia(); }

  private:
    // Held by reference, so a bridge must not outlive its TfrmConecta; EnviarArquivo keeps it as a
    // local for the single PostFile call.
    const TfrmConecta& conecta_;
};

// Length of the UTF-8 piece starting at `i`: a whole well-formed character, or the longest
// start of one (at least one byte) when it is malformed.
std::size_t PedacoUtf8(std::string_view texto, std::size_t i) {
    const auto b = static_cast<unsigned char>(texto[i]);
    std::size_t tamanho;
    // These bounds apply to the first continuation byte only; later continuation bytes always take
    // 0x80–0xBF.
    unsigned char menor = 0x80, maior = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        tamanho = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        tamanho = 3;
        // After 0xE0 the second byte must be at least 0xA0, which excludes overlong forms. After
        // 0xED it must be at most 0x9F, which excludes surrogates. So ED A0 80 yields three
        // one-byte pieces.
        menor = b == 0xE0 ? 0xA0 : 0x80;
        maior = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        tamanho = 4;
        // After 0xF0 the second byte must be at least 0x90, which excludes overlong forms. After
        // 0xF4 it must be at most 0x8F, which keeps the code point at or below U+10FFFF.
        menor = b == 0xF0 ? 0x90 : 0x80;
        maior = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        // ASCII, a stray continuation byte, 0xC0, 0xC1 and 0xF5–0xFF each form a piece of one
        // byte.
        return 1;
    }
    std::size_t j = i + 1;
    // Stops at the first bad continuation byte or at the end of the text, so a piece never runs
    // past the bytes that remain. Example: E2 82 'd' gives a piece of 2, which leaves 'd' for the
    // next step.
    for (std::size_t k = 1; k < tamanho && j < texto.size(); ++k, ++j) {
        const auto c = static_cast<unsigned char>(texto[j]);
        if (k == 1 ? (c < menor || c > maior) : (c < 0x80 || c > 0xBF))
            break;
    }
    return j - i;
}

// This is the unreserved set of URI syntax. Every other byte is percent-encoded, including each
// byte of a multi-byte character.
bool NaoPrecisaCodificar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

TfrmConecta::TfrmConecta(ConfiguracaoServico configuracao, OuvinteTransferencia* ouvinte)
    : configuracao_(std::move(configuracao)), ouvinte_(ouvinte) {}

// Local mode redirects only the command requests; EnderecoUpload always uses servidorApi.
std::string TfrmConecta::HostDosComandos() const {
    return configuracao_.modoLocal ? configuracao_.hostLocal : configuracao_.servidorApi;
}

std::string TfrmConecta::EnderecoComando(std::string_view comando) const {
    return "http://" + HostDosComandos() + "/consulta/" + std::string(comando) +
           "?header=no&token=" + configuracao_.tokenApi;
}

std::string TfrmConecta::EnderecoComando(std::string_view comando,
                                         std::string_view argumento) const {
    // The argument becomes one path segment whatever it holds: "/", "?" or "#" inside it must
    // not move the request elsewhere or past the token.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string codificado;
    // Encodes byte by byte as %HH with uppercase hex, so '/' (0x2F) becomes %2F and the two-byte
    // 'ç' becomes %C3%A7. An empty argument leaves the path ending in "/".
    for (char c : argumento) {
        if (NaoPrecisaCodificar(c)) {
            codificado += c;
        } else {
            const auto b = static_cast<unsigned char>(c);
            codificado += '%';
            codificado += kHex[b >> 4];
            codificado += kHex[b & 0x0F];
        }
    }
    return "http://" + HostDosComandos() + "/consulta/" + std::string(comando) + "/" + codificado +
           "?header=no&token=" + configuracao_.tokenApi;
}

std::string TfrmConecta::EnderecoUpload() const {
    return "http://" + configuracao_.servidorApi +
           "/consulta/fupload?token=" + configuracao_.tokenApi;
}

std::string TfrmConecta::CorpoDaRequisicao(std::string_view texto) {
    const std::string aparado = StringCollection.AparaControles(texto, ' ');
    std::string corpo;
    // Each piece of one or more bytes becomes exactly one byte, so the body is never longer than
    // the trimmed text.
    corpo.reserve(aparado.size());
    for (std::size_t i = 0; i < aparado.size();) {
        if (static_cast<unsigned char>(aparado[i]) < 0x80) {
            corpo += aparado[i++];
        } else {
            corpo += '?';
            // Skips the whole piece, so a two-byte 'ç' yields one '?' and not two.
            i += PedacoUtf8(aparado, i);
        }
    }
    return corpo;
}

bool TfrmConecta::Postar(const std::string& endereco, std::string_view texto,
                         std::string* resposta) const {
    // Any std::exception thrown while building or running the request is caught below, so Postar
    // reports it as false.
    try {
        platform::http::Options opcoes;
        opcoes.version = platform::http::Version::Http10;
        opcoes.connectTimeout = kTempoConexao;
        opcoes.stallTimeout = configuracao_.tempoSemDados;
        opcoes.headers = {{"Content-Type", "text/plain"},
                          {"Content-Encoding", "multipart/form-data"}};
        opcoes.referer = endereco;
        auto resultado = platform::http::Post(endereco, CorpoDaRequisicao(texto), opcoes);
        // On failure *resposta keeps whatever it held before.
        if (!resultado.ok())
            return false;
        // A null pointer means the reply body is simply discarded.
        if (resposta != nullptr)
            *resposta = std::move(resultado.body);
        return true;
    } catch (const std::exception&) {
        // Failing to even build the client is one more failed exchange.
        return false;
    }
}

bool TfrmConecta::ConsultarSql(std::string_view sql, std::vector<std::string>& linhas) const {
    std::string resposta;
    // An empty reply passes both checks and adds no row, yet the result is true.
    if (!Postar(EnderecoComando("putsql"), sql, &resposta))
        return false;
    // Only an exact "[]" after trimming means no data; "[ ]" or "[{}]" go on to be split.
    if (StringCollection.AparaControles(resposta, ' ') == "[]")
        return false;
    for (std::string& linha : Explode(resposta, "},{"))
        linhas.push_back(std::move(linha));
    return true;
}

bool TfrmConecta::ExecutarSql(std::string_view sql) const {
    return Postar(EnderecoComando("putsql"), sql, nullptr);
}

bool TfrmConecta::SolicitarEmail(std::string_view token) const {
    return Postar(EnderecoComando("enviar", token), "", nullptr);
}

bool TfrmConecta::EnviarArquivo(const std::filesystem::path& arquivo) const {
    platform::http::Options opcoes;
    opcoes.version = platform::http::Version::Http10;
    opcoes.stallTimeout = configuracao_.tempoSemDados;
    // Unlike Postar, nothing here catches, so whatever PostFile throws reaches the caller.
    PonteTransferencia ponte(*this);
    const platform::http::FilePart parte{"image", arquivo.filename().string(), arquivo,
                                         "multipart/form-data", "binary"};
    return platform::http::PostFile(EnderecoUpload(), parte, opcoes, &ponte).ok();
}

std::vector<std::string> TfrmConecta::Explode(std::string_view texto, std::string_view separador) {
    std::vector<std::string> linhas;
    std::string linha;
    const std::size_t n = texto.size();
    // Walks the text once, byte by byte. On a match the index jumps past the separator, so
    // overlapping matches are skipped: "aaa" split at "aa" gives "" and then "a".
    for (std::size_t p = 0; p < n; ++p) {
        const bool separa = !separador.empty() && texto.substr(p, separador.size()) == separador;
        // The final byte is tested even when a match starts there. A one-byte separator in that
        // spot is appended to the row instead of splitting it, so "a,b," at "," gives "a" and
        // "b,".
        const bool ultima = p + 1 == n;
        if (separa || ultima) {
            if (ultima)
                linha += texto[p];
            linhas.push_back(StringCollection.AparaControles(linha, ' '));
            linha.clear();
            // A separator that ends the text moves p onto the final index, so the loop stops
            // without pushing an empty row.
            if (separa)
                p += separador.size() - 1;
        } else {
            linha += texto[p];
        }
    }
    return linhas;
}

std::string TfrmConecta::RetornaPorcentagem(std::int64_t parte, std::int64_t todo) {
    if (todo == 0)
        return "0%";
    // Division is correctly rounded, so an exact half stays exact and rounds away from zero.
    const double porcentagem =
        std::round(static_cast<double>(parte) * 100.0 / static_cast<double>(todo));
    // The buffer fits %.0f of any finite double, which is at most 309 digits plus a sign.
    char texto[400];
    // A small negative ratio rounds to -0.0, which compares equal to 0.0 and so prints "0%" rather
    // than "-0%". For example, -1 of 300 is -0.33, which rounds to -0.0. As another example, 1 of
    // 8 is 12.5, which prints "13%".
    std::snprintf(texto, sizeof texto, "%.0f%%", porcentagem == 0.0 ? 0.0 : porcentagem);
    return texto;
}

// Each hook does nothing when no listener was given, so uploads also work with no window.
void TfrmConecta::InicioTransferencia(std::int64_t tamanho) const {
    if (ouvinte_ != nullptr)
        ouvinte_->InicioTransferencia(tamanho);
}

void TfrmConecta::ProgressoTransferencia(std::int64_t transferido) const {
    if (ouvinte_ != nullptr)
        ouvinte_->ProgressoTransferencia(transferido);
}

void TfrmConecta::FimTransferencia() const {
    if (ouvinte_ != nullptr)
        ouvinte_->FimTransferencia();
}
