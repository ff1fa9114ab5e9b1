/*
 * Tests the missing-number search and the folder helpers it leans on. The fixture points the
 * product folder at a temporary directory, selects January 2016 so the month folder is
 * "JANEIRO2016", and creates terminal folders on demand. File names are built so the number sits
 * exactly where `ListarNumeros` reads it, and each test checks the gaps found and the "Passo x",
 * "Passo Y" and "Numero ignorado" lines in the control log.
 */
#include "exporter/export/Ausentes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "exporter/export/Pastas.h"
#include "exporter/export/Periodo.h"
#include "platform/paths.h"
#include "platform/test_support.h"

namespace fs = std::filesystem;

namespace pelorim {
namespace {

using platform::testing::TempDir;
using platform::testing::WriteFile;

// A CF-e sale file name: "AD" + 44-digit key + ".xml", the number at key positions 32-37.
std::string NomeCfe(int numero) {
    char key[64];
    // The key is 22 fixed characters, a 9-digit field, the 6-digit number and 7 fixed characters:
    // 44 in all, so after "AD" the number starts at position 34, 1-based.
    std::snprintf(key, sizeof key, "3516011234567800019559%09d%06d1234567", 123456789, numero);
    return "AD" + std::string(key) + ".xml";
}
// An NFC-e sale file name: key + "-nfe.xml", the last 8 digits of the number at 27-34.
std::string NomeNfce(int numero) {
    char key[64];
    // 26 fixed characters, the 8-digit number and 10 fixed characters make 44, so the number
    // starts at position 27, 1-based.
    std::snprintf(key, sizeof key, "35160112345678000195650019%08d1234567890", numero);
    return std::string(key) + "-nfe.xml";
}
// Cuts the 44-character key out of a sale name: from 2 for CF-e (after "AD"), from 0 for NFC-e.
std::string Chave(const std::string& nome_venda, std::size_t inicio) {
    return nome_venda.substr(inicio, 44);
}

class AusentesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Folders under "C:\Mercanta" are then found under the temporary directory, which is where
        // `Pasta` creates them.
        platform::SetProductFolder(dir.path());
        periodo.Selecionar({2016, 1});
        periodo.AtualizarPeriodo();
    }
    // Clears the product folder so later tests do not write into a removed directory.
    void TearDown() override { platform::SetProductFolder({}); }
    fs::path Pasta(const std::string& tipo, const std::string& grupo) {
        fs::path p = dir / "Arquivos" / "JANEIRO2016" / tipo / grupo / "T1";
        fs::create_directories(p);
        return p;
    }
    TempDir dir;
    ModeloPeriodo periodo;
    std::vector<std::string> controle;
};

// Each case gives the input numbers and the exact gap texts expected.
TEST(CalcularAusentes, GapsBetweenNeighbours) {
    struct Caso {
        std::vector<std::int64_t> numeros;
        std::vector<std::string> ausentes;
    };
    const Caso casos[] = {
        {{}, {}},
        {{7}, {}},
        {{123, 124, 127}, {"125", "126"}},
        {{127, 123, 124}, {"125", "126"}},  // any order
        {{5, 5, 6}, {}},                    // duplicates make no gap
        {{99, 102}, {"100", "101"}},        // compared as numbers, not texts
        {{102, 99}, {"100", "101"}},
    };
    for (const auto& c : casos)
        EXPECT_EQ(CalcularAusentes(c.numeros), c.ausentes);
}

// CF-e numbers are 123, 124 and 127 (its window one place nearer for the "c" name), giving 125 and
// 126; NFC-e numbers are 10, 11 (upper-case ".XML") and 14, giving 12 and 13. The mixed-case
// folder names rely on the lookup ignoring case.
TEST_F(AusentesTest, NumbersFromSalesCancelledAndCancellationFolders) {
    const std::string n1 = NomeCfe(123), n2 = NomeCfe(124), n5 = NomeCfe(127);
    WriteFile(Pasta("CFE", "Vendas") / n1, "x");
    WriteFile(Pasta("CFE", "Canceladas") / n2, "x");
    // The cancellation of 127 carries the key of the sale in its name.
    WriteFile(Pasta("CFE", "Cancelamentos") / ("c" + Chave(n5, 2) + ".xml"), "x");
    WriteFile(Pasta("CFE", "Vendas") / "ignorado.txt", "x");

    WriteFile(Pasta("NFCE", "VENDAS") / NomeNfce(10), "x");
    WriteFile(Pasta("NFCE", "Cancelamentos") / ("c" + Chave(NomeNfce(14), 0) + ".xml"), "x");
    WriteFile(Pasta("NFCE", "VENDAS") / (NomeNfce(11).substr(0, 48) + ".XML"), "x");

    const AusentesTerminal a = VerificarAusentes(periodo, "T1", controle);
    EXPECT_EQ(a.cfe, (std::vector<std::string>{"125", "126"}));
    EXPECT_EQ(a.nfce, (std::vector<std::string>{"12", "13"}));
    // One "Passo x" per existing folder, one "Passo Y" per file.
    EXPECT_EQ(std::count(controle.begin(), controle.end(), "Passo x"), 5);
    EXPECT_EQ(std::count(controle.begin(), controle.end(), "Passo Y"), 6);
}

