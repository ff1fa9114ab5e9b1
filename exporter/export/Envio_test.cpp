// The send from end to end: an embedded sales database, the real 7-Zip, the stand-in service on
// loopback, the archive read back with an independent reader (unzip).
#include "exporter/export/Envio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "exporter/database/untDados.h"
#include "exporter/service/untDM.h"
#include "exporter/settings/ArquivoConfig.h"
#include "platform/firebird/testing.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/program_settings.h"
#include "platform/test_support.h"
#include "server/banco_firebird.h"
#include "server/servidor.h"
#include "tools/gerar-base/GerarBase.h"

namespace fs = std::filesystem;
namespace fb = platform::firebird;

namespace pelorim {
namespace {

using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
// The value goes into the company table, the period model and every generated key, and it ends the
// archive name that `Zip()` expects.
constexpr const char* kCnpj = "12345678000195";
// The serial inside every CFe key. The tests expect it as the terminal folder name of CFe
// documents.
constexpr const char* kSerieSat = "900012345";

// The service's database, remembering every statement a client sent.
class BancoGravado : public servidor::Banco {
  public:
    explicit BancoGravado(const fs::path& arquivo) : real_(arquivo) {}
    // The statement is stored under the lock before it is forwarded, because the server answers on
    // its own thread while the test reads `Recebidas` from its own.
    std::string ExecutarComoCliente(std::string_view sql) override {
        {
            std::lock_guard<std::mutex> trava(mutex_);
            recebidas_.emplace_back(sql);
        }
        return real_.ExecutarComoCliente(sql);
    }
    std::optional<servidor::Remessa> BuscarRemessa(std::string_view token) override {
        return real_.BuscarRemessa(token);
    }
    void MarcarEncaminhada(std::string_view token) override { real_.MarcarEncaminhada(token); }
    // Returns a copy taken under the lock, so the caller may read it while the server thread
    // appends.
    std::vector<std::string> Recebidas() {
        std::lock_guard<std::mutex> trava(mutex_);
        return recebidas_;
    }

