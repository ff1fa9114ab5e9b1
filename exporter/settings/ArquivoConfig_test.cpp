/*
 * Tests the settings file in a new temporary folder per test. Whole file text is compared where
 * key order, line ends and the case of existing names matter, and values are round-tripped where
 * only the content does.
 */
#include "exporter/settings/ArquivoConfig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/test_support.h"

namespace pelorim {
namespace {

using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;
using Linhas = std::vector<std::string>;

class ArquivoConfigTest : public ::testing::Test {
  protected:
    TempDir pasta_;
    // The path is only named here; no file exists until a test writes one.
    std::filesystem::path arquivo_ = pasta_ / "fcfg.ini";
};

TEST_F(ArquivoConfigTest, WithoutFileDefaultsAndFirstSaveWritesAllTwelveKeys) {
    const ConfigEnvio lido = LerConfig(arquivo_);
    EXPECT_EQ(lido.Assunto, "XMLs Empresa");
    EXPECT_EQ(lido.Remetente, "");
    EXPECT_EQ(lido.EmailContador, "");
    EXPECT_EQ(lido.Contador, "");
    // 7zz is the non-Windows default, so this expectation holds on non-Windows builds only.
    EXPECT_EQ(lido.Caminho7Zip, "7zz");
    EXPECT_TRUE(lido.Mensagem.empty());
    EXPECT_FALSE(std::filesystem::exists(arquivo_)) << "reading must not create the file";

    GravarConfig(lido, arquivo_);
    // A new file gets the Email section with all twelve keys in kChavesEmail order and CR LF line
    // ends.
    EXPECT_EQ(ReadFile(arquivo_),
              "[Email]\r\nHost=\r\nPort=\r\nUser=\r\nPass=\r\nAssunto=XMLs Empresa\r\nSSL=0\r\n"
              "TLS=0\r\nRem=\r\nDes=\r\n7Zip=7zz\r\nContador=\r\nMensagem=\r\n");
}

TEST_F(ArquivoConfigTest, MessageEncodingCases) {
    struct Caso {
        Linhas linhas;
        std::string hexadecimal;
    };
    // Each pair is checked both ways. In Windows-1252, ç is byte E7, ã is E3 and € is 80, and each
    // line, empty ones too, adds 0D0A.
    const Caso casos[] = {
        {{}, ""},
        {{"abc"}, "6162630D0A"},
        {{""}, "0D0A"},
        {{"", ""}, "0D0A0D0A"},
        {{"ação", "€ 1"}, "61E7E36F0D0A8020310D0A"},
        {{"Seguem os XMLs;", "  Att."}, "53656775656D206F7320584D4C733B0D0A20204174742E0D0A"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.hexadecimal);
        EXPECT_EQ(CodificarMensagem(caso.linhas), caso.hexadecimal);
        EXPECT_EQ(DecodificarMensagem(caso.hexadecimal), caso.linhas);
    }
    // Characters outside Windows-1252 cannot be kept.
    EXPECT_EQ(CodificarMensagem({"日本"}), "3F3F0D0A");
}

TEST_F(ArquivoConfigTest, MessageDecodingCases) {
    struct Caso {
        const char* hexadecimal;
        Linhas linhas;
    };
    // Lower case is accepted, and a missing final break still yields the last line. 0D0D0A is CR
    // then CR LF, so it gives two empty lines. Byte 81 comes back as U+0081, and a NUL byte stays
    // inside its line.
    const Caso casos[] = {
        {"6162630d0a", {"abc"}},
        {"616263", {"abc"}},
        {"610D620A630D0A64", {"a", "b", "c", "d"}},
        {"610A0D62", {"a", "", "b"}},
        {"0D0D0A", {"", ""}},
        {"e7E3", {"çã"}},
        {"8081", {"€\u0081"}},
        {"00410D0A", {std::string("\0A", 2)}},
        // Not well formed: what comes before the fault is kept, the rest dropped.
        {"6162630", {"abc"}},
        {"6162ZZ630D0A", {"ab"}},
        {"6G61", {}},
        {" 61", {}},
        {"0", {}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.hexadecimal);
        EXPECT_EQ(DecodificarMensagem(caso.hexadecimal), caso.linhas);
    }
}

TEST_F(ArquivoConfigTest, SaveThenLoadGivesTheSameValues) {
    ConfigEnvio config;
    config.Assunto = "XMLS DA LOJA SÃO JOÃO";
    config.Remetente = "JOSÉ D'ÁVILA";
    config.EmailContador = "contador@example.com.br";
    config.Caminho7Zip = "/opt/7-Zip/7zz";
    config.Contador = "MARIA";
    // Accented capitals, an empty line and leading blanks must survive the save and the load
    // unchanged.
    config.Mensagem = {"Prezado,", "", "segue o arquivo do mês — obrigado.", "  recuo"};
    GravarConfig(config, arquivo_);
    EXPECT_EQ(LerConfig(arquivo_), config);

    // A second save updates the keys in place instead of adding new ones.
    config.Remetente = "OUTRO";
    GravarConfig(config, arquivo_);
    EXPECT_EQ(LerConfig(arquivo_), config);
    const std::string texto = ReadFile(arquivo_);
    // find and rfind agree only if the Rem key appears once.
    EXPECT_EQ(texto.find("\r\nRem="), texto.rfind("\r\nRem="));
}

TEST_F(ArquivoConfigTest, ReadsAFileWrittenElsewhereAndSaveBlanksServerKeys) {
    // Written by hand with LF line ends, mixed-case names and padded values; reading matches names
    // without case and trims values.
    WriteFile(arquivo_,
              "; configuracao\n"
              "[MES]\n"
              "ultimo=30366\n"
              "[EMAIL]\n"
              "host=smtp.example.com\n"
              "PASS=segredo\n"
              "ssl=1\n"
              "assunto = XMLS \n"
              "REM=LOJA\n"
              "des=c@example.com\n"
              "7zip=C:\\Progra~1\\7-Zip\\7z.exe\n"
              "mensagem=6f690d0a\n");
    const ConfigEnvio lido = LerConfig(arquivo_);
    EXPECT_EQ(lido.Assunto, "XMLS");
    EXPECT_EQ(lido.Remetente, "LOJA");
    EXPECT_EQ(lido.EmailContador, "c@example.com");
    EXPECT_EQ(lido.Contador, "");
    EXPECT_EQ(lido.Caminho7Zip, "C:\\Progra~1\\7-Zip\\7z.exe");
    EXPECT_EQ(lido.Mensagem, Linhas{"oi"});

    GravarConfig(lido, arquivo_);
    // Saving keeps each existing line's name and the file's LF ends. It blanks host and PASS,
    // resets ssl to 0, drops the padding after the equals sign and appends the missing keys at the
    // section's end, leaving the MES section untouched.
    EXPECT_EQ(ReadFile(arquivo_),
              "; configuracao\n"
              "[MES]\n"
              "ultimo=30366\n"
              "[EMAIL]\n"
              "host=\n"
              "PASS=\n"
              "ssl=0\n"
              "assunto =XMLS\n"
              "REM=LOJA\n"
              "des=c@example.com\n"
              "7zip=C:\\Progra~1\\7-Zip\\7z.exe\n"
              "mensagem=6F690D0A\n"
              "Port=\n"
              "User=\n"
              "TLS=0\n"
              "Contador=\n");
    EXPECT_EQ(LerUltimoEnvio(arquivo_), 30366);
}

TEST_F(ArquivoConfigTest, MonthStamp) {
    // 2024 × 15 + 6 = 30366. The twelfth month gives 30372, below the next year's first month at
    // 30376, since a month never reaches 15.
    EXPECT_EQ(CarimboMes(2024, 6), 30366);
    EXPECT_LT(CarimboMes(2024, 12), CarimboMes(2025, 1));

    struct Caso {
        const char* nome;
        const char* conteudo;
        int esperado;
    };
    const Caso casos[] = {
        {"decimal", "[MES]\r\nultimo=30366\r\n", 30366},
        {"names without case, blanks", "[mes]\nULTIMO = 30366 \n", 30366},
        {"not a number", "[MES]\nultimo=junho\n", 0},
        {"number followed by text", "[MES]\nultimo=30366x\n", 0},
        {"empty value", "[MES]\nultimo=\n", 0},
        {"other section", "[Email]\nultimo=30366\n", 0},
        {"empty file", "", 0},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        WriteFile(arquivo_, caso.conteudo);
        EXPECT_EQ(LerUltimoEnvio(arquivo_), caso.esperado);
    }
    EXPECT_EQ(LerUltimoEnvio(pasta_ / "ausente.ini"), 0);
    // A folder as path makes the read fail, which LerUltimoEnvio turns into 0.
    EXPECT_EQ(LerUltimoEnvio(pasta_.path()), 0) << "a folder is not a settings file";
}

TEST_F(ArquivoConfigTest, StampWrittenFirstComesFirstAndLeavesOtherKeys) {
    GravarUltimoEnvio(CarimboMes(2016, 1), arquivo_);
    // 2016 × 15 + 1 = 30241.
    EXPECT_EQ(LerUltimoEnvio(arquivo_), 30241);
    ConfigEnvio config;
    config.Remetente = "LOJA";
    GravarConfig(config, arquivo_);
    GravarUltimoEnvio(CarimboMes(2016, 2), arquivo_);
    EXPECT_EQ(LerUltimoEnvio(arquivo_), 30242);
    EXPECT_EQ(LerConfig(arquivo_), config);
    // The stamp written to a new file comes first; GravarConfig adds Email after it, and the
    // second stamp updates its line in place.
    EXPECT_TRUE(ReadFile(arquivo_).starts_with("[MES]\r\nultimo=30242\r\n[Email]\r\nHost=\r\n"));
}

TEST_F(ArquivoConfigTest, RefusedWriteRaisesWithTheFullPath) {
    // A path whose folder is a regular file: refused even to root.
    WriteFile(pasta_ / "arquivo", "");
    // Creating this file needs the folder arquivo, which is a regular file, so every write is
    // refused.
    const std::filesystem::path caminho = pasta_ / "arquivo" / "fcfg.ini";
    const std::string mensagem = "Unable to write to " + caminho.string();
    try {
        GravarConfig(ConfigEnvio{}, caminho);
        ADD_FAILURE() << "GravarConfig raised nothing";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.what(), mensagem);
    }
    try {
        GravarUltimoEnvio(30366, caminho);
        ADD_FAILURE() << "GravarUltimoEnvio raised nothing";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.what(), mensagem);
    }
    // After the refused writes, reads give the defaults instead of raising.
    EXPECT_EQ(LerUltimoEnvio(caminho), 0);
    EXPECT_EQ(LerConfig(caminho), ConfigEnvio{});
}

