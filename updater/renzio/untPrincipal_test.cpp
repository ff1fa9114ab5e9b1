// The updater's run end to end: the stand-in update host on loopback, a temporary product
// folder holding Config.dat and an embedded auxiliary database, a real signed program that
// leaves a mark when it is started. The window is a recording stand-in for what it is shown.
#include "updater/renzio/untPrincipal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "platform/firebird/testing.h"
#include "platform/http/testing/test_servers.h"
#include "platform/paths.h"
#include "platform/test_support.h"
#include "tools/gerar-base/GerarBase.h"
#include "updater/assinatura/assinatura.h"
#include "updater/gzip/untGz.h"
#include "updater/renzio/testing.h"

namespace renzio {
namespace {

namespace fs = std::filesystem;
namespace fb = platform::firebird;
namespace as = renzio::assinatura;
using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

// Publisher name `Config` trusts and `Programa` signs with by default; "wrong publisher" signs
// under another name to be refused.
constexpr const char* kEditor = "Zorv Softwares";

using testing::Gzip;
using testing::HostDeAtualizacao;

// Records each call instead of showing it. `Aviso` answers 1, the OK answer. `fechada` lets a test
// make the observer cancel at the first progress event.
class TelaGravada : public Tela {
  public:
    void DesligarTimer() override { ++timer_desligado; }
    void Mostrar(const EstadoJanela& estado) override { estados.push_back(estado); }
    void ProcessarEventos() override { ++eventos; }
    int Aviso(const std::string& texto, const std::string& tipo) override {
        avisos.push_back(tipo + " " + texto);
        return 1;
    }
    void Encerrar() override { ++encerrar; }
    bool Fechada() const override { return fechada; }

    int timer_desligado = 0;
    std::vector<EstadoJanela> estados;
    int eventos = 0;
    std::vector<std::string> avisos;
    int encerrar = 0;
    bool fechada = false;
};

class AtualizarTest : public ::testing::Test {
  public:  // the case table's lambdas prepare through the fixture
    void SetUp() override {
        fb::testing::UsePrivateLockFolder();
        anterior_ = fs::current_path();
        // Every path the updater uses is relative to the current folder, so the test works inside
        // `dir` and restores the old folder in `TearDown`.
        fs::current_path(dir.path());
        platform::SetProductFolder(dir.path());
        gerarbase::GerarAuxiliar(dir / "BDAuxiliar.fdb");
        // Config.dat points the database module at the auxiliary database generated just above, so
        // the file must exist before `dm` is created.
        WriteFile(dir / "Config.dat", "x;001;" + (dir / "BDAuxiliar.fdb").string() + ";S\r\n");
        dm = std::make_unique<TdmDados>(settings,
                                        [this](const std::string& m) { mensagens.push_back(m); });
        chaves = as::GerarChaves();
        // The product as it stands: a working program, mode 0750.
        WriteFile(dir / "Pelorim", kAntigo);
        // Mode 0750 differs from the 0755 fallback, so a test can tell the permissions were copied
        // from the backup.
        fs::permissions(dir / "Pelorim", fs::perms(0750));
    }
    void TearDown() override {
        // The database module is closed while the current folder is still `dir`.
        dm.reset();
        fs::current_path(anterior_);
        platform::SetProductFolder({});
    }

    // The marking program, signed by `chave` as `editor`, or unsigned when `chave` is empty.
    std::string Programa(const std::string& chave, const std::string& editor = kEditor) {
        const fs::path copia = aux / "programa";
        // `copy_file` fails when the destination exists, so the previous copy is removed first.
        // The copy lives in `aux`, outside the product folder.
        fs::remove(copia);
        fs::copy_file(RENZIO_MARCA, copia);
        if (!chave.empty())
            as::Assinar(copia, chave, editor);
        return ReadFile(copia);
    }

    Configuracao Config() {
        Configuracao c;
        c.url = host.Url();
        c.editor = kEditor;
        // A fresh unrelated key comes first, so a valid signature must be matched against a key
        // beyond the first.
        c.chaves_publicas = as::GerarChaves().publica + "," + chaves.publica;
        return c;
    }

    std::string Exe(const std::string& produto) {
        fb::Query l(dm->tsImg);
        l.SetSql("select EXE from TBVERSOES where SISTEMA = '" + produto + "'");
        l.Open();
        // "-" marks a product whose EXE column is null, i.e. never stored.
        return l.IsNull("EXE") ? "-" : l.AsBlob("EXE");
    }

