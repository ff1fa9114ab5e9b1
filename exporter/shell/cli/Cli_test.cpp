// pelorim-cli as a user runs it: the executable in its own folder with fcfg.ini and Pelorim.conf
// beside it, sConfig.dat in the current folder, a generated sales database and the stand-in
// service on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "exporter/settings/ArquivoConfig.h"
#include "platform/firebird/testing.h"
#include "platform/process.h"
#include "platform/test_support.h"
#include "server/banco_firebird.h"
#include "server/servidor.h"
#include "tools/gerar-base/GerarBase.h"

namespace fs = std::filesystem;

namespace {

using platform::testing::TempDir;
using platform::testing::WriteFile;

// Token the in-process service accepts; the tests also check it never appears in the program's
// output.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// Captured output with the shell's "rc=" suffix removed; codigo stays -1 when that marker is
// missing.
struct Execucao {
    std::string saida;
    int codigo = -1;
};

// Builds the layout a user has: app folder with the copied binary and its files, a mercanta
// folder, and a service folder for the server.
class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::firebird::testing::UsePrivateLockFolder();
        fs::create_directories(dir_ / "app");
        fs::create_directories(dir_ / "mercanta");
        fs::create_directories(dir_ / "servidor");
        // The binary is copied into its own folder so it finds fcfg.ini and Pelorim.conf beside
        // it.
        fs::copy_file(PELORIM_CLI, dir_ / "app" / "pelorim-cli");

        gerarbase::Opcoes o;
        o.saida = dir_ / "vendas.fdb";
        // The generated data is for 01/2016, the month every send test passes with --mes.
        o.mes = 1;
        o.ano = 2016;
        o.terminais = 2;
        o.documentos = 20;
        gerarbase::GerarBase(o);
        // sConfig.dat goes in app because Rodar runs the program with app as the current folder.
        WriteFile(dir_ / "app" / "sConfig.dat", o.saida.string() + ";001\n");
        WriteFile(dir_ / "app" / "fcfg.ini",
                  "[Email]\nRem=LOJA@EXEMPLO.COM.BR\nDes=contador@example.com\n7Zip=7zz\n");

        servidor::Configuracao c;
        c.token = kToken;
        banco_ = std::make_unique<servidor::BancoFirebird>(dir_ / "servidor" / "dados.fdb");
        http_ = std::make_unique<servidor::Servidor>(dir_ / "servidor", c, *banco_);
        // Port 0 lets the server pick a free port; the port it returns is what Configurar writes.
        porta_ = http_->ServirEmSegundoPlano("127.0.0.1", 0);
    }
    void TearDown() override { http_->Parar(); }

    // Rewrites Pelorim.conf on each call, so one test can switch token or port between runs.
    void Configurar(const std::string& token, int porta) {
        const fs::path conf = dir_ / "app" / "Pelorim.conf";
        WriteFile(conf, "[Pelorim]\nServidorApi=127.0.0.1:" + std::to_string(porta) +
                            "\nTokenApi=" + token +
                            "\nPastaMercanta=" + (dir_ / "mercanta").string() + "\n");
        // Owner-only permissions are the accepted case; ASettingsFileOthersCanReadIsRefused adds
        // others_read to it.
        fs::permissions(conf, fs::perms::owner_read | fs::perms::owner_write);
    }

    // Runs the program from its folder; the exit code is appended by the shell.
    Execucao Rodar(const std::string& argumentos) {
        // env -u removes three environment variables so only the files written by the test
        // configure the run.
        const std::string saida = platform::RunAndCapture(
            {"env", "-u", "MERCANTA_DIR", "-u", "PELORIM_TOKENAPI", "-u", "PELORIM_SERVIDORAPI",
             "sh", "-c", "./pelorim-cli " + argumentos + "; echo \"rc=$?\""},
            dir_ / "app");
        Execucao e;
        // rfind takes the last "rc=", so that text earlier in the program's output cannot be read
        // as the code.
        const auto pos = saida.rfind("rc=");
        e.saida = saida.substr(0, pos);
        if (pos != std::string::npos)
            e.codigo = std::stoi(saida.substr(pos + 3));
        return e;
    }

    TempDir dir_;
    std::unique_ptr<servidor::BancoFirebird> banco_;
    std::unique_ptr<servidor::Servidor> http_;
    int porta_ = 0;
};

// A good token and the generated month: the run must print the final log lines, create the month's
// folder and record a send in fcfg.ini.
TEST_F(CliTest, SendsTheChosenMonthAndRecordsIt) {
    Configurar(kToken, porta_);
    const Execucao e = Rodar("enviar --mes 01/2016");
    EXPECT_EQ(e.codigo, 0) << e.saida;
    EXPECT_NE(e.saida.find("Arquivo enviado...\nComando do email enviado\nConcluído\n"),
              std::string::npos)
        << e.saida;
    EXPECT_TRUE(fs::exists(dir_ / "mercanta" / "Arquivos" / "JANEIRO2016"));
    EXPECT_GT(pelorim::LerUltimoEnvio(dir_ / "app" / "fcfg.ini"), 0);
    EXPECT_EQ(e.saida.find(kToken), std::string::npos) << "the token must never be shown";
}

TEST_F(CliTest, AFailedShipmentExitsWithOneAndRecordsNothing) {
    // A well-formed token that differs from kToken, so the service refuses the upload.
    Configurar("ffffffffffffffffffffffffffffffff", porta_);  // refused by the service
    const Execucao e = Rodar("enviar --mes 01/2016");
    EXPECT_EQ(e.codigo, 1) << e.saida;
    EXPECT_NE(e.saida.find("403 - Falha no envio"), std::string::npos) << e.saida;
    // A failed upload must leave the last-send record in fcfg.ini at 0.
    EXPECT_EQ(pelorim::LerUltimoEnvio(dir_ / "app" / "fcfg.ini"), 0);
}

TEST_F(CliTest, CommunicationTestAndCommandLine) {
    Configurar(kToken, porta_);
    Execucao e = Rodar("testar");
    EXPECT_EQ(e.codigo, 0) << e.saida;
    EXPECT_EQ(e.saida.rfind("Comunicação OK. Horario do servidor: ", 0), 0u) << e.saida;

    // Pointing at port 1 makes the connection fail and checks the exact failure text.
    Configurar(kToken, 1);  // nobody listens there
    e = Rodar("testar");
    EXPECT_EQ(e.codigo, 1);
    EXPECT_EQ(e.saida, "Falha na Comunicação\n");

    // Empty line, month 13, one-digit month, unknown command, extra argument and missing value all
    // exit with 2.
    for (const char* ruim : {"", "enviar --mes 13/2016", "enviar --mes 1/2016", "outro",
                             "testar demais", "enviar --mes"})
        EXPECT_EQ(Rodar(ruim).codigo, 2) << ruim;
}

TEST_F(CliTest, ASettingsFileOthersCanReadIsRefused) {
    Configurar(kToken, porta_);
    // Making the settings file readable by others must stop the send before any archive folder
    // appears and without printing the token.
    fs::permissions(dir_ / "app" / "Pelorim.conf", fs::perms::others_read, fs::perm_options::add);
    const Execucao e = Rodar("enviar --mes 01/2016");
    EXPECT_EQ(e.codigo, 1);
    EXPECT_EQ(e.saida.find(kToken), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "mercanta" / "Arquivos"));
}

}  // namespace
