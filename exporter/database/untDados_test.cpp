/*
 * Tests the locator-file parsing, the exact statement text and the column counts. Against a
 * temporary Firebird database built by gerarbase, it also checks that the export statements select
 * the right rows and that a dropped or retyped column fails on open. DadosTest creates the tables,
 * then writes a locator pointing at that database plus a settings file; each fixture test builds
 * TdmDados from that locator path. Two tests run without the fixture: one changes the current
 * folder to exercise the default locator path, and the other needs a private server and skips when
 * none is installed.
 */
#include "exporter/database/untDados.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/firebird/testing.h"
#include "platform/test_support.h"
#include "tools/gerar-base/GerarBase.h"

namespace pelorim {
namespace {

namespace fb = platform::firebird;
namespace fs = std::filesystem;
using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

TEST(CaminhoBanco, FirstFieldOfTheFirstLineOrTheBuiltInName) {
    const std::string padrao(kBancoPadrao);
    const std::string longo(120, 'p');
    struct Case {
        const char* conteudo;
        std::string esperado;
    };
    // Each case rewrites the same file. The cases cover: a CRLF line whose second line is ignored;
    // leading blanks and a tab that are trimmed; a quoted field that keeps its semicolon; a
    // host/port form passed through unchanged; and an empty file, a blank line and an empty first
    // field, which all fall back.
    const Case cases[] = {
        {"servidor:/dados/BDMercanta.fdb;001\r\noutra:/linha.fdb\r\n",
         "servidor:/dados/BDMercanta.fdb"},
        {"   \t/srv/mercanta/BDMercanta.fdb  ;1", "/srv/mercanta/BDMercanta.fdb"},
        {"\"srv:/dados/a;b.fdb\";2", "srv:/dados/a;b.fdb"},
        {"127.0.1/3051:C:\\Mercanta\\dados\\BDMercanta.fdb",
         "127.0.1/3051:C:\\Mercanta\\dados\\BDMercanta.fdb"},
        {"", padrao},      // no line at all: no record
        {"\r\n", padrao},  // a line without a path
        {";001", padrao},
    };
    TempDir dir;
    for (const Case& c : cases) {
        WriteFile(dir / "sConfig.dat", c.conteudo);
        EXPECT_EQ(LerCaminhoBanco(dir / "sConfig.dat"), c.esperado) << c.conteudo;
    }
    // A 120-character path exceeds the field width of 100, so only its first 100 characters come
    // back.
    WriteFile(dir / "sConfig.dat", longo + ";1");
    EXPECT_EQ(LerCaminhoBanco(dir / "sConfig.dat"), std::string(100, 'p'));
}

// The first call on a missing file creates it empty and still returns the built-in name. A folder
// in place of the file, and a path under a missing folder, both fall back as well.
TEST(CaminhoBanco, MissingFileIsCreatedEmptyAndUnreadableOneFallsBack) {
    TempDir dir;
    EXPECT_EQ(LerCaminhoBanco(dir / "sConfig.dat"), kBancoPadrao);
    EXPECT_TRUE(fs::exists(dir / "sConfig.dat"));
    EXPECT_EQ(ReadFile(dir / "sConfig.dat"), "");
    fs::create_directory(dir / "pasta.dat");
    EXPECT_EQ(LerCaminhoBanco(dir / "pasta.dat"), kBancoPadrao);
    EXPECT_EQ(LerCaminhoBanco(dir / "nao-existe" / "sConfig.dat"), kBancoPadrao);
}

TEST(Sentencas, AreWordForWord) {
    // Compared exactly, including the double space and the trailing newline. The two rewrite
    // statements are checked by their endings, where they differ in the substring length (9 or 3)
    // and the model ('59' or '60').
    EXPECT_EQ(kSqlCanceladas,
              "select * from tbvendas where data between :di and :df and xml_c_path is not null  "
              "and ecf = :MFE\n");
    EXPECT_TRUE(
        kSqlComandoCfe.ends_with("for 9) where v.tipo is not null and data >= :DI  and "
                                 "modelo = '59'"));
    EXPECT_TRUE(
        kSqlComandoNfce.ends_with("for 3) where v.tipo is not null and data >= :DI and "
                                  "modelo = '60'"));
    EXPECT_EQ(CamposVendas().size(), 53u);
    EXPECT_EQ(CamposEmpresa().size(), 22u);
}

// A sales database with hand-made rows, reached through a locator file.
class DadosTest : public ::testing::Test {
  protected:
    void SetUp() override {
        {
            fb::Database db;
            db.Connect(banco.Params());
            fb::Transaction t(db);
            gerarbase::CriarTabelasVendas(t);
        }
        WriteFile(dir / "sConfig.dat", banco.path().string() + ";001\r\n");
        WriteFile(dir / "Pelorim.conf", "[Pelorim]\nuser_name=SYSDBA\n");
    }

