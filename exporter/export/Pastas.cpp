/*
 * Carries out the export run's folder commands on the host and checks the names it takes from the
 * database. `Resolver` first checks that a name is one plain component, then maps the Windows
 * working folder and matches the name against existing entries; only then do `CriarPasta` or
 * `RemoverPastaVazia` act. Every filesystem error lands in an `error_code` and is dropped.
 */
#include "exporter/export/Pastas.h"

#include <filesystem>
#include <system_error>

#include "platform/paths.h"

namespace fs = std::filesystem;

namespace pelorim {

bool NomePermitido(std::string_view nome) {
    if (nome.empty() || nome == "." || nome == "..")
        return false;
    // The length 3 puts the NUL byte into the searched set; the literal alone would make a view
    // that ends before it.
    return nome.find_first_of(std::string_view("\\/\0", 3)) == std::string_view::npos;
}

std::string NomeDoArquivo(std::string_view caminho) {
    // ":" also cuts, so "C:\x\.." gives "..", which `NomePermitido` refuses later. A text with no
    // separator comes back whole.
    const auto corte = caminho.find_last_of("\\/:");
    return std::string(corte == std::string_view::npos ? caminho : caminho.substr(corte + 1));
}

namespace {

// The host folder `nome` inside `pasta_windows`, or nothing when the working folder is missing
// or the name is not allowed.
bool Resolver(std::string_view pasta_windows, std::string_view nome, fs::path& destino) {
    if (!NomePermitido(nome))
        return false;
    const fs::path pasta = platform::MapPath(pasta_windows);
    std::error_code erro;
    if (!fs::is_directory(pasta, erro))
        return false;
    // `MatchComponent` gets the existing folder, so an entry whose name differs only in letter
    // case is reused.
    destino = pasta / platform::MatchComponent(pasta, nome);
    return true;
}

}  // namespace

void CriarPasta(std::string_view pasta_windows, std::string_view nome) {
    fs::path destino;
    if (!Resolver(pasta_windows, nome, destino))
        return;
    std::error_code erro;
    fs::create_directory(destino, erro);
}

void RemoverPastaVazia(std::string_view pasta_windows, std::string_view nome) {
    fs::path destino;
    if (!Resolver(pasta_windows, nome, destino))
        return;
    std::error_code erro;
    // The symlink test comes first, so a link to a folder is never removed, even when it points to
    // an empty one.
    if (fs::is_symlink(destino, erro) || !fs::is_directory(destino, erro))
        return;
    if (fs::is_empty(destino, erro) && !erro)
        fs::remove(destino, erro);
}

}  // namespace pelorim
