/*
 * Checks the token's format and uniqueness, the exact INSERT text, quote doubling and the
 * missing-number list.
 */
#include "exporter/export/Registro.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace pelorim {
namespace {

TEST(GerarToken, IsAnUpperCaseGuidWithoutBracesAndNewEachTime) {
    std::set<std::string> vistos;
    for (int i = 0; i < 20; ++i) {
        const std::string token = GerarToken();
        // 36 characters with "-" at positions 8, 13, 18 and 23 is the hyphenated GUID layout;
        // every other character must be an upper-case hexadecimal digit.
        ASSERT_EQ(token.size(), 36u) << token;
        EXPECT_EQ(std::count(token.begin(), token.end(), '-'), 4);
        for (std::size_t pos : {8u, 13u, 18u, 23u})
            EXPECT_EQ(token[pos], '-') << token;
        EXPECT_TRUE(std::all_of(token.begin(), token.end(), [](char c) {
            return c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        })) << token;
        // insert returns false on a repeat, so the twenty calls must give twenty distinct tokens.
        EXPECT_TRUE(vistos.insert(token).second);
    }
}

TEST(RegistroEnvio, StatementForAJanuaryShipment) {
    RegistroEnvio r;
    r.Nome = "01 - JAN2016 - 123.zip";
    r.Remetente = "LOJA";
    r.Destino = "contador@example.com";
    r.Mensagem = "Seguem XMLs do mes de JANEIRO de 2016 - LOJA";
    r.Competencia = "JANEIRO de 2016";
    r.QntNfce = 12;
    r.QntCfe = 34;
    r.Token = "ABC";
    // Unset fields show their defaults: 'N' for ENCAMINHADO and both missing lists, and 0 for the
    // unset counts and totals.
    EXPECT_EQ(r.Instrucao(),
              "INSERT INTO TBFILES (NOME, REMETENTE, DESTINO, ENCAMINHADO, MENSAGEM, COMPETENCIA, "
              "QNTNFCE, QNTCFE, QNTNFE, TOTAL_CFE, TOTAL_NFCE, TOTAL_NFE, AUSENTES_CFE, "
              "AUSENTES_NFCE, TOKEN) VALUES ( '01 - JAN2016 - 123.zip', 'LOJA', "
              "'contador@example.com', 'N', 'Seguem XMLs do mes de JANEIRO de 2016 - LOJA', "
              "'JANEIRO de 2016', 12, 34, 0, 0, 0, 0, 'N', 'N', 'ABC' )");
}

TEST(RegistroEnvio, QuotesCannotEndALiteralEarly) {
    RegistroEnvio r;
    r.Remetente = "D'AVILA'); DELETE FROM TBFILES; --";
    const std::string sql = r.Instrucao();
    // The whole payload, with its quotes doubled, stays inside one literal.
    EXPECT_NE(sql.find("'D''AVILA''); DELETE FROM TBFILES; --'"), std::string::npos) << sql;
    EXPECT_EQ(LiteralSql(""), "''");
    // Two quotes become four inside the outer pair, six in all.
    EXPECT_EQ(LiteralSql("''"), "''''''");
}

TEST(ListaAusentes, JoinsWithCommaOrSaysN) {
    EXPECT_EQ(ListaAusentes({}), "N");
    EXPECT_EQ(ListaAusentes({"125", "126", "130"}), "125, 126, 130");
}

}  // namespace
}  // namespace pelorim