    // Runs the SQL inside the data module's own transaction, so its queries see the change without
    // a commit.
    void Executar(TdmDados& dm, const std::string& sql) {
        fb::Query q(dm.BDTrans);
        q.SetSql(sql);
        q.ExecSQL();
    }

    // One sale: its terminal is in the key at positions 23-31 (CF-e) or 23-25 (NFC-e).
    void Venda(TdmDados& dm, const std::string& cod, const std::string& data,
               const std::string& modelo, const std::string& dav, const std::string& tipo,
               const std::string& chave, const std::string& xml_path, const std::string& xml_c_path,
               const std::string& ecf = "null") {
        // The literal "null" is inserted as SQL NULL and every other value is quoted; values are
        // pasted in as they are, so none may contain a single quote.
        auto texto = [](const std::string& v) { return v == "null" ? v : "'" + v + "'"; };
        Executar(dm,
                 "insert into TBVENDAS (COD, DATA, MODELO, DAV_ECF_MODELO, TIPO, CHAVE_DOC, "
                 "XML, XML_PATH, XML_C_PATH, ECF, CANCELADA) values ('" +
                     cod + "', '" + data + "', '" + modelo + "', '" + dav + "', " + texto(tipo) +
                     ", '" + chave + "', 'xml " + cod + "', " + texto(xml_path) + ", " +
                     texto(xml_c_path) + ", " + texto(ecf) + ", 'N')");
    }

