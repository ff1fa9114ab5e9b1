/*
 * Collects document numbers cut out of exported file names and lists the gaps between them.
 * `VerificarAusentes` builds the terminal's three folder paths per document kind under the month
 * folder, `ListarNumeros` appends the number window of each folder's "*.xml" files to one vector
 * per kind, and `CalcularAusentes` sorts that vector and expands every gap. Progress lines go to
 * the caller's `controle` log; a terminal name refused by `NomePermitido` yields an empty result
 * and no log line.
 */
#include "exporter/export/Ausentes.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "exporter/export/Pastas.h"
#include "exporter/export/Periodo.h"
#include "exporter/strings/StrCon.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace pelorim {

namespace {

// Names shorter than the extension are refused before `substr`; the upper-casing makes ".xml",
// ".XML" and mixed case all match.
bool TerminaEmXml(const std::string& nome) {
    if (nome.size() < 4)
        return false;
    return StringCollection.Maiusculas(nome.substr(nome.size() - 4)) == ".XML";
}

// Only decimal digits, at least one; the windows are at most 8 characters wide.
bool ComoNumero(std::string_view texto, std::int64_t& numero) {
    // At most 18 digits always fits in int64 (19 digits), so the parse cannot overflow; the
    // digits-only test also refuses a sign that `from_chars` would accept.
    if (texto.empty() || texto.size() > 18)
        return false;
    if (!std::all_of(texto.begin(), texto.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), numero);
    return erro == std::errc() && fim == texto.data() + texto.size();
}

}  // namespace

void ListarNumeros(const fs::path& pasta, int modelo, int deslocamento,
                   std::vector<std::int64_t>& numeros, std::vector<std::string>& controle) {
    // Example: CF-e cancellations have offset -1, so their window starts at 33 instead of 34;
    // NFC-e cancellations start at 28 instead of 27.
    const int inicio = (modelo == 59 ? 34 : 27) + deslocamento;
    const int quantidade = modelo == 59 ? 6 : 8;
    std::error_code erro;
    // A missing folder, a file or a symbolic link returns before any log line, so "Passo x" marks
    // only real folders.
    if (fs::is_symlink(pasta, erro) || !fs::is_directory(pasta, erro))
        return;
    std::vector<std::string> nomes;
    // The walk stops at the first error, and the check after the loop then discards every name
    // gathered from this folder.
    for (fs::directory_iterator it(pasta, erro), fim; !erro && it != fim; it.increment(erro)) {
        std::error_code tipo;
        // Subfolders and other non-regular entries are skipped; an error while checking the type
        // counts as not regular.
        if (!it->is_regular_file(tipo))
            continue;
        std::string nome = it->path().filename().string();
        if (TerminaEmXml(nome))
            nomes.push_back(std::move(nome));
    }
    if (erro)
        return;
    // Sorting fixes the order of the log lines; the numbers themselves are sorted again by
    // `CalcularAusentes`.
    std::sort(nomes.begin(), nomes.end());
    controle.emplace_back("Passo x");
    for (const std::string& nome : nomes) {
        const std::string janela = StringCollection.Copiar(nome, inicio, quantidade);
        std::int64_t numero = 0;
        if (ComoNumero(janela, numero))
            numeros.push_back(numero);
        else
            controle.push_back("Numero ignorado: " + nome);
        // Logged for every xml file, whether or not its window was a number.
        controle.emplace_back("Passo Y");
    }
}

std::vector<std::string> CalcularAusentes(std::vector<std::int64_t> numeros) {
    std::vector<std::string> ausentes;
    std::sort(numeros.begin(), numeros.end());
    // `i + 1 < size` stays correct for an empty vector; equal neighbours give an empty inner
    // range. Example: {123, 124, 127} gives "125" and "126".
    for (std::size_t i = 0; i + 1 < numeros.size(); ++i) {
        for (std::int64_t n = numeros[i] + 1; n < numeros[i + 1]; ++n)
            ausentes.push_back(std::to_string(n));
    }
    return ausentes;
}

AusentesTerminal VerificarAusentes(const ModeloPeriodo& periodo, std::string_view terminal,
                                   std::vector<std::string>& controle) {
    struct Pasta {
        std::string_view literal;
        int modelo;
        int deslocamento;
    };
    // The offset moves the window for cancellation files, whose names begin with "c" before the
    // key.
    static constexpr Pasta kPastasCfe[] = {{"\\CFE\\vendas\\", 59, 0},
                                           {"\\CFE\\Canceladas\\", 59, 0},
                                           {"\\CFE\\cancelamentos\\", 59, -1}};
    static constexpr Pasta kPastasNfce[] = {{"\\NFCE\\vendas\\", 60, 0},
                                            {"\\NFCE\\Canceladas\\", 60, 0},
                                            {"\\NFCE\\cancelamentos\\", 60, 1}};
    AusentesTerminal resultado;
    if (!NomePermitido(terminal))
        return resultado;
    const std::string base = "C:\\Mercanta\\Arquivos\\" + periodo.PastaMes();
    // One vector is shared by the three folders of a kind, so gaps are found across sales,
    // cancelled and cancellation files together.
    auto listar = [&](const Pasta(&pastas)[3]) {
        std::vector<std::int64_t> numeros;
        for (const Pasta& p : pastas) {
            const fs::path pasta =
                platform::MapPath(base + std::string(p.literal) + std::string(terminal));
            ListarNumeros(pasta, p.modelo, p.deslocamento, numeros, controle);
        }
        return CalcularAusentes(std::move(numeros));
    };
    resultado.cfe = listar(kPastasCfe);
    resultado.nfce = listar(kPastasNfce);
    return resultado;
}

}  // namespace pelorim
