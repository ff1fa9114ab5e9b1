/*
 * Exercises the string helpers reached through `StringCollection` and the character-set type they
 * take. The helpers covered are upper-casing, substring search with a start and optional case
 * folding, whole-word search, trimming, filtering, counting and replacing by set, repeated removal
 * and clamped copying. Table-driven cases pin the edges: NUL bytes inside strings, bytes above
 * 0x7F, invalid UTF-8, starts below 1 or past the end, and empty inputs. Positions are 1-based,
 * and 0 means not found. Long-text tests guard the cost of the searches. A seeded random test
 * checks the fast forms against simple step-by-step procedures defined at the end of the file.
 */
#include "exporter/strings/StrCon.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;

// A constant reference to the shared instance, so each test calls the helpers as `SC.Name(...)`
// without copying anything.
const TStringCollection& SC = StringCollection;

// The instance is constant-initialised, so even a static initialiser of another unit may use it.
const int kPosicaoEstatica = StringCollection.Posicao("c", "abc", 0, false);

// The value was computed during static initialisation: "c" is byte 3 of "abc" (1-based), so 3
// shows the search already worked before `main`.
TEST(StringCollection, InstanceIsReadyBeforeMain) {
    EXPECT_EQ(kPosicaoEstatica, 3);
}

// ---------------------------------------------------------------------------------------------
// Character sets

TEST(ConjuntoCaracteres, MembersRangesAndUnion) {
    // A default-constructed set has no members; the loop below checks that for every byte value.
    const TConjuntoCaracteres vazio;
    // The `s` literal keeps the trailing NUL in the string, so byte 0 being a member shows the
    // constructor reads the full length and does not stop at the first NUL.
    const TConjuntoCaracteres membros("a,\xFF\0"s);
    const auto digitos = TConjuntoCaracteres::Intervalo('0', '9');
    const auto altos = TConjuntoCaracteres::Intervalo('\x80', '\xFF');
    // All 256 byte values are checked; from 0x80 up they are negative as `char` on signed
    // platforms, which is where a careless table index would go wrong.
    for (int v = 0; v < 256; ++v) {
        const char c = static_cast<char>(v);
        EXPECT_FALSE(vazio.Contem(c)) << v;
        EXPECT_EQ(membros.Contem(c), v == 'a' || v == ',' || v == 0xFF || v == 0) << v;
        EXPECT_EQ(digitos.Contem(c), v >= '0' && v <= '9') << v;
        EXPECT_EQ(altos.Contem(c), v >= 0x80) << v;
        EXPECT_EQ((membros + digitos).Contem(c), membros.Contem(c) || digitos.Contem(c)) << v;
    }
    // Bounds given in reverse order yield the empty set rather than wrapping around.
    EXPECT_EQ(TConjuntoCaracteres::Intervalo('z', 'a'), vazio);
    // The full range equals the union of the two halves split at 0x7F/0x80, so `Intervalo` orders
    // bounds by unsigned value across the sign boundary.
    EXPECT_EQ(TConjuntoCaracteres::Intervalo('\0', '\xFF'),
              TConjuntoCaracteres::Intervalo('\0', '\x7F') + altos);
}

// ---------------------------------------------------------------------------------------------
// Maiusculas

TEST(Maiusculas, AsciiAndWesternLettersKeepTheirLength) {
    // Each expected output has the same byte length as its input: only letters whose capital has a
    // UTF-8 form of the same length change, and invalid bytes pass through.
    struct Caso {
        std::string texto, esperado;
    } casos[] = {
        {"", ""},
        {"jan", "JAN"},
        {"Ab1-z{}~@[`", "AB1-Z{}~@[`"},
        {"ação", "AÇÃO"},
        {"mês março é você", "MÊS MARÇO É VOCÊ"},
        {"àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþ", "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞ"},
        {"ÿ š œ ž", "Ÿ Š Œ Ž"},
        // No capital of the same length, or not a letter: unchanged.
        {"÷ ß µ ª º", "÷ ß µ ª º"},
        {"ÁÇÃ ŸŠ", "ÁÇÃ ŸŠ"},
        // Invalid UTF-8 and stray bytes stay as they are; a valid pair after them still folds.
        {"a\xC3", "A\xC3"},
        {"\xC3x\xA1", "\xC3X\xA1"},
        {"\xC3\xC3\xA1", "\xC3\xC3\x81"},
        {"\xE0\xC3\xA7", "\xE0\xC3\x87"},
        {"\xC5\xC5\xA1", "\xC5\xC5\xA0"},
        {"a\0b"s, "A\0B"s},
        {"\xFF\xFE\x80", "\xFF\xFE\x80"},
    };
    // The input is streamed on failure so the failing row can be found.
    for (const auto& c : casos) {
        EXPECT_EQ(SC.Maiusculas(c.texto), c.esperado) << c.texto;
    }
}