  private:
    servidor::BancoFirebird real_;
    std::mutex mutex_;
    std::vector<std::string> recebidas_;
};

// Keeps every log line and wait text and counts upload starts; progress and end are ignored, and
// the test only checks that `transferencias` > 0.
class VisorGravado : public VisorEnvio {
  public:
    void EscreveNoMemo(std::string_view linha) override { memo.emplace_back(linha); }
    void TextoAguarde(std::string_view texto) override { aguarde.emplace_back(texto); }
    void InicioTransferencia(std::int64_t) override { ++transferencias; }
    void ProgressoTransferencia(std::int64_t) override {}
    void FimTransferencia() override {}
    std::vector<std::string> memo;
    std::vector<std::string> aguarde;
    int transferencias = 0;
};

// One row of TBVENDAS as the tests need it; unset texts are null.
struct Venda {
    std::string modelo = "59";
    std::optional<std::string> chave;  // CHAVE_DOC; TIPO is set when there is one
    std::optional<std::string> ecf;    // only for rows the update does not number (null TIPO)
    std::optional<std::string> xml_path;
    std::string xml = "<CFe/>";
    std::string cancelada = "N";
    std::optional<std::string> chave_cancel;
    std::string xml_cancel = "<cancelamento/>";
    bool cancelamento_sem_chave = false;  // a cancellation document whose key is null
    // 15 January 2016 lies inside the period selected in `SetUp`; a test moves it to February to
    // put the sale outside.
    fb::Date data{2016, 1, 15};
};

// Year, month, serial and the trailing argument are fixed, so the key depends only on `numero`.
// The tests rebuild the expected file names from it.
std::string ChaveCfe(int numero) {
    return gerarbase::ChaveCfe(kCnpj, 2016, 1, kSerieSat, numero, 4242);
}
std::string ChaveNfce(int serie, int numero) {
    return gerarbase::ChaveNfce(kCnpj, 2016, 1, serie, numero, 4242);
}
// The expected file is "AD" + key + ".xml", the text after the last backslash of `xml_path`. The
// body carries the number, so file contents can be checked.
Venda VendaCfe(int numero) {
    Venda v;
    v.chave = ChaveCfe(numero);
    v.xml_path = "C:\\Mercanta\\CFe\\Vendas\\AD" + *v.chave + ".xml";
    v.xml = "<CFe numero=\"" + std::to_string(numero) + "\"/>";
    return v;
}
// Switches to model 60; the file name after the last backslash ends in "-nfe.xml".
Venda VendaNfce(int serie, int numero) {
    Venda v;
    v.modelo = "60";
    v.chave = ChaveNfce(serie, numero);
    v.xml_path = "C:\\Mercanta\\NFCe\\Autorizadas\\" + *v.chave + "-nfe.xml";
    v.xml = "<NFe numero=\"" + std::to_string(numero) + "\"/>";
    return v;
}

// Creates the sales database, one company row with `kCnpj` and one TBVENDAS row per `Venda` in
// vector order, all in one transaction committed at the end.
void CriarBanco(const fs::path& arquivo, const std::vector<Venda>& vendas) {
    fb::Database db;
    fb::ConnectParams params;
    params.database = arquivo.string();
    db.Create(params);
    fb::Transaction t(db);
    gerarbase::CriarTabelasVendas(t);
    fb::Query q(t);
    q.SetSql("insert into TB_SPEDF_EMPRESA (ID, CNPJ) values (1, :CNPJ)");
    q.SetString("CNPJ", kCnpj);
    q.ExecSQL();
    q.SetSql(
        "insert into TBVENDAS (COD, DATA, TIPO, MODELO, DAV_ECF_MODELO, ECF, CHAVE_DOC, XML, "
        "XML_PATH, CANCELADA, XML_CANCEL, XML_C_PATH, CHAVE_CANCEL) values (:COD, :DATA, :TIPO, "
        ":MODELO, :DAV, :ECF, :CHAVE, :XML, :XML_PATH, :CANCELADA, :XML_CANCEL, :XML_C_PATH, "
        ":CHAVE_CANCEL)");
    int cod = 0;
    for (const Venda& v : vendas) {
        // Unset optionals are written as SQL null, not as empty text.
        auto texto = [&q](const char* nome, const std::optional<std::string>& valor) {
            if (valor)
                q.SetString(nome, *valor);
            else
                q.SetNull(nome);
        };
        q.SetString("COD", std::to_string(++cod));
        q.SetDate("DATA", v.data);
        // TIPO is "V" unless `ecf` is set, then null. `VendaNfce(1, 3)` with `ecf = kSerieSat`
        // gets a null TIPO and ECF "900012345".
        texto("TIPO", v.ecf ? std::nullopt : std::optional<std::string>("V"));
        q.SetString("MODELO", v.modelo);
        // DAV_ECF_MODELO follows the model: "60" gives "NFCE", anything else "MFE".
        q.SetString("DAV", v.modelo == "60" ? "NFCE" : "MFE");
        texto("ECF", v.ecf);
        texto("CHAVE", v.chave);
        q.SetBlob("XML", v.xml);
        texto("XML_PATH", v.xml_path);
        q.SetString("CANCELADA", v.cancelada);
        // The cancellation XML and its fixed path are stored when there is a cancellation key, or
        // when a keyless cancellation is asked for; otherwise both are null. The tests expect the
        // cancellation file to be named "c" + key + ".xml", not after this path.
        if (v.chave_cancel || v.cancelamento_sem_chave) {
            q.SetBlob("XML_CANCEL", v.xml_cancel);
            q.SetString("XML_C_PATH", "C:\\Mercanta\\Cancelamentos\\c.xml");
        } else {
            q.SetNull("XML_CANCEL");
            q.SetNull("XML_C_PATH");
        }
        texto("CHAVE_CANCEL", v.chave_cancel);
        q.ExecSQL();
    }
    t.Commit();
}

// Every file and folder below `raiz`, relative, with "/" after folders.
std::set<std::string> Arvore(const fs::path& raiz) {
    std::set<std::string> itens;
    // A missing root gives the same empty set as an empty folder.
    if (!fs::exists(raiz))
        return itens;
    for (const auto& e : fs::recursive_directory_iterator(raiz)) {
        // `generic_string` gives "/" separators, so expected sets are written the same on any
        // host. The trailing "/" tells folders from files.
        std::string nome = fs::relative(e.path(), raiz).generic_string();
        itens.insert(e.is_directory() ? nome + "/" : nome);
    }
    return itens;
}

// The archive's entries as an independent reader lists them.
std::set<std::string> ConteudoZip(const fs::path& zip) {
    const std::string saida = platform::RunAndCapture({"unzip", "-Z1", zip.string()}, "/");
    std::set<std::string> itens;
    std::string linha;
    // Splits the listing on newlines and drops empty lines; folder entries keep the trailing "/"
    // that `unzip` prints.
    for (char c : saida) {
        if (c == '\n') {
            if (!linha.empty())
                itens.insert(linha);
            linha.clear();
        } else {
            linha += c;
        }
    }
    return itens;
}

class EnvioTest : public ::testing::Test {
  protected:
    // The run's Windows paths land under `produto_`; the month folder and the archive are expected
    // under `produto_/Arquivos`. January 2016 is selected and the period is updated before any
    // run. The apostrophe in `Remetente` is checked later as a doubled quote in the statement.
    void SetUp() override {
        fb::testing::UsePrivateLockFolder();
        produto_ = dir_ / "mercanta";
        fs::create_directories(produto_);
        platform::SetProductFolder(produto_);
        periodo_.CnpjEmpresa = kCnpj;
        periodo_.Selecionar({2016, 1});
        periodo_.AtualizarPeriodo();
        config_.Remetente = "D'AVILA@EXEMPLO.COM.BR";
        config_.EmailContador = "contador@example.com";
        config_.Caminho7Zip = "7zz";
        servico_.tokenApi = kToken;
    }
    void TearDown() override {
        // The server is stopped before the product folder setting is cleared.
        PararServidor();
        platform::SetProductFolder({});
    }

