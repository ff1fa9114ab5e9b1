#include "exporter/strings/StrCon.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/error.h"

namespace {

constexpr std::size_t kNaoAchou = 0;

// Positions and counts are ints for the callers; a text too long for that is refused rather than
// answered with a truncated number.
int ParaInt(std::size_t valor) {
    if (valor > static_cast<std::size_t>(INT_MAX)) {
        throw platform::Error("Texto longo demais: posição acima de 2147483647 caracteres");
    }
    return static_cast<int>(valor);
}

// 1-based position of the first occurrence of `sub` at or after 1-based `inicio` (an `inicio`
// of 0 or less meaning 1), case-sensitive; kNaoAchou when none or when either text is empty.
std::size_t AcharDesde(std::string_view sub, std::string_view texto, long long inicio) {
    if (sub.empty() || texto.empty()) {
        return kNaoAchou;
    }
    const std::size_t desde = inicio <= 1 ? 1 : static_cast<std::size_t>(inicio);
    if (desde > texto.size()) {
        return kNaoAchou;
    }
    const std::size_t p = texto.find(sub, desde - 1);
    return p == std::string_view::npos ? kNaoAchou : p + 1;
}

bool EhPalavraInteira(std::string_view texto, std::size_t p, std::size_t m,
                      const TConjuntoCaracteres& delimitadores) {
    const bool inicioLivre = p == 1 || delimitadores.Contem(texto[p - 2]);
    const bool fimLivre = p + m > texto.size() || delimitadores.Contem(texto[p + m - 1]);
    return inicioLivre && fimLivre;
}

// The whole-word walk: search from `inicio`; after a hit that is not a whole word, move the
// search position on by the word's length and search again. Each further round that starts at or
// before a rejected hit finds that same hit again, so those rounds are skipped in one step; the
// positions visited, and so the result, are those of the round-by-round walk, without its
// quadratic cost on long texts.
std::size_t PalavraDesde(std::string_view sub, std::string_view texto,
                         const TConjuntoCaracteres& delimitadores, long long inicio) {
    const auto m = static_cast<long long>(sub.size());
    long long busca = inicio;
    for (;;) {
        const std::size_t p = AcharDesde(sub, texto, busca);
        if (p == kNaoAchou) {
            return kNaoAchou;
        }
        if (EhPalavraInteira(texto, p, sub.size(), delimitadores)) {
            return p;
        }
        // The search position is at or before p here; take the first step of m beyond p.
        const long long falta = static_cast<long long>(p) + 1 - busca;
        busca += (falta + m - 1) / m * m;
    }
}

// Repeated leftmost deletion in one pass. Bytes are moved to the result one by one; the moment the
// result ends with `sub`, that occurrence is the leftmost one of (result + rest of the text),
// because the result held no occurrence before the byte arrived and every other occurrence ends
// later. Deleting it is therefore exactly the next step of the delete-and-search-again loop, and
// the result again holds no occurrence. The Knuth-Morris-Pratt state after each kept byte is kept
// beside it, so a deletion restores the matching state of the byte before the deleted piece.
// States only fall on a deletion, so the failure-link walks stay linear overall.
template <typename Estado>
std::string RemoverRepetindo(std::string_view sub, std::string_view texto) {
    const std::size_t m = sub.size();
    std::vector<Estado> falha(m, 0);
    for (std::size_t i = 1, k = 0; i < m; ++i) {
        while (k > 0 && sub[i] != sub[k]) {
            k = falha[k - 1];
        }
        if (sub[i] == sub[k]) {
            ++k;
        }
        falha[i] = static_cast<Estado>(k);
    }

    std::string resultado;
    resultado.reserve(texto.size());
    std::vector<Estado> estados;
    estados.reserve(texto.size());
    for (char c : texto) {
        std::size_t q = estados.empty() ? 0 : estados.back();
        while (q > 0 && sub[q] != c) {
            q = falha[q - 1];
        }
        if (sub[q] == c) {
            ++q;
        }
        resultado.push_back(c);
        estados.push_back(static_cast<Estado>(q));
        if (q == m) {
            resultado.resize(resultado.size() - m);
            estados.resize(estados.size() - m);
        }
    }
    return resultado;
}

}  // namespace