// "curto.xml" is too short to hold a number, so only 1 and 4 count and the gaps are 2 and 3.
TEST_F(AusentesTest, NonNumberWindowIsSkippedWithAControlLine) {
    WriteFile(Pasta("CFE", "Vendas") / NomeCfe(1), "x");
    WriteFile(Pasta("CFE", "Vendas") / "curto.xml", "x");
    WriteFile(Pasta("CFE", "Vendas") / NomeCfe(4), "x");
    const AusentesTerminal a = VerificarAusentes(periodo, "T1", controle);
    EXPECT_EQ(a.cfe, (std::vector<std::string>{"2", "3"}));
    EXPECT_EQ(std::count(controle.begin(), controle.end(), "Numero ignorado: curto.xml"), 1);
}

// A file directly in the "CFE" folder sits in no terminal folder; "T1" finds none of its six
// folders, and the bad names are refused before any folder is tried, so no case logs anything.
TEST_F(AusentesTest, MissingFoldersAndBadTerminalNamesContributeNothing) {
    fs::create_directories(dir / "Arquivos" / "JANEIRO2016" / "CFE");
    WriteFile(dir / "Arquivos" / "JANEIRO2016" / "CFE" / NomeCfe(1), "x");
    for (const char* terminal : {"T1", "..", ".", "", "a/b"}) {
        controle.clear();
        const AusentesTerminal a = VerificarAusentes(periodo, terminal, controle);
        EXPECT_TRUE(a.cfe.empty() && a.nfce.empty()) << terminal;
        EXPECT_TRUE(controle.empty()) << terminal;
    }
}

// Dots and spaces are allowed; empty, "." or "..", either separator and an embedded NUL are
// refused. `NomeDoArquivo` keeps what follows the last separator or drive colon, and a trailing
// separator leaves nothing.
TEST(Pastas, NamesFromTheDatabaseAreOnePlainComponent) {
    for (const char* bom : {"abc.xml", "c...xml", "T 1", "..a"})
        EXPECT_TRUE(NomePermitido(bom)) << bom;
    for (std::string_view ruim :
         {std::string_view(""), std::string_view("."), std::string_view(".."),
          std::string_view("a/b"), std::string_view("a\\b"), std::string_view("a\0b", 3)})
        EXPECT_FALSE(NomePermitido(ruim)) << ruim;
    EXPECT_EQ(NomeDoArquivo("C:\\xml\\2016\\AD1.xml"), "AD1.xml");
    EXPECT_EQ(NomeDoArquivo("C:AD1.xml"), "AD1.xml");
    EXPECT_EQ(NomeDoArquivo("../../etc/x.xml"), "x.xml");
    EXPECT_EQ(NomeDoArquivo("semcaminho.xml"), "semcaminho.xml");
    EXPECT_EQ(NomeDoArquivo("dir\\"), "");
}

// The final counts show one entry in the root and one in "Arquivos": the case-variant, the missing
// parent and ".." created nothing.
TEST(Pastas, MdAndRdActLikeTheFolderCommands) {
    TempDir dir;
    platform::SetProductFolder(dir.path());
    CriarPasta("c:\\mercanta\\", "Arquivos");
    CriarPasta("c:\\mercanta\\arquivos\\", "Vendas");
    ASSERT_TRUE(fs::is_directory(dir / "Arquivos" / "Vendas"));
    CriarPasta("c:\\mercanta\\arquivos\\", "VENDAS");  // exists already, in another case
    CriarPasta("c:\\mercanta\\nao-existe\\", "X");     // no working folder: nothing runs
    CriarPasta("c:\\mercanta\\arquivos\\", "..");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Arquivos"), fs::directory_iterator()), 1);

    WriteFile(dir / "Arquivos" / "Vendas" / "f.xml", "x");
    // `RemoverPastaVazia` removes only an empty folder, matches its name without regard to case
    // and refuses "..".
    RemoverPastaVazia("c:\\mercanta\\arquivos\\", "vendas");  // not empty: stays
    EXPECT_TRUE(fs::exists(dir / "Arquivos" / "Vendas" / "f.xml"));
    fs::remove(dir / "Arquivos" / "Vendas" / "f.xml");
    RemoverPastaVazia("c:\\mercanta\\arquivos\\", "vendas");  // empty: goes, found without case
    EXPECT_FALSE(fs::exists(dir / "Arquivos" / "Vendas"));
    RemoverPastaVazia("c:\\mercanta\\", "..");
    EXPECT_TRUE(fs::is_directory(dir / "Arquivos"));
    platform::SetProductFolder({});
}

}  // namespace
}  // namespace pelorim