    // The default limit is 1u << 20 = 1048576 bytes; a failure case passes 8 so the upload is
    // refused. Port 0 lets the server choose one, and the returned port goes into `servidorApi`.
    void IniciarServidor(std::size_t limite_upload = 1u << 20) {
        fs::create_directories(dir_ / "servidor");
        servidor::Configuracao c;
        c.token = kToken;
        c.limite_upload_bytes = limite_upload;
        banco_ = std::make_unique<BancoGravado>(dir_ / "servidor" / "dados.fdb");
        http_ = std::make_unique<servidor::Servidor>(dir_ / "servidor", c, *banco_);
        servico_.servidorApi =
            "127.0.0.1:" + std::to_string(http_->ServirEmSegundoPlano("127.0.0.1", 0));
    }
    void PararServidor() {
        // `http_` goes first because the server was built with a reference to `*banco_`.
        http_.reset();
        banco_.reset();
    }

    // One process run of the send, as the send button does it, in February 2016.
    ResultadoEnvio Enviar(const fs::path& banco_vendas) {
        // The settings file `TdmDados` reads, naming the sales database to open.
        WriteFile(dir_ / "sConfig.dat", banco_vendas.string() + ";001\n");
        platform::ProgramSettings settings("Pelorim", dir_ / "sem-config");
        TdmDados dados(settings, dir_ / "sConfig.dat");
        // `visor_` is given as the transfer listener here; that is how upload starts reach
        // `visor_.transferencias`.
        const Tdm tdm(TfrmConecta(servico_, &visor_));
        // A fresh object per call, so its counters and logs start at zero, as in one process run.
        TEnvioMensal envio(dados, tdm, periodo_, config_, visor_);
        // Cleared first, so a run that throws leaves only its own log.
        controle_.clear();
        try {
            // `hoje` is February 2016, so a recorded month reads back as `CarimboMes(2016, 2)`.
            const ResultadoEnvio r = envio.EnviarArquivos({2016, 2}, Fcfg());
            controle_ = envio.mmControle();
            registro_ = envio.Registro();
            qtd_ = {envio.QtdCfe(), envio.QtdNfce()};
            return r;
        } catch (...) {
            controle_ = envio.mmControle();
            throw;
        }
    }

