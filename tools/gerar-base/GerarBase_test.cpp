/*
 * Checks GerarBase's output against rules recomputed here rather than against its own code. Keys
 * are validated by a separate modulus-11 routine, positions and file names are read back from the
 * key strings, and the generated database is opened and scanned row by row. The counts gathered
 * while scanning are compared with the Resumo that GerarBase returns, so a change to how rows are
 * generated must keep both in step. Argument parsing and the refusal to overwrite files are tested
 * on their own, apart from the generated rows.
 */
#include "tools/gerar-base/GerarBase.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/firebird/testing.h"
#include "platform/test_support.h"

namespace gerarbase {
namespace {

namespace fb = platform::firebird;
using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

// Modulus 11 written the other way round: weights 4,3,2,9,...,2 from the left over 43 digits.
bool ChaveValida(const std::string& chave) {
    // Anything but exactly 44 decimal digits fails before the sum, so a short or lettered key
    // never reaches the weight loop.
    if (chave.size() != 44 || chave.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // The 43 weights cycle 4,3,2 and then 9 down to 2, which is the same as weights 2 to 9 counted
    // from the rightmost of the 43 digits.
    const std::string pesos = "4329876543298765432987654329876543298765432";
    int soma = 0;
    for (int i = 0; i < 43; ++i)
        soma += (chave[i] - '0') * (pesos[i] - '0');
    // A remainder of 0 or 1 gives 11 or 10, and both map to digit 0; a remainder of 3 gives 8.
    int dv = 11 - soma % 11;
    return chave[43] - '0' == (dv >= 10 ? 0 : dv);
}

TEST(Chaves, CarryTheirFieldsAtTheFixedPositionsAndAValidDigit) {
    // Year 2016 and month 1 must appear as "1601" at offset 2, after the two leading digits.
    std::string cfe = ChaveCfe("12345678000195", 2016, 1, "900004019", 123, 456789);
    EXPECT_EQ(cfe.size(), 44u);
    EXPECT_EQ(cfe.substr(2, 4), "1601");
    EXPECT_EQ(cfe.substr(6, 14), "12345678000195");
    EXPECT_EQ(cfe.substr(20, 2), "59");
    EXPECT_EQ(cfe.substr(22, 9), "900004019");  // positions 23-31
    EXPECT_EQ(cfe.substr(31, 6), "000123");     // positions 32-37
    EXPECT_TRUE(ChaveValida(cfe)) << cfe;

    std::string nfce = ChaveNfce("12345678000195", 2016, 1, 2, 41077, 12345678);
    // The NFC-e key carries model "65", while the MODELO column of these rows holds "60", as the
    // database test below checks.
    EXPECT_EQ(nfce.substr(20, 2), "65");
    EXPECT_EQ(nfce.substr(22, 3), "002");        // positions 23-25
    EXPECT_EQ(nfce.substr(25, 9), "000041077");  // positions 26-34
    EXPECT_TRUE(ChaveValida(nfce)) << nfce;

    // Two hundred more keys, with numbers 0, 7, ..., 1393 and a different random part each,
    // exercise many check-digit sums, number 0 included.
    for (int codigo = 0; codigo < 200; ++codigo)
        EXPECT_TRUE(ChaveValida(ChaveNfce("11222333000181", 2020, 12, 1, codigo * 7, codigo)));
}

TEST(Argumentos, AreReadOrRefusedWithTheUsage) {
    Opcoes o =
        LerArgumentos({"--saida", "x.fdb", "--mes", "02/2016", "--terminais", "4", "--documentos",
                       "25000", "--cnpj", "11222333000181", "--auxiliar", "aux.fdb"});
    EXPECT_EQ(o.saida, "x.fdb");
    EXPECT_EQ(o.mes, 2);
    EXPECT_EQ(o.ano, 2016);
    EXPECT_EQ(o.terminais, 4);
    EXPECT_EQ(o.documentos, 25000);
    EXPECT_EQ(o.cnpj, "11222333000181");
    EXPECT_EQ(o.auxiliar, std::filesystem::path("aux.fdb"));

    // Each entry breaks one rule: a missing option or value, month 13, a month without two digits,
    // zero terminals, a non-numeric count, a CNPJ not of 14 digits, or an unknown option.
    const std::vector<std::vector<std::string>> ruins = {
        {},
        {"--saida", "x.fdb"},
        {"--mes", "01/2016"},
        {"--saida", "x.fdb", "--mes", "13/2016"},
        {"--saida", "x.fdb", "--mes", "1/2016"},
        {"--saida", "x.fdb", "--mes", "01/2016", "--terminais", "0"},
        {"--saida", "x.fdb", "--mes", "01/2016", "--documentos", "dez"},
        {"--saida", "x.fdb", "--mes", "01/2016", "--cnpj", "123"},
        {"--saida", "x.fdb", "--mes", "01/2016", "--outra", "1"},
        {"--saida", "x.fdb", "--mes"},
    };
    for (const auto& args : ruins) {
        try {
            LerArgumentos(args);
            ADD_FAILURE() << "accepted " << ::testing::PrintToString(args);
        } catch (const platform::Error& e) {
            // A refusal must carry the usage text, not merely be some platform::Error.
            EXPECT_NE(std::string(e.what()).find("uso: gerar-base"), std::string::npos);
        }
    }
}

class GerarTest : public ::testing::Test {
  protected:
    void SetUp() override { fb::testing::UsePrivateLockFolder(); }
    TempDir dir;
};

TEST_F(GerarTest, FillsTheMonthWithRealisticDocuments) {
    Opcoes o;
    o.saida = dir / "vendas.fdb";
    o.mes = 1;
    o.ano = 2016;
    o.terminais = 3;
    o.documentos = 400;
    o.cnpj = "11222333000181";
    Resumo r = GerarBase(o);
    // Terminal identifiers come back in generation order: nine-digit CF-e module serials and a
    // three-digit NFC-e series.
    ASSERT_EQ(r.terminais, (std::vector<std::string>{"900004019", "001", "900006253"}));
    // 1200 is 3 terminals × 400 documents; rows outside the month and rows without a document are
    // not included.
    EXPECT_EQ(r.vendas, 1200);

    fb::Database db;
    fb::ConnectParams p;
    p.database = o.saida.string();
    db.Connect(p);
    fb::Transaction t(db);
    fb::Query q(t);
    q.SetSql("select CNPJ from TB_SPEDF_EMPRESA");
    q.Open();
    EXPECT_EQ(q.AsString("CNPJ"), "11222333000181");

    q.SetSql("select * from TBVENDAS order by COD");
    q.Open();
    int dentro = 0, fora = 0, canceladas = 0, tipo_nulo = 0, sem_documento = 0;
    std::map<std::string, std::vector<long>> numeros;
    for (; !q.Eof(); q.Next()) {
        // Rows without an electronic document must have no XML either and are left out of every
        // other count.
        if (q.IsNull("CHAVE_DOC")) {
            ++sem_documento;
            EXPECT_TRUE(q.IsNull("XML"));
            continue;
        }
        const std::string chave = q.AsString("CHAVE_DOC");
        const std::string modelo = q.AsString("MODELO");
        const std::string caminho = q.AsString("XML_PATH");
        // The file name is taken after the last backslash, so XML_PATH is expected to use
        // backslash separators.
        const std::string arquivo = caminho.substr(caminho.rfind('\\') + 1);
        const std::string xml = q.AsBlob("XML");
        ASSERT_TRUE(ChaveValida(chave)) << chave;
        EXPECT_NE(xml.find(chave), std::string::npos);
        EXPECT_GT(xml.size(), 2000u);
        EXPECT_LT(xml.size(), 10000u);
        EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
        std::string terminal;
        if (modelo == "59") {
            EXPECT_EQ(q.AsString("DAV_ECF_MODELO"), "MFE");
            EXPECT_EQ(chave.substr(20, 2), "59");
            EXPECT_EQ(arquivo, "AD" + chave + ".xml");
            terminal = chave.substr(22, 9);
            // The name is "AD" + key + ".xml", so the key's six-digit number at offsets 31-36 sits
            // at offsets 33-38 of the name.
            numeros[terminal].push_back(std::stol(arquivo.substr(33, 6)));  // positions 34-39
        } else {
            ASSERT_EQ(modelo, "60");
            EXPECT_EQ(q.AsString("DAV_ECF_MODELO"), "NFCE");
            EXPECT_EQ(chave.substr(20, 2), "65");
            EXPECT_EQ(arquivo, chave + "-nfe.xml");
            terminal = chave.substr(22, 3);
            // Offsets 26-33 of key + "-nfe.xml" are the last eight of the key's nine number
            // digits.
            numeros[terminal].push_back(std::stol(arquivo.substr(26, 8)));  // positions 27-34
        }
        const auto data = q.AsDate("DATA");
        bool no_mes = data.year == 2016 && data.month == 1;
        // Rows dated outside January 2016 are the ones generated a few days before and after the
        // month.
        no_mes ? ++dentro : ++fora;
        // Rows with a null TIPO already hold their terminal in ECF; every other row must leave ECF
        // null.
        if (q.IsNull("TIPO")) {
            ++tipo_nulo;
            EXPECT_EQ(q.AsString("ECF"), terminal);
        } else {
            EXPECT_TRUE(q.IsNull("ECF"));
        }
        if (q.AsString("CANCELADA") == "S") {
            ++canceladas;
            const std::string cancel = q.AsString("CHAVE_CANCEL");
            EXPECT_TRUE(ChaveValida(cancel)) << cancel;
            EXPECT_NE(q.AsBlob("XML_CANCEL").find(chave), std::string::npos);
            EXPECT_FALSE(q.IsNull("XML_C_PATH"));
            // A CF-e cancellation takes a number of its own from the same module, so it joins the
            // terminal's list and must not repeat a sale's number.
            if (modelo == "59")
                numeros[terminal].push_back(std::stol(cancel.substr(31, 6)));
        } else {
            EXPECT_EQ(q.AsString("CANCELADA"), "N");
            EXPECT_TRUE(q.IsNull("XML_CANCEL"));
            EXPECT_TRUE(q.IsNull("CHAVE_CANCEL"));
        }
    }
    // Every in-month row with a document is a sale, so this must equal terminals × documentos.
    EXPECT_EQ(dentro, 1200);
    EXPECT_EQ(fora, r.fora_do_periodo);
    EXPECT_GT(fora, 0);
    EXPECT_EQ(canceladas, r.canceladas);
    EXPECT_GT(canceladas, 0);
    EXPECT_EQ(tipo_nulo, r.tipo_nulo);
    EXPECT_GT(tipo_nulo, 0);
    EXPECT_EQ(sem_documento, r.sem_documento);
    EXPECT_GT(sem_documento, 0);
    int lacunas = 0;
    for (auto& [terminal, lista] : numeros) {
        std::set<long> unicos(lista.begin(), lista.end());
        EXPECT_EQ(unicos.size(), lista.size()) << terminal << ": a number used twice";
        // Gaps are the numbers missing between the lowest and the highest: {1, 2, 4, 5} gives 5 -
        // 1 + 1 - 4 = 1.
        lacunas += static_cast<int>(*unicos.rbegin() - *unicos.begin() + 1 -
                                    static_cast<long>(unicos.size()));
    }
    EXPECT_GT(lacunas, 0);
}

TEST_F(GerarTest, AuxiliaryDatabaseHasOneRowPerPackage) {
    GerarAuxiliar(dir / "aux.fdb");
    fb::Database db;
    fb::ConnectParams p;
    p.database = (dir / "aux.fdb").string();
    db.Connect(p);
    fb::Transaction t(db);
    fb::Query q(t);
    q.SetSql("select SISTEMA, PACOTE from TBVERSOES order by ID");
    q.Open();
    std::vector<std::string> linhas;
    for (; !q.Eof(); q.Next()) {
        linhas.push_back(q.AsString("SISTEMA") + "/" + q.AsString("PACOTE"));
        EXPECT_FALSE(q.IsNull("SISTEMA"));
    }
    // Rows come in ID order, one per package; several packages share the SISTEMA "Tamboro".
    EXPECT_EQ(linhas, (std::vector<std::string>{"Mercanta/Mercanta", "Tamboro/TAMBORO",
                                                "Tamboro/TAMBORO10", "Tamboro/TAMBORO15",
                                                "Tamboro/TAMBORO30", "Pelorim/Pelorim"}));
}

TEST_F(GerarTest, ExistingFilesAreNeverOverwritten) {
    WriteFile(dir / "vendas.fdb", "meu arquivo");
    Opcoes o;
    o.saida = dir / "vendas.fdb";
    o.mes = 3;
    o.ano = 2020;
    EXPECT_THROW(GerarBase(o), platform::Error);
    EXPECT_EQ(ReadFile(dir / "vendas.fdb"), "meu arquivo");

    o.saida = dir / "nova.fdb";
    // The auxiliary path is checked too: when it names an existing file the call fails, that file
    // keeps its content and no main database remains.
    o.auxiliar = dir / "vendas.fdb";
    EXPECT_THROW(GerarBase(o), platform::Error);
    EXPECT_FALSE(std::filesystem::exists(dir / "nova.fdb"));
    EXPECT_EQ(ReadFile(dir / "vendas.fdb"), "meu arquivo");
}

}  // namespace
}  // namespace gerarbase
