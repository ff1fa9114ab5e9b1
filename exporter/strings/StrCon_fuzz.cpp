// Feeds arbitrary bytes to the string helpers. Layout of an input: byte 0 is the start position,
// byte 1 the limit / replacement character, byte 2 the length of the substring, then the
// substring, then the text. Checks the invariants every operation promises, and compares the
// one-pass deletion and the shortcut whole-word walk with their step-by-step forms.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "exporter/strings/StrCon.h"

namespace {

// Aborting makes the fuzzer keep the input that broke an invariant.
void Exigir(bool condicao) {
    if (!condicao) {
        std::abort();
    }
}

// Reference deletion: remove the leftmost occurrence and search again, so "ab" in "aabb" goes to
// "ab", then "".
std::string RemoverPassoAPasso(std::string_view sub, std::string r) {
    if (sub.empty()) {
        return r;
    }
    for (std::size_t p; (p = r.find(sub)) != std::string::npos;) {
        r.erase(p, sub.size());
    }
    return r;
}

// Reference walk: each round moves the search position on by the substring's length without
// skipping, and the shortcut must return the same position.
int PalavraPassoAPasso(std::string_view sub, std::string_view texto,
                       const TConjuntoCaracteres& delimitadores, int inicio) {
    const auto n = static_cast<long long>(texto.size());
    const auto m = static_cast<long long>(sub.size());
    long long busca = inicio;
    for (;;) {
        const int p = StringCollection.Posicao(sub, texto, static_cast<int>(busca), false);
        if (p == 0) {
            return 0;
        }
        // texto[p - 2] is the byte before the 1-based hit and texto[p + m - 1] the byte after it,
        // the same test as EhPalavraInteira.
        if ((p == 1 || delimitadores.Contem(texto[p - 2])) &&
            (p + m > n || delimitadores.Contem(texto[p + m - 1]))) {
            return p;
        }
        // An empty sub never reaches this line, because Posicao returns 0 for it and the loop ends
        // above.
        busca += m;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    // Inputs shorter than the three header bytes are skipped.
    if (tamanho < 3) {
        return 0;
    }
    const std::string_view tudo(reinterpret_cast<const char*>(dados), tamanho);
    const int inicio = static_cast<unsigned char>(tudo[0]);
    const char limite = tudo[1];
    // m is clamped to the bytes left after the header, so both substr calls stay in range.
    const std::size_t m = std::min<std::size_t>(static_cast<unsigned char>(tudo[2]), tamanho - 3);
    const std::string_view sub = tudo.substr(3, m);
    const std::string_view texto = tudo.substr(3 + m);
    const auto& sc = StringCollection;
    // The substring's bytes also serve as the set for filtering, counting, replacing and the
    // second word walk.
    const TConjuntoCaracteres conjunto(sub);

    const std::string maiusculas = sc.Maiusculas(texto);
    Exigir(maiusculas.size() == texto.size());
    // Upper-casing keeps the byte length, and doing it again changes nothing.
    Exigir(sc.Maiusculas(maiusculas) == maiusculas);

    const int p = sc.Posicao(sub, texto, inicio, false);
    // A hit lies at or after inicio and matches sub byte for byte.
    Exigir(p == 0 || (p >= inicio && texto.substr(p - 1, m) == sub));
    const int pf = sc.Posicao(sub, texto, inicio, true);
    // With case ignored, the hit still ends inside the text because folding keeps lengths.
    Exigir(pf == 0 || static_cast<std::size_t>(pf) + m - 1 <= texto.size());

    const TConjuntoCaracteres espaco(" ");
    Exigir(sc.PosicaoPalavra(sub, texto, espaco, inicio) ==
           PalavraPassoAPasso(sub, texto, espaco, inicio));
    Exigir(sc.PosicaoPalavra(sub, texto, conjunto, inicio) ==
           PalavraPassoAPasso(sub, texto, conjunto, inicio));
    // Run only to catch crashes; its result is not checked.
    sc.ContemPalavra(sub, texto);

    const std::string aparado = sc.AparaControles(texto, limite);
    // The trimmed text is a piece of the original, and its ends lie above limite.
    Exigir(aparado.size() <= texto.size() && texto.find(aparado) != std::string_view::npos);
    Exigir(aparado.empty() ||
           (static_cast<unsigned char>(aparado.front()) > static_cast<unsigned char>(limite) &&
            static_cast<unsigned char>(aparado.back()) > static_cast<unsigned char>(limite)));

    const std::string filtrado = sc.Filtrar(texto, conjunto);
    Exigir(static_cast<int>(filtrado.size()) == sc.Contar(texto, conjunto));
    const std::string trocado = sc.Substituir(texto, conjunto, limite);
    Exigir(trocado.size() == texto.size());

    const std::string removido = sc.RemoverTodos(sub, texto);
    Exigir(removido == RemoverPassoAPasso(sub, std::string(texto)));

    // The start runs from -128 to 127 and the quantity from -64 to 191, covering starts below 1
    // and negative quantities.
    const std::string copia = sc.Copiar(texto, inicio - 128, static_cast<int>(m) - 64);
    Exigir(copia.size() <= texto.size());
    return 0;
}
