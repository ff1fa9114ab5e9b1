// String helpers shared by the exporter: upper-casing, searching, trimming, filtering, counting,
// replacing, deleting and cutting 8-bit strings.
//
// Everything here works on bytes: a length is a number of bytes and a position is a 1-based byte
// index, 0 meaning "not found". Text inside the program is UTF-8, so a position may fall inside a
// multi-byte character; callers that cut text (the reply decoder, the file-name parser) only cut
// at ASCII separators, where that cannot happen. Character sets are sets of byte values.
//
// `TStringCollection` holds no state and every operation reads only its arguments, returning a
// new string; the arguments are never changed. The one instance, `StringCollection`, is a
// constant-initialised object that exists before any other code of the program runs and is never
// destroyed before the end, so it is safe to use from static initialisers and from any thread.
//
// Failure: the operations never fail on their input (NUL bytes, invalid UTF-8 and any byte value
// are ordinary characters). The only error is a text so long that a position or a count no longer
// fits an `int` (more than 2,147,483,647 bytes); that raises platform::Error instead of giving a
// wrong position.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// A set of byte values (256 possible members), cheap to copy and usable in constant expressions:
//   constexpr TConjuntoCaracteres kSeparadores(" ,;");
//   auto token = TConjuntoCaracteres("-") + TConjuntoCaracteres::Intervalo('0', '9');
class TConjuntoCaracteres {
  public:
    constexpr TConjuntoCaracteres() = default;

    // Every byte of `membros` is a member (a NUL byte included when the view holds one).
    constexpr explicit TConjuntoCaracteres(std::string_view membros) {
        for (char c : membros) {
            Incluir(c);
        }
    }

    // The bytes from `de` to `ate` inclusive, compared as unsigned values; empty when de > ate.
    static constexpr TConjuntoCaracteres Intervalo(char de, char ate) {
        TConjuntoCaracteres conjunto;
        for (unsigned v = static_cast<unsigned char>(de); v <= static_cast<unsigned char>(ate);
             ++v) {
            conjunto.Incluir(static_cast<char>(static_cast<unsigned char>(v)));
        }
        return conjunto;
    }

    constexpr void Incluir(char c) {
        const auto v = static_cast<unsigned char>(c);
        bits_[v / 64] |= std::uint64_t{1} << (v % 64);
    }

    constexpr bool Contem(char c) const {
        const auto v = static_cast<unsigned char>(c);
        return (bits_[v / 64] >> (v % 64)) & 1U;
    }

    // Union.
    friend constexpr TConjuntoCaracteres operator+(TConjuntoCaracteres a,
                                                   const TConjuntoCaracteres& b) {
        for (std::size_t i = 0; i < a.bits_.size(); ++i) {
            a.bits_[i] |= b.bits_[i];
        }
        return a;
    }

    friend constexpr bool operator==(const TConjuntoCaracteres&,
                                     const TConjuntoCaracteres&) = default;

  private:
    std::array<std::uint64_t, 4> bits_{};
};

class TStringCollection {
  public:
    // Copy of the same length with letters upper-cased: ASCII a-z, and the lower-case letters of
    // the Western European code page in their UTF-8 form (à to þ except ÷, plus ÿ, š, œ, ž), each
    // of which has a two-byte capital. Every other byte, invalid UTF-8 included, stays as it is.
    std::string Maiusculas(std::string_view texto) const;

    // Position of the first occurrence of `subtexto` in `texto` at or after `inicio`. `inicio` 0
    // or 1 searches the whole text; an `inicio` beyond the end gives 0. With `ignorarCaixa` both
    // are passed through Maiusculas first (from `inicio` on). An empty `subtexto` or `texto`
    // gives 0. A negative `inicio` is taken as 1.
    int Posicao(std::string_view subtexto, std::string_view texto, int inicio,
                bool ignorarCaixa) const;

    // Position of the first whole-word occurrence of `subtexto` (case-sensitive), a word being
    // bounded on each side by a member of `delimitadores` or an end of the text. After a hit that
    // is not a whole word the search resumes `subtexto`'s length further on from the previous
    // search position (not one past the hit), so of two overlapping occurrences the second may be
    // passed over; the reply decoder's results depend on exactly this walk.
    int PosicaoPalavra(std::string_view subtexto, std::string_view texto,
                       TConjuntoCaracteres delimitadores, int inicio) const;

    // The text without the leading and trailing bytes whose unsigned value is at or below
    // `limite` (with ' ': spaces and control characters; bytes 128-255 are always kept).
    std::string AparaControles(std::string_view texto, char limite) const;

    // The bytes of the text that belong to `conjunto`, in order.
    std::string Filtrar(std::string_view texto, TConjuntoCaracteres conjunto) const;

    // How many bytes of the text belong to `conjunto`.
    int Contar(std::string_view texto, TConjuntoCaracteres conjunto) const;

    // Copy of the text with every byte of `conjunto` replaced by `substituto`; same length.
    std::string Substituir(std::string_view texto, TConjuntoCaracteres conjunto,
                           char substituto) const;

    // The text with every occurrence of `subtexto` deleted, leftmost first, until none is left:
    // occurrences formed by joining the pieces go as well ("ab" from "aabb" leaves ""). An empty
    // `subtexto` leaves the text unchanged. Linear in the length of the text.
    std::string RemoverTodos(std::string_view subtexto, std::string_view texto) const;

    // `quantidade` bytes from 1-based `inicio`: an `inicio` below 1 counts as 1 (the quantity is
    // not reduced for it), an `inicio` beyond the end or a negative quantity gives "", and the
    // copy stops at the end of the text.
    std::string Copiar(std::string_view texto, int inicio, int quantidade) const;

    // Whether `palavra` occurs in `texto` as a whole word, ignoring case; only the space and the
    // ends of the text bound a word (punctuation, quotes and line breaks do not).
    bool ContemPalavra(std::string_view palavra, std::string_view texto) const;
};

// The program's one instance of the helpers.
inline constexpr TStringCollection StringCollection{};