    fs::path Fcfg() const { return dir_ / "fcfg.ini"; }
    fs::path Mes() const { return produto_ / "Arquivos" / "JANEIRO2016"; }
    fs::path Zip() const {
        return produto_ / "Arquivos" / ("01 - JAN2016 - " + std::string(kCnpj) + ".zip");
    }
    std::vector<std::string> Recebidas() {
        // Without a running server there is nothing received.
        return banco_ ? banco_->Recebidas() : std::vector<std::string>{};
    }
    // One file per e-mail the service wrote into its "saida" folder.
    std::vector<fs::path> Emails() {
        std::vector<fs::path> emails;
        if (fs::exists(dir_ / "servidor" / "saida"))
            for (const auto& e : fs::directory_iterator(dir_ / "servidor" / "saida"))
                emails.push_back(e.path());
        return emails;
    }

    TempDir dir_;
    fs::path produto_;
    ModeloPeriodo periodo_;
    ConfigEnvio config_;
    ConfiguracaoServico servico_;
    VisorGravado visor_;
    std::unique_ptr<BancoGravado> banco_;
    std::unique_ptr<servidor::Servidor> http_;

    std::vector<std::string> controle_;
    RegistroEnvio registro_;
    std::pair<int, int> qtd_;
};

// The only sale is dated 1 February, outside January, so no terminal exists. Only the eight fixed
// folders are made, nothing is compressed or requested, and the month is still recorded.
TEST_F(EnvioTest, NoTerminalInThePeriodMakesTheTreeOnlyAndRecordsTheMonth) {
    Venda fora = VendaCfe(1);
    fora.data = {2016, 2, 1};
    CriarBanco(dir_ / "vendas.fdb", {fora});
    IniciarServidor();

    EXPECT_EQ(Enviar(dir_ / "vendas.fdb"), ResultadoEnvio::SemTerminal);
    EXPECT_EQ(controle_, (std::vector<std::string>{"Inciou..", "Passo 01", "Passo 10",
                                                   "Sinalizando envio mensal.", "Concluiu.."}));
    EXPECT_EQ(Arvore(Mes()), (std::set<std::string>{"CFE/", "CFE/Canceladas/", "CFE/Cancelamentos/",
                                                    "CFE/Vendas/", "NFCE/", "NFCE/Canceladas/",
                                                    "NFCE/Cancelamentos/", "NFCE/Vendas/"}));
    EXPECT_FALSE(fs::exists(Zip()));
    EXPECT_TRUE(Recebidas().empty());
    EXPECT_TRUE(visor_.memo.empty());
    EXPECT_EQ(LerUltimoEnvio(Fcfg()), CarimboMes(2016, 2));
}

TEST_F(EnvioTest, TwoGeneratedTerminalsAreExportedCompressedAndShipped) {
    gerarbase::Opcoes o;
    o.saida = dir_ / "vendas.fdb";
    o.mes = 1;
    o.ano = 2016;
    o.terminais = 2;
    o.documentos = 40;
    o.cnpj = kCnpj;
    const gerarbase::Resumo resumo = gerarbase::GerarBase(o);
    ASSERT_EQ(resumo.terminais.size(), 2u);
    IniciarServidor();

    ASSERT_EQ(Enviar(o.saida), ResultadoEnvio::Concluido);

    // The control log: one block per terminal, compression and sending after the last only.
    std::vector<std::string> passos;
    // "Passo x" and "Passo Y" are left out. The rest must be 01 once, 02 to 05 per terminal, and
    // 06 to 10 once after the last terminal.
    for (const std::string& l : controle_)
        if (l.rfind("Passo ", 0) == 0 && l != "Passo x" && l != "Passo Y")
            passos.push_back(l);
    EXPECT_EQ(passos,
              (std::vector<std::string>{"Passo 01", "Passo 02", "Passo 03", "Passo 04", "Passo 05",
                                        "Passo 02", "Passo 03", "Passo 04", "Passo 05", "Passo 06",
                                        "Passo 07", "Passo 08", "Passo 09", "Passo 10"}));
    EXPECT_EQ(controle_.front(), "Inciou..");
    EXPECT_EQ(controle_.back(), "Concluiu..");
    EXPECT_NE(std::find(controle_.begin(), controle_.end(),
                        "c:\\Mercanta\\Arquivos\\01 - JAN2016 - 12345678000195.zip"),
              controle_.end());

    // The archive holds exactly the month folder as it lies on disk.
    std::set<std::string> esperado = {"JANEIRO2016/"};
    // The archive must equal the month folder's tree prefixed with "JANEIRO2016/", plus that
    // folder itself, so nothing else is packed.
    for (const std::string& item : Arvore(Mes()))
        esperado.insert("JANEIRO2016/" + item);
    EXPECT_EQ(ConteudoZip(Zip()), esperado);
    // Each terminal got its folder, and every sales document is counted once.
    int documentos = 0;
    // Counts files under Vendas and Canceladas (not Cancelamentos) and compares them with `QtdCfe`
    // + `QtdNfce`.
    for (const std::string& item : esperado)
        if (item.find("/Vendas/") != std::string::npos ||
            item.find("/Canceladas/") != std::string::npos)
            documentos += item.back() == '/' ? 0 : 1;
    EXPECT_EQ(qtd_.first + qtd_.second, documentos);
    for (const std::string& t : resumo.terminais)
        EXPECT_TRUE(std::any_of(esperado.begin(), esperado.end(), [&](const std::string& i) {
            return i.find("/" + t + "/") != std::string::npos;
        })) << t;

    // Memo: one "Enviando" per terminal, the compressor's lines, the three outcomes.
    EXPECT_EQ(visor_.memo.front(), "Enviando, aguardde...");
    EXPECT_EQ(visor_.memo[1], "7zz a \"01 - JAN2016 - 12345678000195.zip\" JANEIRO2016");
    // The last four memo lines are the final send line and the three outcomes in request order.
    const std::vector<std::string> fim(visor_.memo.end() - 4, visor_.memo.end());
    EXPECT_EQ(fim, (std::vector<std::string>{"Enviando, aguardde...", "Arquivo enviado...",
                                             "Comando do email enviado", "Concluído"}));
    EXPECT_GT(visor_.transferencias, 0);

    // The service received exactly the statement built, registered the row and wrote the mail.
    ASSERT_EQ(Recebidas().size(), 1u);
    EXPECT_EQ(Recebidas()[0], registro_.Instrucao());
    // The apostrophe in "D'AVILA" must reach the SQL text doubled.
    EXPECT_NE(Recebidas()[0].find("'D''AVILA@EXEMPLO.COM.BR'"), std::string::npos);
    const auto remessa = banco_->BuscarRemessa(registro_.Token);
    ASSERT_TRUE(remessa);
    EXPECT_EQ(remessa->nome, "01 - JAN2016 - 12345678000195.zip");
    EXPECT_EQ(remessa->competencia, "JANEIRO de 2016");
    // The uploaded file must be byte for byte the local archive.
    EXPECT_EQ(ReadFile(dir_ / "servidor" / "uploads" / remessa->nome), ReadFile(Zip()));
    EXPECT_EQ(Emails().size(), 1u);
    EXPECT_EQ(LerUltimoEnvio(Fcfg()), CarimboMes(2016, 2));

    // A second run of the same month (a later start) overwrites the files, passes the existing
    // archive to the compressor again and ships it again.
    const auto arvore = Arvore(Mes());
    visor_.memo.clear();
    ASSERT_EQ(Enviar(o.saida), ResultadoEnvio::Concluido);
    EXPECT_EQ(Arvore(Mes()), arvore);
    EXPECT_EQ(ConteudoZip(Zip()), esperado);
    EXPECT_EQ(Recebidas().size(), 2u);
    EXPECT_EQ(Emails().size(), 2u);
}

TEST_F(EnvioTest, OneTerminalWithoutDocumentsLeavesOnlyTheEmptyMonthFolder) {
    // With no XML_PATH no file is written. Every folder is then removed as empty, and the archive
    // holds only the month folder's own entry, yet the shipment still completes.
    Venda sem_documento = VendaCfe(5);
    sem_documento.xml_path.reset();
    CriarBanco(dir_ / "vendas.fdb", {sem_documento});
    IniciarServidor();

    ASSERT_EQ(Enviar(dir_ / "vendas.fdb"), ResultadoEnvio::Concluido);
    EXPECT_TRUE(Arvore(Mes()).empty());
    EXPECT_EQ(ConteudoZip(Zip()), std::set<std::string>{"JANEIRO2016/"});
    ASSERT_EQ(Recebidas().size(), 1u);
    EXPECT_NE(Recebidas()[0].find("0, 0, 0, 0, 0, 0, 'N', 'N'"), std::string::npos);
}

TEST_F(EnvioTest, OnlyNfceSalesKeepOnlyTheFoldersHoldingFiles) {
    // Series 7 gives the folder "007", and numbers 10, 11 and 14 leave 12 and 13 missing. With no
    // CFe row, every CFE folder is removed and `AusentesCfe` is "N".
    CriarBanco(dir_ / "vendas.fdb", {VendaNfce(7, 10), VendaNfce(7, 11), VendaNfce(7, 14)});
    IniciarServidor();

    ASSERT_EQ(Enviar(dir_ / "vendas.fdb"), ResultadoEnvio::Concluido);
    EXPECT_EQ(Arvore(Mes()),
              (std::set<std::string>{"NFCE/", "NFCE/Vendas/", "NFCE/Vendas/007/",
                                     "NFCE/Vendas/007/" + ChaveNfce(7, 10) + "-nfe.xml",
                                     "NFCE/Vendas/007/" + ChaveNfce(7, 11) + "-nfe.xml",
                                     "NFCE/Vendas/007/" + ChaveNfce(7, 14) + "-nfe.xml"}));
    EXPECT_EQ(ReadFile(Mes() / "NFCE" / "Vendas" / "007" / (ChaveNfce(7, 14) + "-nfe.xml")),
              "<NFe numero=\"14\"/>");
    EXPECT_EQ(qtd_, std::make_pair(0, 3));
    EXPECT_EQ(registro_.AusentesNfce, "12, 13");
    EXPECT_EQ(registro_.AusentesCfe, "N");
    ASSERT_EQ(Recebidas().size(), 1u);
    EXPECT_NE(Recebidas()[0].find(", 3, 0, 0, 0, 0, 0, 'N', '12, 13', '"), std::string::npos);
}

TEST_F(EnvioTest, CancelledSalesAndCancellationsGoToTheirFolders) {
    // Routing by row: 124 goes to Canceladas. Sale 125 goes to Vendas, and its cancellation goes
    // to Cancelamentos as "c" + key of 126. 127 is counted with no file. With rows 123, 124, 125,
    // 127, 128 and the NFCe row, the counts are (5, 1).
    Venda cancelada = VendaCfe(124);
    cancelada.cancelada = "S";
    Venda cancelamento = VendaCfe(125);
    cancelamento.chave_cancel = ChaveCfe(126);
    Venda estranho = VendaCfe(127);
    estranho.cancelada = "X";  // neither sale nor cancelled: counted, no file
    // A cancellation of model 60 after sales of model 59 of the same terminal goes under NFCE.
    Venda nfce = VendaNfce(1, 3);
    nfce.ecf = kSerieSat;
    nfce.chave_cancel = ChaveNfce(1, 3);
    nfce.cancelada = "S";
    nfce.xml_cancel = "<evento/>";
    CriarBanco(dir_ / "vendas.fdb",
               {VendaCfe(123), cancelada, cancelamento, estranho, VendaCfe(128), nfce});
    IniciarServidor();

    ASSERT_EQ(Enviar(dir_ / "vendas.fdb"), ResultadoEnvio::Concluido);
    const fs::path cfe = Mes() / "CFE";
    const std::string t = kSerieSat;
    EXPECT_TRUE(fs::exists(cfe / "Vendas" / t / ("AD" + ChaveCfe(123) + ".xml")));
    EXPECT_TRUE(fs::exists(cfe / "Canceladas" / t / ("AD" + ChaveCfe(124) + ".xml")));
    EXPECT_EQ(ReadFile(cfe / "Cancelamentos" / t / ("c" + ChaveCfe(126) + ".xml")),
              "<cancelamento/>");
    EXPECT_FALSE(fs::exists(cfe / "Vendas" / t / ("AD" + ChaveCfe(127) + ".xml")));
    EXPECT_EQ(ReadFile(Mes() / "NFCE" / "Cancelamentos" / t / ("c" + ChaveNfce(1, 3) + ".xml")),
              "<evento/>");
    EXPECT_EQ(qtd_, std::make_pair(5, 1));
    // 123 to 126 are there (the cancellation its own number); 127 has no file, so it is missing.
    EXPECT_EQ(registro_.AusentesCfe, "127");
}

// Each case makes one request fail: an 8-byte upload limit fails the upload before any statement;
// a 300-character sender fails the registration after its statement arrives; an address without
// "@" fails the e-mail request. Each case gets its own line and no recorded month.
TEST_F(EnvioTest, AFailureAtEachRequestIsLoggedAndTheMonthIsNotRecorded) {
    CriarBanco(dir_ / "vendas.fdb", {VendaCfe(1), VendaCfe(2)});
    struct Caso {
        const char* nome;
        std::size_t limite_upload;
        std::string remetente;
        std::string email;
        std::string linha;
        std::size_t statements;
        std::size_t emails;
    };
    const Caso casos[] = {
        {"upload", 8, "LOJA@EXEMPLO.COM.BR", "contador@example.com", "403 - Falha no envio", 0, 0},
        {"registro", 1u << 20, std::string(300, 'R'), "contador@example.com",
         "401 - Falhou no envio", 1, 0},
        {"email", 1u << 20, "LOJA@EXEMPLO.COM.BR", "sem-arroba", "400 - Falhou no envio", 1, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // A new recorder per case, so `Recebidas` counts only this case. No case records a month,
        // so the settings file stays at 0.
        IniciarServidor(c.limite_upload);
        config_.Remetente = c.remetente;
        config_.EmailContador = c.email;
        visor_.memo.clear();
        EXPECT_EQ(Enviar(dir_ / "vendas.fdb"), ResultadoEnvio::Falhou);
        EXPECT_EQ(visor_.memo.back(), c.linha);
        EXPECT_EQ(std::count(visor_.memo.begin(), visor_.memo.end(), "Concluído"), 0);
        EXPECT_EQ(Recebidas().size(), c.statements);
        EXPECT_EQ(Emails().size(), c.emails);
        EXPECT_EQ(LerUltimoEnvio(Fcfg()), 0);
        EXPECT_EQ(std::count(controle_.begin(), controle_.end(), "Sinalizando envio mensal."), 0);
        PararServidor();
    }
}

TEST_F(EnvioTest, AMissingArchiveEndsTheShipmentSilently) {
    CriarBanco(dir_ / "vendas.fdb", {VendaCfe(1)});
    IniciarServidor();
    // With the compressor absent no archive exists. The shipment stops after its first memo line,
    // with no error line and no request sent.
    config_.Caminho7Zip = (dir_ / "nao-existe" / "7zz").string();
    EXPECT_EQ(Enviar(dir_ / "vendas.fdb"), ResultadoEnvio::Falhou);
    EXPECT_EQ(visor_.memo.back(), "Enviando, aguardde...");
    EXPECT_TRUE(Recebidas().empty());
    EXPECT_EQ(LerUltimoEnvio(Fcfg()), 0);
}

TEST_F(EnvioTest, HostileDatabaseValuesNeverWriteOutsideTheMonthFolder) {
    // Each case stores one value that is not one plain component and expects a `platform::Error`
    // with nothing recorded. "../../../../fora.xml" is the exception: its part after the last "/"
    // is "fora.xml", which is written inside the terminal folder. "C:\x\.." yields "..", and
    // "../../" yields an empty name, so both are refused.
    auto com_caminho = [](std::string caminho) {
        Venda v = VendaCfe(1);
        v.xml_path = std::move(caminho);
        return v;
    };
    auto com_chave_cancel = [](std::string chave) {
        Venda v = VendaCfe(1);
        v.chave_cancel = std::move(chave);
        return v;
    };
    auto sem_chave_cancel = [] {
        Venda v = VendaCfe(1);
        v.cancelamento_sem_chave = true;
        return v;
    };
    auto com_terminal = [](std::string terminal) {
        Venda v = VendaCfe(1);
        v.ecf = std::move(terminal);
        return v;
    };
    struct Caso {
        const char* nome;
        Venda venda;
        bool falha;
    };
    const Caso casos[] = {
        {"xml_path ..", com_caminho("C:\\x\\.."), true},
        {"xml_path dir/", com_caminho("../../"), true},
        {"xml_path slashes", com_caminho("../../../../fora.xml"), false},
        {"xml_path NUL", com_caminho(std::string("a\0b.xml", 7)), true},
        {"chave ..", com_chave_cancel("/../../fora"), true},
        {"chave backslash", com_chave_cancel("..\\..\\fora"), true},
        {"chave NUL", com_chave_cancel(std::string("x\0y", 3)), true},
        {"chave null", sem_chave_cancel(), true},
        {"terminal ..", com_terminal(".."), true},
        {"terminal a/b", com_terminal("../../fora"), true},
    };
    IniciarServidor();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Each case starts from an empty product folder, a new database and no settings file, so
        // one case leaves nothing for the next.
        fs::remove_all(produto_);
        fs::create_directories(produto_);
        fs::remove(dir_ / "vendas.fdb");
        fs::remove(Fcfg());
        CriarBanco(dir_ / "vendas.fdb", {c.venda});
        // Snapshot of the whole temporary folder; afterwards every new item must be one of the
        // places the run may write.
        const auto antes = Arvore(dir_.path());
        if (c.falha) {
            EXPECT_THROW(Enviar(dir_ / "vendas.fdb"), platform::Error);
            EXPECT_EQ(LerUltimoEnvio(Fcfg()), 0);
        } else {
            EXPECT_EQ(Enviar(dir_ / "vendas.fdb"), ResultadoEnvio::Concluido);
            EXPECT_TRUE(fs::exists(Mes() / "CFE" / "Vendas" / kSerieSat / "fora.xml"));
        }
        // Whatever appeared lies inside the month folder, or is the archive, the settings
        // file, the service's own files or the database's.
        const std::string mes = "mercanta/Arquivos/JANEIRO2016";
        for (const std::string& item : Arvore(dir_.path())) {
            if (antes.count(item) || item.rfind(mes, 0) == 0 || item == "mercanta/Arquivos/" ||
                item.rfind("servidor/", 0) == 0 || item == "fcfg.ini" || item == "sConfig.dat" ||
                item.rfind("mercanta/Arquivos/01 - JAN2016", 0) == 0)
                continue;
            ADD_FAILURE() << "written outside the month folder: " << item;
        }
    }
}

}  // namespace
}  // namespace pelorim