TEST_F(ArquivoConfigTest, ValueWithLineBreakIsRefusedBeforeAnythingIsWritten) {
    GravarUltimoEnvio(30366, arquivo_);
    const std::string antes = ReadFile(arquivo_);
    ConfigEnvio config;
    // Written as is, this value would split into several lines, one of them a section header; the
    // refusal must leave the file byte for byte as before.
    config.Contador = "MARIA\r\n[MES]\r\nultimo=99999";
    EXPECT_THROW(GravarConfig(config, arquivo_), platform::Error);
    EXPECT_EQ(ReadFile(arquivo_), antes);
}

TEST_F(ArquivoConfigTest, LongMessageIsCutByTheReadLimit) {
    // 1,500 bytes plus CR LF are 3,004 digits; a read gives 2,047 of them, so 1,023 whole bytes.
    ConfigEnvio config;
    config.Mensagem = {std::string(1500, 'x')};
    GravarConfig(config, arquivo_);
    // The CR LF lies beyond the read limit, so the cut text decodes as a single line.
    EXPECT_EQ(LerConfig(arquivo_).Mensagem, Linhas{std::string(1023, 'x')});
}

TEST(CaminhoFcfg, LivesBesideTheExecutable) {
    // With no file of another case in the folder, the name is the lower-case one.
    EXPECT_EQ(CaminhoFcfg(), platform::ExecutableFolder() / "fcfg.ini");
}

}  // namespace
}  // namespace pelorim