std::string TStringCollection::Maiusculas(std::string_view texto) const {
    std::string r(texto);
    const std::size_t n = r.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(r[i]);
        if (c >= 'a' && c <= 'z') {
            r[i] = static_cast<char>(c - ('a' - 'A'));
            continue;
        }
        // 0xC3 and 0xC5 are lead bytes and never continuation bytes, so a lead followed by a
        // continuation byte is a complete character wherever it stands.
        if (i + 1 >= n) {
            break;
        }
        const auto d = static_cast<unsigned char>(r[i + 1]);
        if (c == 0xC3) {
            if (d >= 0xA0 && d <= 0xBE && d != 0xB7) {  // à..þ except ÷ → À..Þ
                r[i + 1] = static_cast<char>(d - 0x20);
                ++i;
            } else if (d == 0xBF) {  // ÿ U+00FF → Ÿ U+0178
                r[i] = static_cast<char>(0xC5);
                r[i + 1] = static_cast<char>(0xB8);
                ++i;
            }
        } else if (c == 0xC5) {
            if (d == 0x93 || d == 0xA1 || d == 0xBE) {  // œ š ž → Œ Š Ž
                r[i + 1] = static_cast<char>(d - 1);
                ++i;
            }
        }
    }
    return r;
}

int TStringCollection::Posicao(std::string_view subtexto, std::string_view texto, int inicio,
                               bool ignorarCaixa) const {
    if (!ignorarCaixa) {
        return ParaInt(AcharDesde(subtexto, texto, inicio));
    }
    if (subtexto.empty() || texto.empty()) {
        return 0;
    }
    const std::size_t desde = inicio <= 1 ? 1 : static_cast<std::size_t>(inicio);
    if (desde > texto.size()) {
        return 0;
    }
    // Only the part searched is folded: a start inside a multi-byte character leaves that
    // character's tail bytes as they are, just as a search of that part alone would.
    const std::string parte = Maiusculas(texto.substr(desde - 1));
    const std::size_t p = parte.find(Maiusculas(subtexto));
    return p == std::string::npos ? 0 : ParaInt(p + desde);
}

int TStringCollection::PosicaoPalavra(std::string_view subtexto, std::string_view texto,
                                      TConjuntoCaracteres delimitadores, int inicio) const {
    return ParaInt(PalavraDesde(subtexto, texto, delimitadores, inicio));
}

std::string TStringCollection::AparaControles(std::string_view texto, char limite) const {
    const auto acima = [limite](char c) {
        return static_cast<unsigned char>(c) > static_cast<unsigned char>(limite);
    };
    const auto primeiro = std::find_if(texto.begin(), texto.end(), acima);
    if (primeiro == texto.end()) {
        return {};
    }
    const auto ultimo = std::find_if(texto.rbegin(), texto.rend(), acima).base();
    return std::string(primeiro, ultimo);
}

std::string TStringCollection::Filtrar(std::string_view texto, TConjuntoCaracteres conjunto) const {
    std::string r;
    for (char c : texto) {
        if (conjunto.Contem(c)) {
            r.push_back(c);
        }
    }
    return r;
}

int TStringCollection::Contar(std::string_view texto, TConjuntoCaracteres conjunto) const {
    const auto n = std::count_if(texto.begin(), texto.end(),
                                 [&conjunto](char c) { return conjunto.Contem(c); });
    return ParaInt(static_cast<std::size_t>(n));
}

std::string TStringCollection::Substituir(std::string_view texto, TConjuntoCaracteres conjunto,
                                          char substituto) const {
    std::string r(texto);
    for (char& c : r) {
        if (conjunto.Contem(c)) {
            c = substituto;
        }
    }
    return r;
}

std::string TStringCollection::RemoverTodos(std::string_view subtexto,
                                            std::string_view texto) const {
    if (subtexto.empty() || texto.find(subtexto) == std::string_view::npos) {
        return std::string(texto);
    }
    if (subtexto.size() == 1) {
        // Deleting single bytes cannot join two pieces into a new occurrence.
        std::string r(texto);
        std::erase(r, subtexto[0]);
        return r;
    }
    // Matching states never exceed the substring's length; 32 bits halve the memory of the
    // common case.
    if constexpr (sizeof(std::size_t) > sizeof(std::uint32_t)) {
        if (subtexto.size() > UINT32_MAX) {
            return RemoverRepetindo<std::size_t>(subtexto, texto);
        }
    }
    return RemoverRepetindo<std::uint32_t>(subtexto, texto);
}

std::string TStringCollection::Copiar(std::string_view texto, int inicio, int quantidade) const {
    const std::size_t desde = inicio < 1 ? 1 : static_cast<std::size_t>(inicio);
    if (quantidade < 0 || desde > texto.size()) {
        return {};
    }
    return std::string(texto.substr(desde - 1, static_cast<std::size_t>(quantidade)));
}

bool TStringCollection::ContemPalavra(std::string_view palavra, std::string_view texto) const {
    return PalavraDesde(Maiusculas(palavra), Maiusculas(texto), TConjuntoCaracteres(" "), 0) !=
           kNaoAchou;
}