// Exhaustive over single bytes and over every two-byte string, so no unlisted byte or pair can
// change by accident.
TEST(Maiusculas, EveryByteValueOutsideLettersIsUntouched) {
    for (int v = 0; v < 256; ++v) {
        const std::string s(1, static_cast<char>(v));
        // Only ASCII a–z change, by subtracting 32: 'a' (97) becomes 'A' (65).
        const bool letra = v >= 'a' && v <= 'z';
        EXPECT_EQ(SC.Maiusculas(s), letra ? std::string(1, static_cast<char>(v - 32)) : s) << v;
    }
    // Every two-byte sequence: either untouched, or one of the known letter pairs.
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            // 65,536 strings in all; the two bytes are built directly so NUL and high bytes are
            // covered too.
            const std::string s{static_cast<char>(a), static_cast<char>(b)};
            const std::string r = SC.Maiusculas(s);
            // Upper-casing never changes the length, even for pairs it folds.
            ASSERT_EQ(r.size(), 2u);
            const bool ascii = (a >= 'a' && a <= 'z') || (b >= 'a' && b <= 'z');
            // Lead byte 0xC3 with 0xA0–0xBF covers the lowercase Latin-1 letters; 0xB7 is left out
            // because that pair is ÷, which the table above keeps unchanged.
            const bool latin = a == 0xC3 && b >= 0xA0 && b <= 0xBF && b != 0xB7;
            // The three 0xC5 pairs are œ, š and ž, which the table above folds to Œ, Š and Ž.
            const bool extra = a == 0xC5 && (b == 0x93 || b == 0xA1 || b == 0xBE);
            // Pairs inside these groups are left to the table test; here only the rest must come
            // back byte for byte.
            if (!ascii && !latin && !extra) {
                EXPECT_EQ(r, s) << a << ' ' << b;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Posicao

TEST(Posicao, StartPositionsAndCaseFolding) {
    // `inicio` is the 1-based byte where the search starts; the cases show that 0 and negative
    // starts act as 1, a start past the end gives 0, and an empty substring gives 0.
    struct Caso {
        std::string sub, texto;
        int inicio;
        bool ignorarCaixa;
        int esperado;
    } casos[] = {
        {"b", "abcb", 3, false, 4},
        {"b", "abcb", 0, false, 2},
        {"b", "abcb", 1, false, 2},
        {"b", "abcb", 4, false, 4},
        {"b", "abcb", 5, false, 0},
        {"b", "abcb", INT_MAX, false, 0},
        {"b", "abcb", -7, false, 2},
        {"B", "abc", 0, true, 2},
        {"B", "abc", 0, false, 0},
        {"b", "ABCB", 3, true, 4},
        {"", "abc", 0, false, 0},
        {"", "abc", 2, true, 0},
        {"a", "", 0, false, 0},
        {"abcd", "abc", 0, false, 0},
        {"abc", "abc", 1, false, 1},
        {"abc", "abc", 2, false, 0},
        {":", "\"a\":\"10:30\",\"b\":1", 5, false, 8},
        {",", "\"a\":1,\"b\":2", 7, false, 0},
        {"\0"s, "ab\0c\0"s, 0, false, 3},
        {"\0"s, "ab\0c\0"s, 4, false, 5},
        {"c\0d"s, "abc\0d"s, 0, true, 3},
        // Folding works on bytes and keeps positions: "ção" starts at byte 2 of "AÇÃO".
        {"ção", "AÇÃO", 0, true, 2},
        {"É", "café", 0, true, 4},
        {"é", "CAFÉ", 0, false, 0},
        // Only the part from the start is folded: a start on a continuation byte leaves it as is.
        {"\xA1", "x\xC3\xA1", 3, true, 3},
        {"\xA1", "x\xC3\xA1", 0, true, 0},
    };
    // The stream prints substring, text and start so a failing row is identifiable.
    for (const auto& c : casos) {
        EXPECT_EQ(SC.Posicao(c.sub, c.texto, c.inicio, c.ignorarCaixa), c.esperado)
            << '"' << c.sub << "\" in \"" << c.texto << "\" from " << c.inicio;
    }
}

// 5,000,000 'x' followed by "\0alvo": the NUL is byte 5,000,001 and "alvo" starts at 5,000,002.
TEST(Posicao, FindsFarInsideLongText) {
    std::string texto(5'000'000, 'x');
    texto += "\0alvo"s;
    EXPECT_EQ(SC.Posicao("\0alvo"s, texto, 0, false), 5'000'001);
    // A folded search from byte 4,000,000 must still find the target a million bytes later.
    EXPECT_EQ(SC.Posicao("ALVO", texto, 4'000'000, true), 5'000'002);
    // From 5,000,003 only "lvo" remains, too short to hold "alvo", so the result is 0.
    EXPECT_EQ(SC.Posicao("alvo", texto, 5'000'003, false), 0);
}

// ---------------------------------------------------------------------------------------------
// PosicaoPalavra and ContemPalavra

TEST(PosicaoPalavra, WholeWordWalk) {
    // Reused by most cases; a few give their own delimiters, including a set holding NUL.
    const TConjuntoCaracteres espaco(" ");
    // A hit counts only when the byte before it is a delimiter or the text start, and the byte
    // after it is a delimiter or the text end.
    struct Caso {
        std::string sub, texto;
        TConjuntoCaracteres delimitadores;
        int inicio;
        int esperado;
    } casos[] = {
        // The hit at 2 follows "X"; the walk goes on from 5 and finds the word at 8.
        {"ERROR", "XERROR ERROR", espaco, 0, 8},
        {"ERROR", "ERROR", espaco, 0, 1},
        {"ERROR", "ERRORX ERROR", espaco, 0, 8},
        {"ERROR", "XERRORX", espaco, 0, 0},
        {"ERROR", "an ERROR here", espaco, 0, 4},
        {"ERROR", "\"ERROR\"", espaco, 0, 0},
        {"ERROR", "\"ERROR\"", TConjuntoCaracteres("\""), 0, 2},
        {"error", "ERROR", espaco, 0, 0},
        {"ab", "ab ab", espaco, 2, 4},
        {"ab", "ab ab", espaco, 5, 0},
        {"", "ab", espaco, 0, 0},
        {"ab", "", espaco, 0, 0},
        // The walk steps by the word's length from the given start, not one past the hit, so
        // the overlapping whole word at 4 is passed over from start 2 but found from 0 or 1.
        {"a a", "xa a a", espaco, 2, 0},
        {"a a", "xa a a", espaco, 0, 4},
        {"a a", "xa a a", espaco, 1, 4},
        // Many rejected hits before the word.
        {"ab", "abxabxabx ab", espaco, 0, 11},
        {"ab", "xab\0ab"s, TConjuntoCaracteres("\0"s), 0, 5},
    };
    // The search is case-sensitive here: the "error" in "ERROR" row expects 0.
    for (const auto& c : casos) {
        EXPECT_EQ(SC.PosicaoPalavra(c.sub, c.texto, c.delimitadores, c.inicio), c.esperado)
            << '"' << c.sub << "\" in \"" << c.texto << "\" from " << c.inicio;
    }
}

// Matching ignores case ("Error", "ERROR"), but only a space or a text end bounds the word: tab,
// CR, quote, colon, a following letter or a NUL all reject it. Both empty inputs give false.
TEST(ContemPalavra, OnlySpacesAndEndsBoundAWord) {
    struct Caso {
        std::string palavra, texto;
        bool esperado;
    } casos[] = {
        {"error", "an Error occurred", true},
        {"error", "error", true},
        {"error", "Error in statement", true},
        {"error", "statement ERROR", true},
        {"error", "{\"error\":\"no such table\"}", false},
        {"error", "Error: no such table", false},
        {"error", "errors", false},
        {"error", "error\r\n", false},
        {"error", "\terror", false},
        {"error", "", false},
        {"", "error", false},
        {"ação", "uma AÇÃO aqui", true},
        {"error", "xerror ERROR\0"s, false},
        {"error", "xerror ERROR \0"s, true},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(SC.ContemPalavra(c.palavra, c.texto), c.esperado) << c.texto;
    }
}

// 4,000,000 'x' then "errorx error": the hit at 4,000,001 is followed by 'x' and rejected; the
// whole word starts at 4,000,001 + 7 = 4,000,008.
TEST(PosicaoPalavra, LongTextWithManyRejectedHits) {
    // Every round of the walk finds the same rejected hit again until the search position
    // passes it; on a long text that must not cost a search per round.
    std::string texto(4'000'000, 'x');
    texto += "errorx error";
    EXPECT_EQ(SC.PosicaoPalavra("error", texto, TConjuntoCaracteres(" "), 0), 4'000'008);
    // Same text through the case-folding check, so the upper-case word is found too.
    EXPECT_TRUE(SC.ContemPalavra("ERROR", texto));
    std::string repetido;
    // 500,000 copies of "xerror" make 3,000,000 bytes in which every hit follows an 'x', so none
    // counts and the result is 0.
    for (int i = 0; i < 500'000; ++i) {
        repetido += "xerror";
    }
    EXPECT_EQ(SC.PosicaoPalavra("error", repetido, TConjuntoCaracteres(" "), 0), 0);
}

// ---------------------------------------------------------------------------------------------
// AparaControles, Filtrar, Contar, Substituir

TEST(AparaControles, TrimsBytesAtOrBelowTheLimit) {
    // Bytes at either end whose unsigned value is at or below `limite` are removed, and inner ones
    // stay. The 0xA0 row (kept under ' ') and the 0xFE/0xFF rows show the comparison is unsigned.
    struct Caso {
        std::string texto;
        char limite;
        std::string esperado;
    } casos[] = {
        {" \t abc \r\n", ' ', "abc"},
        {" \t\r\n ", ' ', ""},
        {"", ' ', ""},
        {"abc", ' ', "abc"},
        {" a b ", ' ', "a b"},
        {"\xA0x", ' ', "\xA0x"},
        {"\xC3\xA1 ", ' ', "\xC3\xA1"},
        {"\0\0ab\0"s, ' ', "ab"},
        {"\0a\0"s, '\0', "a"},
        {"\x01 a\x01"s, '\0', "\x01 a\x01"},
        {"abc", 'a', "bc"},
        {"\xFF"
         "a\xFF",
         '\xFE',
         "\xFF"
         "a\xFF"},
        {"\xFF"
         "a\xFF",
         '\xFF', ""},
    };
    // With `limite` '\0', only NUL bytes are trimmed, which is why "\x01 a\x01" survives.
    for (const auto& c : casos) {
        EXPECT_EQ(SC.AparaControles(c.texto, c.limite), c.esperado) << c.texto;
    }
}

// The set holds '-', digits and upper-case A–Z; everything else is dropped and the order of kept
// bytes is preserved.
TEST(Filtrar, KeepsMembersInOrder) {
    const auto token = TConjuntoCaracteres("-") + TConjuntoCaracteres::Intervalo('0', '9') +
                       TConjuntoCaracteres::Intervalo('A', 'Z');
    EXPECT_EQ(SC.Filtrar("{0F8FAD5B-D9CB-469F-A165-70867728950E}", token),
              "0F8FAD5B-D9CB-469F-A165-70867728950E");
    // Lower-case letters, the NUL and both bytes of "É" (0xC3 0x89) are outside the set, leaving
    // "-C".
    EXPECT_EQ(SC.Filtrar("a-b\0C\xC3\x89"s, token), "-C");
    EXPECT_EQ(SC.Filtrar("", token), "");
    // NUL can itself be a member: the result keeps both NULs and drops the letters.
    EXPECT_EQ(SC.Filtrar("a\0b\0"s, TConjuntoCaracteres("\0"s)), "\0\0"s);
}

// Returns how many bytes of the text are members of the set.
TEST(Contar, CountsMembers) {
    EXPECT_EQ(SC.Contar("\"a\":1,\"b\":2,\"c\":3", TConjuntoCaracteres(",")), 2);
    EXPECT_EQ(SC.Contar("-12.50", TConjuntoCaracteres("+-")), 1);
    EXPECT_EQ(SC.Contar("12.50", TConjuntoCaracteres("+-")), 0);
    EXPECT_EQ(SC.Contar("", TConjuntoCaracteres(",")), 0);
    EXPECT_EQ(SC.Contar("\0x\0"s, TConjuntoCaracteres("\0"s)), 2);
    // 3,000,000 high bytes must all be counted, so a member above 0x7F is not lost to a signed
    // comparison.
    EXPECT_EQ(SC.Contar(std::string(3'000'000, '\xE9'), TConjuntoCaracteres("\xE9")), 3'000'000);
}

// Each member byte is replaced by the given byte, one for one, so the length never changes.
TEST(Substituir, ReplacesMembersKeepingLength) {
    EXPECT_EQ(SC.Substituir("1.234.5", TConjuntoCaracteres("."), ','), "1,234,5");
    EXPECT_EQ(SC.Substituir("\"nome\":\"A\"", TConjuntoCaracteres("\""), '#'), "#nome#:#A#");
    EXPECT_EQ(SC.Substituir("a\0b"s, TConjuntoCaracteres("\0"s), '_'), "a_b");
    // Replacing with NUL keeps the NUL in the result rather than ending the string there.
    EXPECT_EQ(SC.Substituir("ab", TConjuntoCaracteres("b"), '\0'), "a\0"s);
    // Only the single matching byte changes, even when it is the second byte of a UTF-8 character.
    EXPECT_EQ(SC.Substituir("\xC3\xA9", TConjuntoCaracteres("\xA9"), '?'), "\xC3?");
    EXPECT_EQ(SC.Substituir("", TConjuntoCaracteres("a"), 'b'), "");
}

// ---------------------------------------------------------------------------------------------
// RemoverTodos

TEST(RemoverTodos, DeletesRepeatedlyIncludingJoinedOccurrences) {
    // Occurrences are removed until none remain, including those formed by joining the bytes
    // around a removed one. "aabb" loses "ab" at byte 2, leaving "ab", which then goes too. "aaa"
    // keeps one "a" after the first "aa" goes.
    struct Caso {
        std::string sub, texto, esperado;
    } casos[] = {
        {"},", "a},b},c", "abc"},
        {"ab", "aabb", ""},
        {"ab", "aaabbbx", "x"},
        {"ab", "abcab", "c"},
        {"aba", "ababa", "ba"},
        {"aa", "aaa", "a"},
        {"abc", "aabcbc", ""},
        {"", "abc", "abc"},
        {"abc", "", ""},
        {"abcd", "abc", "abc"},
        {"#", "#a##b#", "ab"},
        {"\0"s, "a\0b\0"s, "ab"},
        {"\0\1"s, "\0\0\1\1x"s, "x"},
        {"\xC3\xA1", "\xC3\xC3\xA1\xA1", ""},
        // The cleaning a row of a service reply goes through.
        {"{", "[{\"nome\":\"PELORIM\",\"controle\":1}]", "[\"nome\":\"PELORIM\",\"controle\":1}]"},
        {"},", "\"a\":1},\"b\":2", "\"a\":1\"b\":2"},
    };
    // An empty substring, or one longer than the text, leaves the text unchanged.
    for (const auto& c : casos) {
        EXPECT_EQ(SC.RemoverTodos(c.sub, c.texto), c.esperado)
            << '"' << c.sub << "\" from \"" << c.texto << '"';
    }
}

// These inputs force many joined removals in a row, so removal must not rescan from the start each
// time.
TEST(RemoverTodos, LongTextsCollapseWithoutRescanning) {
    const int n = 1'000'000;
    // A million 'a' then a million 'b': each removal joins the next "ab", so everything goes.
    EXPECT_EQ(SC.RemoverTodos("ab", std::string(n, 'a') + std::string(n, 'b')), "");
    // The 'x' in the middle keeps any "ab" from forming, so the text comes back unchanged.
    EXPECT_EQ(SC.RemoverTodos("ab", std::string(n, 'a') + "x" + std::string(n, 'b')),
              std::string(n, 'a') + "x" + std::string(n, 'b'));

    // A long substring that self-overlaps: each "b" completes one occurrence with the
    // 999 "a" before it, so the whole text goes, one joined occurrence at a time.
    const std::string sub = std::string(999, 'a') + "b";
    // The text is "z", then 1,000 runs of 999 'a', then 1,000 'b'. The first 'b' completes an
    // occurrence with the 999 'a' just before it, and each removal exposes the next run for the
    // next 'b'.
    std::string texto = "z";
    for (int i = 0; i < 1000; ++i) {
        texto += std::string(999, 'a');
    }
    texto += std::string(1000, 'b');
    // Only the leading "z" is outside every occurrence, so it alone remains.
    EXPECT_EQ(SC.RemoverTodos(sub, texto), "z");
}

// ---------------------------------------------------------------------------------------------
// Copiar

TEST(Copiar, ClampsStartAndCount) {
    // `inicio` is 1-based and `quantidade` a byte count. A start below 1 acts as 1 without
    // shortening the count: -5,3 gives "abc". A start past the end or a count of 0 or less gives
    // "". INT_MAX values must not overflow.
    struct Caso {
        std::string texto;
        int inicio, quantidade;
        std::string esperado;
    } casos[] = {
        {"abcdef", 0, 3, "abc"},
        {"abcdef", -5, 3, "abc"},
        {"abcdef", INT_MIN, 2, "ab"},
        {"abc", 2, 10, "bc"},
        {"abc", 2, INT_MAX, "bc"},
        {"abc", 4, 1, ""},
        {"abc", INT_MAX, INT_MAX, ""},
        {"abc", 3, 1, "c"},
        {"abc", 1, 0, ""},
        {"abc", 1, -1, ""},
        {"abc", 1, INT_MIN, ""},
        {"", 1, 1, ""},
        {"a\0b\0c"s, 2, 3, "\0b\0"s},
        {"\xC3\xA1x", 2, 1, "\xA1"},
    };
    // The text, start and count are printed for a failing row.
    for (const auto& c : casos) {
        EXPECT_EQ(SC.Copiar(c.texto, c.inicio, c.quantidade), c.esperado)
            << c.texto << ' ' << c.inicio << ' ' << c.quantidade;
    }
}

// ---------------------------------------------------------------------------------------------
// The fast forms against the step-by-step procedures they replace, on random texts over a small
// alphabet (so occurrences overlap and join often), with NUL and high bytes among the letters.

int PosicaoPassoAPasso(const std::string& sub, const std::string& texto, int inicio) {
    // Reference search: an empty substring or text gives 0, as in the table cases.
    if (sub.empty() || texto.empty()) {
        return 0;
    }
    // A start of 0 searches the whole text.
    if (inicio == 0) {
        const auto p = texto.find(sub);
        return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
    }
    // A start past the last byte finds nothing; a start equal to the size still looks at the final
    // byte.
    if (inicio > static_cast<int>(texto.size())) {
        return 0;
    }
    // Searches the tail from the 1-based start: from 3 in "abcb" the tail is "cb", "b" is found at
    // offset 1, and 1 + 3 gives 4.
    const std::string cauda = texto.substr(static_cast<std::size_t>(inicio) - 1);
    const auto p = cauda.find(sub);
    return p == std::string::npos ? 0 : static_cast<int>(p) + inicio;
}

// Reference whole-word walk with the same stepping rule the table cases describe.
int PalavraPassoAPasso(const std::string& sub, const std::string& texto,
                       const std::string& delimitadores, int inicio) {
    // Delimiters are given as a string so NUL can be a member.
    const auto delimita = [&](char c) { return delimitadores.find(c) != std::string::npos; };
    const int n = static_cast<int>(texto.size());
    const int m = static_cast<int>(sub.size());
    // The search start advances independently of where the rejected hits were.
    int busca = inicio;
    for (;;) {
        // An empty substring makes this return 0, so the walk ends rather than looping.
        const int p = PosicaoPassoAPasso(sub, texto, busca);
        if (p == 0) {
            return 0;
        }
        // `p` is 1-based: `texto[p - 2]` is the byte before the hit, `texto[p + m - 1]` the byte
        // after, and `p + m > n` means the hit ends the text. For "ERROR" in "XERROR ERROR", p = 2
        // fails on 'X'; the walk restarts at 5 and p = 8 passes.
        if ((p == 1 || delimita(texto[p - 2])) && (p + m > n || delimita(texto[p + m - 1]))) {
            return p;
        }
        // Steps by the word length from the previous search start, not from the hit.
        busca += m;
    }
}

// Reference removal: cuts out the first occurrence and searches again from the start, which is
// quadratic but simple.
std::string RemoverPassoAPasso(const std::string& sub, const std::string& texto) {
    std::string r = texto;
    const std::size_t m = sub.size();
    // Ends when no occurrence remains; an empty substring returns the text as is.
    for (int p; (p = PosicaoPassoAPasso(sub, r, 0)) > 0;) {
        const auto pos = static_cast<std::size_t>(p);
        // Drops bytes p-1 to p-1+m (0-based) and joins the pieces around them.
        r = p == 1 ? r.substr(m) : r.substr(0, pos - 1) + r.substr(pos - 1 + m);
    }
    return r;
}

// Length is uniform over 0 to `maximo` inclusive and each byte is drawn from `alfabeto`, which
// must not be empty.
std::string Aleatorio(std::mt19937& gerador, std::size_t maximo, std::string_view alfabeto) {
    std::uniform_int_distribution<std::size_t> tamanho(0, maximo);
    std::uniform_int_distribution<std::size_t> letra(0, alfabeto.size() - 1);
    // Filled with placeholders, then overwritten byte by byte.
    std::string s(tamanho(gerador), ' ');
    for (char& c : s) {
        c = alfabeto[letra(gerador)];
    }
    return s;
}

// 40,000 rounds rotating through the four alphabets: texts of up to 24 bytes, substrings of up to
// 4, and starts from 0 to 27 so that starts past the end also occur.
TEST(PassoAPasso, FastFormsMatchTheStepByStepProcedures) {
    // A fixed seed keeps every run on the same inputs, so a failure can be reproduced.
    std::mt19937 gerador(20240501);
    // Small alphabets make overlapping and joined occurrences common; the third mixes in a space,
    // NUL and a high byte.
    const std::string alfabetos[] = {"ab", "ab ", "a b\0\xC3"s, "aab"};
    for (int rodada = 0; rodada < 40000; ++rodada) {
        const std::string& alfabeto = alfabetos[rodada % 4];
        const std::string texto = Aleatorio(gerador, 24, alfabeto);
        const std::string sub = Aleatorio(gerador, 4, alfabeto);
        const int inicio = std::uniform_int_distribution<int>(0, 27)(gerador);

        // `ASSERT` stops at the first mismatch, so only one failing input is printed.
        ASSERT_EQ(SC.Posicao(sub, texto, inicio, false), PosicaoPassoAPasso(sub, texto, inicio))
            << '"' << sub << "\" in \"" << texto << "\" from " << inicio;
        ASSERT_EQ(SC.PosicaoPalavra(sub, texto, TConjuntoCaracteres(" "), inicio),
                  PalavraPassoAPasso(sub, texto, " ", inicio))
            << '"' << sub << "\" in \"" << texto << "\" from " << inicio;
        // 'b' is both a letter of the alphabets and a delimiter, so hits that border other hits
        // are exercised.
        ASSERT_EQ(SC.PosicaoPalavra(sub, texto, TConjuntoCaracteres("b\0"s), inicio),
                  PalavraPassoAPasso(sub, texto, "b\0"s, inicio))
            << '"' << sub << "\" in \"" << texto << "\" from " << inicio;
        ASSERT_EQ(SC.RemoverTodos(sub, texto), RemoverPassoAPasso(sub, texto))
            << '"' << sub << "\" from \"" << texto << '"';
    }
}

}  // namespace