    fb::testing::TempDatabase banco;
    TempDir dir;
    platform::ProgramSettings settings{"Pelorim", dir.path()};
};

// Collects the column from every row, then closes the query so it can be opened again with new
// parameters.
std::vector<std::string> Coluna(fb::Query& q, const char* campo) {
    std::vector<std::string> out;
    for (q.Open(); !q.Eof(); q.Next())
        out.push_back(q.AsString(campo));
    q.Close();
    return out;
}

TEST_F(DadosTest, ExportStatementsSeeTheRightRows) {
    TdmDados dm(settings, dir / "sConfig.dat");
    EXPECT_EQ(dm.DatabaseName(), banco.path().string());
    const std::string cfe = gerarbase::ChaveCfe("11222333000181", 2016, 1, "900004019", 10, 1);
    const std::string cfe_depois =
        gerarbase::ChaveCfe("11222333000181", 2016, 2, "900004019", 99, 1);
    const std::string nfce = gerarbase::ChaveNfce("11222333000181", 2016, 1, 7, 500, 1);
    Venda(dm, "1", "2016-01-05", "59", "MFE", "VENDA", cfe, "c:\\x\\AD1.xml", "c:\\x\\c1.xml");
    Venda(dm, "2", "2016-01-06", "59", "MFE", "VENDA", cfe, "null", "c:\\x\\c2.xml");
    Venda(dm, "3", "2016-01-31", "59", "MFE", "VENDA", cfe, "c:\\x\\AD3.xml", "null");
    Venda(dm, "4", "2016-01-07", "59", "MFE", "null", cfe, "c:\\x\\AD4.xml", "null", "ANTIGO");
    Venda(dm, "5", "2016-02-03", "59", "MFE", "VENDA", cfe_depois, "c:\\x\\AD5.xml", "null");
    Venda(dm, "6", "2016-01-08", "60", "OUTRO", "VENDA", nfce, "c:\\x\\6-nfe.xml", "null");
    Venda(dm, "7", "2016-01-09", "60", "NFCE", "VENDA", nfce, "c:\\x\\7-nfe.xml", "null");
    Venda(dm, "8", "2015-12-31", "60", "NFCE", "VENDA", nfce, "c:\\x\\8-nfe.xml", "null");

    // With DI = 2016-01-01, model-59 rows with a TIPO get positions 23-31 of the key ("900004019"
    // for rows 1, 2, 3 and 5). Model-60 rows get positions 23-25 ("007" for rows 6 and 7). Row 4
    // (null TIPO) and row 8 (December 2015) keep their values.
    for (auto sql : {kSqlComandoCfe, kSqlComandoNfce}) {
        dm.qrComando.SetSql(std::string(sql));
        dm.qrComando.SetDate("DI", {2016, 1, 1});
        dm.qrComando.ExecSQL();
    }
    // CommitRetaining keeps the same transaction open, as the next check asserts, so the later
    // queries continue inside it.
    dm.BDTrans.CommitRetaining();
    EXPECT_TRUE(dm.BDTrans.InTransaction());

    fb::Query ecf(dm.BDTrans);
    ecf.SetSql("select coalesce(ECF, '-') as ECF from TBVENDAS order by cast(COD as integer)");
    // Later months are rewritten too; a null TIPO keeps its value; the filter is the model,
    // not DAV_ECF_MODELO; sales before the first day stay untouched.
    EXPECT_EQ(Coluna(ecf, "ECF"),
              (std::vector<std::string>{"900004019", "900004019", "900004019", "ANTIGO",
                                        "900004019", "007", "007", "-"}));

    // For January, qrMFE returns the distinct ECF of rows whose DAV_ECF_MODELO is MFE or NFCE:
    // rows 1-4 and 7. Row 6 is excluded by "OUTRO", row 5 by its February date and row 8 by its
    // December date. The result is sorted because DISTINCT guarantees no order.
    dm.qrMFE.SetDate("di", {2016, 1, 1});
    dm.qrMFE.SetDate("df", {2016, 1, 31});
    std::vector<std::string> terminais = Coluna(dm.qrMFE, "MFE");
    std::sort(terminais.begin(), terminais.end());
    EXPECT_EQ(terminais, (std::vector<std::string>{"007", "900004019", "ANTIGO"}));

    // For terminal 900004019 in January, sales need XML_PATH (rows 1 and 3, not 2) and
    // cancellations need XML_C_PATH (rows 1 and 2). Sets are compared because the statements have
    // no ORDER BY.
    for (fb::Query* q : {&dm.qrVendas, &dm.qrCanceladas}) {
        q->SetDate("di", {2016, 1, 1});
        q->SetDate("df", {2016, 1, 31});
        q->SetString("MFE", "900004019");
    }
    std::vector<std::string> vendas = Coluna(dm.qrVendas, "COD");
    std::vector<std::string> canceladas = Coluna(dm.qrCanceladas, "COD");
    EXPECT_EQ(std::set<std::string>(vendas.begin(), vendas.end()),
              (std::set<std::string>{"1", "3"}));
    EXPECT_EQ(std::set<std::string>(canceladas.begin(), canceladas.end()),
              (std::set<std::string>{"1", "2"}));

    // Coluna closed the query, so this Open fetches afresh. Its XML blob holds the "xml <cod>"
    // text inserted above.
    dm.qrVendas.Open();
    EXPECT_EQ(dm.qrVendas.AsBlob("XML").substr(0, 3), "xml");
    EXPECT_EQ(dm.qrVendas.AsString("CANCELADA"), "N");
}

// Open on a query that is already open keeps the row it fetched first; only Close followed by Open
// fetches again. After that, the null CNPJ throws ConvertError on AsString.
TEST_F(DadosTest, EmpresaGivesTheCnpjAndANullOneDoesNotConvert) {
    TdmDados dm(settings, dir / "sConfig.dat");
    Executar(dm, "insert into TB_SPEDF_EMPRESA (ID, CNPJ) values (1, '11222333000181')");
    dm.qrEmpresa.Open();
    EXPECT_EQ(dm.qrEmpresa.AsString("CNPJ"), "11222333000181");
    Executar(dm, "update TB_SPEDF_EMPRESA set CNPJ = null");
    dm.qrEmpresa.Open();  // already open: still the row fetched at first
    EXPECT_EQ(dm.qrEmpresa.AsString("CNPJ"), "11222333000181");
    dm.qrEmpresa.Close();
    dm.qrEmpresa.Open();
    EXPECT_THROW(dm.qrEmpresa.AsString("CNPJ"), platform::ConvertError);
}

// With no rows, Eof is true at once, and reading a field then behaves as reading a null.
TEST_F(DadosTest, EmptyEmpresaReadsAsNull) {
    TdmDados dm(settings, dir / "sConfig.dat");
    dm.qrEmpresa.Open();
    EXPECT_TRUE(dm.qrEmpresa.Eof());
    EXPECT_THROW(dm.qrEmpresa.AsString("CNPJ"), platform::ConvertError);
}

TEST_F(DadosTest, TableWithoutADeclaredColumnFailsTheOpen) {
    TdmDados dm(settings, dir / "sConfig.dat");
    Executar(dm, "alter table TBVENDAS drop XML_CANCEL");
    Executar(dm, "alter table TB_SPEDF_EMPRESA drop CNPJ");
    Executar(dm, "alter table TB_SPEDF_EMPRESA add CNPJ bigint");
    // The commit makes the dropped and retyped columns take effect before the queries open. The
    // first error names the query and the missing field.
    dm.BDTrans.Commit();
    dm.qrVendas.SetDate("di", {2016, 1, 1});
    dm.qrVendas.SetDate("df", {2016, 1, 31});
    dm.qrVendas.SetString("MFE", "1");
    try {
        dm.qrVendas.Open();
        FAIL();
    } catch (const fb::DatabaseError& e) {
        EXPECT_STREQ(e.what(), "qrVendas: Field 'XML_CANCEL' not found");
    }
    try {
        dm.qrEmpresa.Open();
        FAIL();
    } catch (const fb::DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("Type mismatch for field 'CNPJ'"), std::string::npos);
    }
}

TEST(TdmDadosSemArquivo, CreatesTheLocatorAndTriesTheBuiltInDatabase) {
    TempDir dir;
    fs::path antes = fs::current_path();
    // Moves the current folder to the temporary one so the default locator name resolves there,
    // and restores it afterwards. The locator is expected to be created even though connecting to
    // the built-in name fails, and the error text names that database.
    fs::current_path(dir.path());
    platform::ProgramSettings settings{"Pelorim", dir.path()};
    try {
        TdmDados dm(settings);
        ADD_FAILURE() << "connected to the built-in name";
    } catch (const fb::DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find(std::string(kBancoPadrao)), std::string::npos)
            << e.what();
    }
    fs::current_path(antes);
    EXPECT_TRUE(fs::exists(dir / "sConfig.dat"));
}