    // Waits for the started program's mark (it runs on its own, so a while may pass).
    bool Marcado() {
        // Waits up to 500 × 20 ms, 10 s, because the started program runs independently.
        for (int i = 0; i < 500 && !fs::exists(dir / "marca"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return fs::exists(dir / "marca");
    }

    static constexpr const char* kAntigo = "#!/bin/sh\necho antigo\n";
    TempDir dir;
    TempDir aux;
    // Members are built in declaration order: the folders exist before the host serves and before
    // `settings` reads from `dir`.
    HostDeAtualizacao host;
    platform::ProgramSettings settings{"Renzio", dir.path()};
    std::vector<std::string> mensagens;
    std::unique_ptr<TdmDados> dm;
    as::ParDeChaves chaves;
    TelaGravada tela;

  private:
    fs::path anterior_;
};

TEST_F(AtualizarTest, SignedUpdateIsStoredInstalledAndStartedAndTheBackupKept) {
    const std::string programa = Programa(chaves.secreta);
    const std::string pacote = Gzip("Pelorim", programa);
    host.Publicar("Pelorim.zip", pacote);

    Atualizador atualizador(Config(), *dm, tela);
    // Code 6 maps to product and download "Pelorim", the executable `SetUp` wrote.
    const auto p = BuscarPacote(6);
    ASSERT_TRUE(p);
    EXPECT_EQ(atualizador.AtualizarPacote(std::string(p->produto), std::string(p->download)),
              Desfecho::Iniciado);

    EXPECT_TRUE(Marcado());
    EXPECT_TRUE(ReadFile(dir / "Pelorim") == programa) << "the signed program was not installed";
    // 0750 came from the renamed original, not the 0755 fallback.
    EXPECT_EQ(fs::status(dir / "Pelorim").permissions(), fs::perms(0750));
    EXPECT_EQ(ReadFile(dir / "Pelorim.bck"), kAntigo);
    EXPECT_TRUE(ReadFile(dir / "Pelorim.zip") == pacote);
    EXPECT_TRUE(Exe("Pelorim") == pacote) << "the package was not stored";
    // Only the updated product's row changed.
    EXPECT_EQ(Exe("Tamboro"), "-");
    EXPECT_TRUE(tela.avisos.empty());
    EXPECT_TRUE(mensagens.empty());
    EXPECT_EQ(tela.timer_desligado, 1);
    EXPECT_EQ(tela.encerrar, 1);
    // `ProcessarEventos` runs on each receive progress call, so a real download calls it at least
    // once.
    EXPECT_GT(tela.eventos, 0);
    // The window went through the transfer texts and ended with the bar hidden.
    bool viu_progresso = false;
    // Some progress call must have seen the full size, where done equals total and the percentage
    // is 100.
    for (const EstadoJanela& e : tela.estados)
        viu_progresso |= e.caption == "Download em ... 100%" &&
                         e.status == "Baixando ... " + RetornaKiloBytes(double(pacote.size())) +
                                         " de " + RetornaKiloBytes(double(pacote.size()));
    EXPECT_TRUE(viu_progresso);
    ASSERT_FALSE(tela.estados.empty());
    EXPECT_EQ(tela.estados.back().caption, "Finalizado ...");
    EXPECT_EQ(tela.estados.back().status, "Download Finalizado ...");
    EXPECT_FALSE(tela.estados.back().barra_visivel);
}

TEST_F(AtualizarTest, DownloadNameAndLocalNamesDiffer) {
    const std::string programa = Programa(chaves.secreta);
    host.Publicar("TAMBORO10.zip", Gzip("Tamboro", programa));
    const auto p = BuscarPacote(3);
    ASSERT_TRUE(p);
    Atualizador atualizador(Config(), *dm, tela);
    EXPECT_EQ(atualizador.AtualizarPacote(std::string(p->produto), std::string(p->download)),
              Desfecho::Iniciado);
    EXPECT_TRUE(Marcado());
    EXPECT_TRUE(fs::exists(dir / "Tamboro.zip"));
    EXPECT_TRUE(ReadFile(dir / "Tamboro") == programa) << "the signed program was not installed";
    // No "Tamboro" existed, so nothing was renamed and the new program took the fallback mode.
    EXPECT_FALSE(fs::exists(dir / "Tamboro.bck"));  // there was nothing to keep
    EXPECT_NE(Exe("Tamboro"), "-");
    EXPECT_EQ(ReadFile(dir / "Pelorim"), kAntigo);
}

TEST_F(AtualizarTest, EveryFailureLeavesTheWorkingExecutableInPlace) {
    struct Caso {
        const char* nome;
        // Each case builds its own configuration and publishes its package before the updater is
        // created.
        std::function<Configuracao(AtualizarTest&)> preparar;
        std::optional<Desfecho> desfecho;  // nullopt: the unpacking error is raised
        std::string aviso;                 // part of the message shown ("" for none)
        bool chegou_a_renomear;
    };
    // Kept outside the table so the raw server lives until the end of its iteration, where it is
    // reset.
    std::unique_ptr<platform::http::testing::RawServer> truncado;
    const std::string conexao = std::string(kMensagemConexao);
    const Caso casos[] = {
        {"404", [](AtualizarTest& t) { return t.Config(); }, Desfecho::FalhaDownload, conexao,
         false},
        {"no server",
         [](AtualizarTest& t) {
             Configuracao c = t.Config();
             c.url = "http://127.0.0.1:" + std::to_string(platform::http::testing::ClosedPort()) +
                     "/zorv/atl/";
             return c;
         },
         Desfecho::FalhaDownload, conexao, false},
        {"truncated body",
         [&](AtualizarTest& t) {
             truncado = std::make_unique<platform::http::testing::RawServer>(
                 [](platform::http::testing::RawConnection& c) {
                     c.ReadRequest();
                     // Announces 100000 bytes but sends 1000, so the transfer ends short and the
                     // download result is not ok.
                     c.Write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" +
                             std::string(1000, 'x'));
                 });
             Configuracao c = t.Config();
             c.url = "http://" + truncado->host() + "/zorv/atl/";
             return c;
         },
         Desfecho::FalhaDownload, conexao, false},
        {"corrupt gzip",
         [](AtualizarTest& t) {
             std::string g = Gzip("Pelorim", t.Programa(t.chaves.secreta));
             // Offsets 30 and 31 lie past the 18 header bytes written for "Pelorim", inside the
             // deflate data, so only unpacking fails.
             g[30] = static_cast<char>(g[30] ^ 0x55);
             g[31] = static_cast<char>(g[31] ^ 0x55);
             t.host.Publicar("Pelorim.zip", g);
             return t.Config();
         },
         std::nullopt, "", true},
        {"unsigned",
         [](AtualizarTest& t) {
             t.host.Publicar("Pelorim.zip", Gzip("Pelorim", t.Programa("")));
             return t.Config();
         },
         Desfecho::FalhaVerificacao, "não está assinado", true},
        {"signed by another key",
         [](AtualizarTest& t) {
             t.host.Publicar("Pelorim.zip", Gzip("Pelorim", t.Programa(as::GerarChaves().secreta)));
             return t.Config();
         },
         Desfecho::FalhaVerificacao, "não confere com nenhuma chave", true},
        {"tampered after signing",
         [](AtualizarTest& t) {
             std::string p = t.Programa(t.chaves.secreta);
             // One bit changed after signing, so the signature no longer verifies under any key.
             p[100] = static_cast<char>(p[100] ^ 1);
             t.host.Publicar("Pelorim.zip", Gzip("Pelorim", p));
             return t.Config();
         },
         Desfecho::FalhaVerificacao, "não confere com nenhuma chave", true},
        {"wrong publisher",
         [](AtualizarTest& t) {
             t.host.Publicar("Pelorim.zip",
                             Gzip("Pelorim", t.Programa(t.chaves.secreta, "Outra Empresa")));
             return t.Config();
         },
         Desfecho::FalhaVerificacao, "não foi assinado pelo editor configurado", true},
        {"no publisher configured",
         [](AtualizarTest& t) {
             t.host.Publicar("Pelorim.zip", Gzip("Pelorim", t.Programa(t.chaves.secreta)));
             Configuracao c = t.Config();
             c.editor.clear();
             return c;
         },
         Desfecho::FalhaVerificacao, "nenhum editor está configurado", true},
        {"package without a stored name",
         [](AtualizarTest& t) {
             // No stored name in the header, so the name check fails before any unpacking.
             t.host.Publicar("Pelorim.zip", Gzip(std::nullopt, t.Programa(t.chaves.secreta)));
             return t.Config();
         },
         Desfecho::FalhaVerificacao, "o pacote não contém o executável Pelorim", true},
        {"package storing another name",
         [](AtualizarTest& t) {
             t.host.Publicar("Pelorim.zip", Gzip("Config.dat", t.Programa(t.chaves.secreta)));
             return t.Config();
         },
         Desfecho::FalhaVerificacao, "o pacote não contém o executável Pelorim", true},
        {"executable that cannot be replaced",
         [](AtualizarTest& t) {
             t.host.Publicar("Pelorim.zip", Gzip("Pelorim", t.Programa(t.chaves.secreta)));
             // A backup name that can be neither deleted nor renamed onto.
             fs::create_directories(t.dir / "Pelorim.bck" / "ocupado");
             return t.Config();
         },
         std::nullopt, "", false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        tela = TelaGravada{};
        // `remove_all` also clears the directory the last case leaves at "Pelorim.bck".
        for (const char* f : {"Pelorim.zip", "marca", "Pelorim.bck"})
            fs::remove_all(dir / f);
        WriteFile(dir / "Pelorim", kAntigo);
        fs::permissions(dir / "Pelorim", fs::perms(0750));
        // Config.dat is captured so each case can prove the unpacking never overwrote it.
        const std::string config_antes = ReadFile(dir / "Config.dat");

        Atualizador atualizador(caso.preparar(*this), *dm, tela);
        if (caso.desfecho) {
            EXPECT_EQ(atualizador.AtualizarPacote("Pelorim", "Pelorim"), *caso.desfecho);
            ASSERT_EQ(tela.avisos.size(), 1u);
            EXPECT_EQ(tela.avisos[0].substr(0, 2), "! ");
            EXPECT_NE(tela.avisos[0].find(caso.aviso), std::string::npos) << tela.avisos[0];
            EXPECT_EQ(tela.encerrar, 1);
        } else {
            try {
                atualizador.AtualizarPacote("Pelorim", "Pelorim");
                ADD_FAILURE() << "no unpacking error";
            } catch (const EGZipError& e) {
                // Only this case has a known message; the corrupt package's message comes from the
                // decompressor.
                if (std::string(caso.nome) == "executable that cannot be replaced") {
                    EXPECT_EQ(std::string(e.what()), "Error creating ./Pelorim");
                }
            }
            EXPECT_TRUE(tela.avisos.empty());
            // The exception leaves `AtualizarPacote` before `Encerrar`, so the program would keep
            // running.
            EXPECT_EQ(tela.encerrar, 0);  // the window stays, idle
        }
        EXPECT_TRUE(ReadFile(dir / "Pelorim") == kAntigo) << "the working executable changed";
        EXPECT_EQ(fs::status(dir / "Pelorim").permissions(), fs::perms(0750));
        EXPECT_EQ(ReadFile(dir / "Config.dat"), config_antes);
        EXPECT_FALSE(fs::exists(dir / "marca"));
        // Cases that got past the rename must not leave a backup: `restaurar` renamed it back onto
        // the executable.
        if (caso.chegou_a_renomear) {
            EXPECT_FALSE(fs::exists(dir / "Pelorim.bck"));  // it is the executable again
        }
        EXPECT_TRUE(mensagens.empty());
        truncado.reset();
    }
    // A short wait after all cases catches a program started late by any of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(dir / "marca"));
}

TEST_F(AtualizarTest, ClosingTheWindowDuringTheDownloadChangesNothing) {
    host.Publicar("Pelorim.zip", Gzip("Pelorim", Programa(chaves.secreta)));
    // Closed before the run, so the first receive progress throws and the run stops before the
    // rename or the store.
    tela.fechada = true;
    Atualizador atualizador(Config(), *dm, tela);
    EXPECT_EQ(atualizador.AtualizarPacote("Pelorim", "Pelorim"), Desfecho::Cancelado);
    EXPECT_EQ(ReadFile(dir / "Pelorim"), kAntigo);
    EXPECT_FALSE(fs::exists(dir / "Pelorim.bck"));
    EXPECT_EQ(Exe("Pelorim"), "-");
    EXPECT_TRUE(tela.avisos.empty());
    EXPECT_EQ(tela.encerrar, 1);
}

TEST(Textos, PercentageAndKilobytesInTheBrazilianFormat) {
    EXPECT_EQ(RetornaPorcentagem(1310720, 5242880), "25%");
    // Halves round away from zero: 12.5 shows as 13, while 1/3 shows as 33.
    EXPECT_EQ(RetornaPorcentagem(1, 8), "13%");  // 12.5 rounds away from zero
    EXPECT_EQ(RetornaPorcentagem(1, 3), "33%");
    EXPECT_EQ(RetornaPorcentagem(5, 0), "0%");
    EXPECT_EQ(RetornaPorcentagem(0, 0), "0%");
    EXPECT_EQ(RetornaKiloBytes(0), "0,00 KB");
    EXPECT_EQ(RetornaKiloBytes(1310720), "1.280,00 KB");
    EXPECT_EQ(RetornaKiloBytes(512), "0,50 KB");
    EXPECT_EQ(RetornaKiloBytes(1536000000), "1.500.000,00 KB");
    // 1023 bytes are 0.999 KB, which rounds to 100 hundredths, shown as "1,00 KB".
    EXPECT_EQ(RetornaKiloBytes(1023), "1,00 KB");
    EXPECT_EQ(FormatarKB(999.999), "1.000,00 KB");
    EXPECT_EQ(FormatarKB(1.0 / 0.0), "0,00 KB");
}

TEST_F(AtualizarTest, ProgressTextsOfTheExampleTransfer) {
    // The default configuration's URL is never contacted; only the transfer callbacks are driven
    // directly.
    Atualizador a(Configuracao{}, *dm, tela);
    EXPECT_EQ(a.Estado().caption, "ZorvUpdate...");
    EXPECT_EQ(a.Estado().status, "Baixando...");
    a.InicioTransferencia(5242880);
    a.Progresso(1310720);
    EXPECT_EQ(a.Estado().status, "Baixando ... 1.280,00 KB de 5.120,00 KB");
    EXPECT_EQ(a.Estado().caption, "Download em ... 25%");
    EXPECT_EQ(a.Estado().posicao, 1310720);
    // A total of 0 makes any progress show "0%" rather than an infinite percentage.
    a.InicioTransferencia(0);
    a.Progresso(100);
    EXPECT_EQ(a.Estado().caption, "Download em ... 0%");
    a.FimTransferencia();
    EXPECT_EQ(a.Estado().caption, "Finalizado ...");
    EXPECT_EQ(a.Estado().status, "Download Finalizado ...");
    EXPECT_EQ(a.Estado().posicao, 0);
    EXPECT_FALSE(a.Estado().barra_visivel);
}

TEST(Argumentos, FirstMustBeUpAndSecondANumberOfTheTable) {
    using V = std::vector<std::string>;
    EXPECT_TRUE(ModoAtualizacao(V{"UP", "6"}));
    EXPECT_TRUE(ModoAtualizacao(V{"up", "6"}));
    EXPECT_FALSE(ModoAtualizacao(V{"Up", "6"}));
    EXPECT_FALSE(ModoAtualizacao(V{"uP"}));
    EXPECT_FALSE(ModoAtualizacao(V{}));
    EXPECT_FALSE(ModoAtualizacao(V{" UP"}));

    struct Caso {
        V argumentos;
        std::optional<std::int32_t> codigo;
        bool pacote;
    };
    // Each case gives the parsed code, if any, and whether the table has a package for it: "0",
    // "7" and "-1" parse but match none.
    const Caso casos[] = {
        {{"UP", "6"}, 6, true},
        {{"UP", "1"}, 1, true},
        {{"UP", " 3"}, 3, true},
        {{"UP", "+6"}, 6, true},
        {{"UP"}, std::nullopt, false},
        {{"UP", ""}, std::nullopt, false},
        {{"UP", "x"}, std::nullopt, false},
        {{"UP", "6a"}, std::nullopt, false},
        {{"UP", "6 "}, std::nullopt, false},
        {{"UP", "4294967302"}, std::nullopt, false},
        {{"UP", "0"}, 0, false},
        {{"UP", "7"}, 7, false},
        {{"UP", "-1"}, -1, false},
    };
    for (const Caso& c : casos) {
        const std::string nome = c.argumentos.size() > 1 ? c.argumentos[1] : "(none)";
        EXPECT_EQ(CodigoDoPacote(c.argumentos), c.codigo) << nome;
        if (c.codigo) {
            EXPECT_EQ(BuscarPacote(*c.codigo).has_value(), c.pacote) << nome;
        }
    }
    EXPECT_EQ(BuscarPacote(1)->produto, "Mercanta");
    EXPECT_EQ(BuscarPacote(5)->download, "TAMBORO30");
    EXPECT_EQ(BuscarPacote(6)->produto, "Pelorim");
}

}  // namespace
}  // namespace renzio
