/*
 * Tests how the auxiliary database path is read from Config.dat and how TdmDados stores packages.
 * Storing is tested against a database generated in a temporary folder. The fixture points
 * Config.dat's third field at that database and collects every message TdmDados would show.
 */
#include "updater/dados/untDados.h"

#include <gtest/gtest.h>

#include "platform/firebird/testing.h"
#include "platform/paths.h"
#include "platform/test_support.h"
#include "tools/gerar-base/GerarBase.h"

namespace renzio {
namespace {

namespace fb = platform::firebird;
namespace fs = std::filesystem;
using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

TEST(CaminhoAuxiliar, IsTheThirdFieldOfTheFirstLine) {
    struct Case {
        std::string conteudo;
        std::string esperado;
    };
    // Only the first line counts. Blanks before a quoted field are dropped, and the quotes keep
    // the ";" inside it. The field is cut to its width of 100, so 130 'x' give 100.
    const Case cases[] = {
        {"srv:/dados/BDMercanta.fdb;001;/dados/BDAuxiliar.fdb;S\r\nx;y;z;N\r\n",
         "/dados/BDAuxiliar.fdb"},
        {"a;b;  \"srv:/dados/a;b.fdb\";S", "srv:/dados/a;b.fdb"},
        {"a;b;" + std::string(130, 'x') + ";S", std::string(100, 'x')},
        {"a;b", ""},  // the line does not reach the field
        {"", ""},     // no line: an empty path, not the built-in one
    };
    TempDir dir;
    for (const Case& c : cases) {
        WriteFile(dir / "Config.dat", c.conteudo);
        EXPECT_EQ(LerCaminhoAuxiliar(dir / "Config.dat"), c.esperado) << c.conteudo;
    }
}

TEST(CaminhoAuxiliar, MissingFileIsCreatedEmptyAndAnUnusableOneKeepsTheDefault) {
    TempDir dir;
    // A missing file is created and read as empty. A folder can be neither read nor created as the
    // file, so the built-in path is kept.
    EXPECT_EQ(LerCaminhoAuxiliar(dir / "Config.dat"), "");
    EXPECT_TRUE(fs::exists(dir / "Config.dat"));
    fs::create_directory(dir / "pasta");
    EXPECT_EQ(LerCaminhoAuxiliar(dir / "pasta"), kBancoAuxiliarPadrao);
}

class GravarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fb::testing::UsePrivateLockFolder();
        gerarbase::GerarAuxiliar(dir / "BDAuxiliar.fdb");
        WriteFile(dir / "Config.dat",
                  "srv:/x.fdb;001;" + (dir / "BDAuxiliar.fdb").string() + ";S\r\n");
        dm = std::make_unique<TdmDados>(
            settings, [this](const std::string& m) { mensagens.push_back(m); }, dir / "Config.dat");
    }

    // EXE of each row, in package order ("-" for null).
    std::vector<std::string> Exes() {
        fb::Query l(dm->tsImg);
        l.SetSql("select EXE from TBVERSOES order by ID");
        std::vector<std::string> out;
        for (l.Open(); !l.Eof(); l.Next())
            out.push_back(l.IsNull("EXE") ? "-" : l.AsBlob("EXE"));
        return out;
    }

    TempDir dir;
    platform::ProgramSettings settings{"Renzio", dir.path()};
    std::vector<std::string> mensagens;
    std::unique_ptr<TdmDados> dm;
};

TEST_F(GravarTest, StoresThePackageInTheRowsOfTheProduct) {
    std::string pacote(300000, '\0');
    for (std::size_t i = 0; i < pacote.size(); ++i)
        pacote[i] = static_cast<char>(i * 7 % 251);
    WriteFile(dir / "Pelorim.zip", pacote);
    WriteFile(dir / "Tamboro.zip", "tamboro");
    dm->GravarEXE("Pelorim", dir / "Pelorim.zip");
    dm->GravarEXE("Tamboro", dir / "Tamboro.zip");
    dm->GravarEXE("pelorim", dir / "Tamboro.zip");  // names are compared exactly: no row
    EXPECT_TRUE(mensagens.empty());
    EXPECT_FALSE(dm->tsImg.InTransaction());
    // Listed by ID, the rows are: one row neither product matches (still null), four "Tamboro"
    // rows and one "Pelorim" row. The "pelorim" call changed nothing, or the last entry would be
    // "tamboro".
    EXPECT_EQ(Exes(),
              (std::vector<std::string>{"-", "tamboro", "tamboro", "tamboro", "tamboro", pacote}));
}

TEST_F(GravarTest, FailureIsShownTheTransactionStaysOpenAndTheRunGoesOn) {
    dm->GravarEXE("Pelorim", dir / "nao-existe.zip");
    ASSERT_EQ(mensagens.size(), 1u);
    EXPECT_NE(mensagens[0].find("nao-existe.zip"), std::string::npos) << mensagens[0];
    EXPECT_TRUE(dm->tsImg.InTransaction());

    WriteFile(dir / "Pelorim.zip", "novo");
    dm->GravarEXE("Pelorim", dir / "Pelorim.zip");  // starting again fails quietly
    EXPECT_EQ(mensagens.size(), 1u);
    // The commit here ends the transaction the failure left open.
    EXPECT_EQ(Exes().back(), "novo");
}

TEST(TdmDadosAuxiliar, EmptyConfigGivesAnEmptyPathAndTheDatabaseError) {
    fb::testing::UsePrivateLockFolder();
    TempDir dir;
    platform::ProgramSettings settings{"Renzio", dir.path()};
    // The constructor connects at once, so an empty path fails there. The missing Config.dat is
    // still created, empty.
    EXPECT_THROW(TdmDados(settings, nullptr, dir / "Config.dat"), fb::DatabaseError);
    EXPECT_EQ(ReadFile(dir / "Config.dat"), "");
    // Config.dat unusable: the built-in path, inside the product folder.
    fs::create_directory(dir / "pasta");
    platform::SetProductFolder(dir.path());
    try {
        TdmDados dm(settings, nullptr, dir / "pasta");
        ADD_FAILURE();
    } catch (const fb::DatabaseError& e) {
        // With a product folder set, the built-in path is looked for under it as
        // Dados/BDAuxiliar.FDB, and the error names that path.
        EXPECT_NE(std::string(e.what()).find((dir / "Dados" / "BDAuxiliar.FDB").string()),
                  std::string::npos)
            << e.what();
    }
    platform::SetProductFolder({});
}

}  // namespace
}  // namespace renzio