TEST(TdmDadosServidor, ReachesTheServerNamedInTheLocatorWithTheConfiguredPassword) {
    if (!fb::testing::PrivateServer::Available())
        GTEST_SKIP() << "Firebird server not installed";
    fb::testing::PrivateServer server;
    TempDir dir;
    // Opens the folder's permissions so the server process can create the database file in it.
    fs::permissions(dir.path(), fs::perms::all);
    const fs::path arquivo = dir / "BDMercanta.fdb";
    const fb::ConnectParams admin = server.Params("localhost", arquivo);
    {
        fb::Database db;
        db.Create(admin);
        fb::Transaction t(db);
        gerarbase::CriarTabelasVendas(t);
    }
    WriteFile(dir / "sConfig.dat", server.Address("127.0.1", arquivo) + ";001");
    WriteFile(dir / "Pelorim.conf", "[Pelorim]\nuser_name=SYSDBA\npassword=" + admin.password);
    // The settings file holding the password is limited to owner read and write.
    fs::permissions(dir / "Pelorim.conf", fs::perms::owner_read | fs::perms::owner_write);
    platform::ProgramSettings settings{"Pelorim", dir.path()};
    {
        TdmDados dm(settings, dir / "sConfig.dat");
        dm.qrEmpresa.Open();
        EXPECT_TRUE(dm.qrEmpresa.Eof());
    }
    // A settings file with a wrong password must fail to connect, and the password must not appear
    // in the error text.
    WriteFile(dir / "Pelorim.conf", "[Pelorim]\npassword=errada");
    try {
        TdmDados dm(settings, dir / "sConfig.dat");
        ADD_FAILURE() << "connected with a wrong password";
    } catch (const fb::DatabaseError& e) {
        EXPECT_EQ(std::string(e.what()).find("errada"), std::string::npos);
    }
}

}  // namespace
}  // namespace pelorim
