/*
 * Tests the month abbreviation table, the previous-month step, the period that ModeloPeriodo
 * computes, the Carregando guard and the pending-send check against a settings file.
 */
#include "exporter/export/Periodo.h"

#include <gtest/gtest.h>

#include "exporter/settings/ArquivoConfig.h"
#include "platform/test_support.h"

namespace pelorim {
namespace {

TEST(MesParaNumero, MapsTheTwelveAbbreviationsExactly) {
    EXPECT_EQ(MesParaNumero("JAN"), "01");
    EXPECT_EQ(MesParaNumero("MAR"), "03");
    EXPECT_EQ(MesParaNumero("SET"), "09");
    EXPECT_EQ(MesParaNumero("DEZ"), "12");
    // Lower case, a full name, an empty string and mixed case all give "", since the match is
    // exact.
    for (const char* outro : {"jan", "JANEIRO", "", "XYZ", "Dez"})
        EXPECT_EQ(MesParaNumero(outro), "") << outro;
}

TEST(SelecionarMes, PreviousMonthCrossesTheYearInJanuary) {
    EXPECT_EQ(MesAnterior({2025, 1}), (MesAno{2024, 12}));
    EXPECT_EQ(MesAnterior({2024, 3}), (MesAno{2024, 2}));
}

struct CasoPeriodo {
    MesAno mes;
    platform::firebird::Date fim;
    const char* nome;
    const char* linha;
};

TEST(AtualizarPeriodo, ComputesDatesArchiveNameAndPeriodLine) {
    // Covers a 30-day month, February in a leap year and in a common year, December, and March,
    // whose name "MARCO" still abbreviates to "MAR".
    const CasoPeriodo casos[] = {
        {{2024, 6}, {2024, 6, 30}, "06 - JUN2024 - 123", "1 -Período: 01/06/2024 a 30/06/2024"},
        {{2024, 2}, {2024, 2, 29}, "02 - FEV2024 - 123", "1 -Período: 01/02/2024 a 29/02/2024"},
        {{2023, 2}, {2023, 2, 28}, "02 - FEV2023 - 123", "1 -Período: 01/02/2023 a 28/02/2023"},
        {{2024, 12}, {2024, 12, 31}, "12 - DEZ2024 - 123", "1 -Período: 01/12/2024 a 31/12/2024"},
        {{2016, 3}, {2016, 3, 31}, "03 - MAR2016 - 123", "1 -Período: 01/03/2016 a 31/03/2016"},
    };
    for (const auto& c : casos) {
        // Each case uses a fresh model; Carregando defaults to false, so AtualizarPeriodo
        // computes.
        ModeloPeriodo p;
        p.CnpjEmpresa = "123";
        p.Selecionar(c.mes);
        p.AtualizarPeriodo();
        EXPECT_EQ(p.DataInicial, (platform::firebird::Date{c.mes.ano, c.mes.mes, 1}));
        EXPECT_EQ(p.DataFinal, c.fim);
        EXPECT_EQ(p.NomeArquivo, c.nome);
        EXPECT_EQ(p.LinhaPeriodo, c.linha);
    }
}

TEST(AtualizarPeriodo, DoesNothingWhileLoadingAndKeepsAnEmptyCompanyNumber) {
    ModeloPeriodo p;
    p.Carregando = true;
    p.Selecionar({2024, 6});
    p.AtualizarPeriodo();
    // While loading, every output keeps its default: an empty name, the bare period line and a
    // default-constructed date.
    EXPECT_EQ(p.NomeArquivo, "");
    EXPECT_EQ(p.LinhaPeriodo, "Período: ");
    EXPECT_EQ(p.DataInicial, platform::firebird::Date{});

    p.Carregando = false;
    p.AtualizarPeriodo();
    // With no CNPJ, the archive name ends in the bare separator.
    EXPECT_EQ(p.NomeArquivo, "06 - JUN2024 - ");
    EXPECT_EQ(p.PastaMes(), "JUNHO2024");
    EXPECT_EQ(p.Competencia(), "JUNHO de 2024");
}

TEST(EnvioPendente, ComparesTodaysStampWithTheRecordedOne) {
    platform::testing::TempDir dir;
    const auto fcfg = dir / "fcfg.ini";
    // There is no settings file yet, so the current month counts as pending.
    EXPECT_TRUE(EnvioPendente({2024, 7}, fcfg));  // no file: stamp 0
    GravarUltimoEnvio(CarimboMes(2024, 7), fcfg);
    // The recorded month itself is no longer pending, but the next one is.
    EXPECT_FALSE(EnvioPendente({2024, 7}, fcfg));
    EXPECT_TRUE(EnvioPendente({2024, 8}, fcfg));
    EXPECT_FALSE(EnvioPendente({2024, 6}, fcfg));  // a clock set back sends nothing
}

}  // namespace
}  // namespace pelorim
