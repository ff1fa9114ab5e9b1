/*
 * Tests LerConfiguracaoServico against a settings file in a temporary folder. It covers values
 * from the file, the environment overriding them, the defaults, and the refusal of bad tokens,
 * hosts and ModoLocal values. Refusal messages must name the setting without showing the token.
 * Each test starts and ends with the three environment variables unset, so the host's environment
 * cannot leak in.
 */
#include "exporter/service/ConfiguracaoServico.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/error.h"
#include "platform/program_settings.h"
#include "platform/test_support.h"

namespace {

constexpr char kToken[] = "0123456789abcdef0123456789abcdef";

class ConfiguracaoServicoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Environment overrides would mask the file, so they are cleared before each test.
        for (const char* nome : {"PELORIM_SERVIDORAPI", "PELORIM_TOKENAPI", "PELORIM_MODOLOCAL"})
            ::unsetenv(nome);
    }
    void TearDown() override { SetUp(); }
    // The mode is 0600 by default, because the token is refused from a file that others can read.
    void Escrever(const std::string& texto, mode_t modo = 0600) {
        platform::testing::WriteFile(pasta_ / "Pelorim.conf", "[Pelorim]\n" + texto);
        ::chmod((pasta_ / "Pelorim.conf").c_str(), modo);
    }
    ConfiguracaoServico Ler() {
        // Points ProgramSettings at the temporary folder instead of the executable's.
        return LerConfiguracaoServico(platform::ProgramSettings("Pelorim", pasta_.path()));
    }
    // The error raised by Ler, which must exist and must not show `segredo`.
    std::string Recusa(const std::string& segredo) {
        try {
            Ler();
        } catch (const platform::Error& e) {
            const std::string mensagem = e.what();
            if (!segredo.empty()) {
                EXPECT_EQ(mensagem.find(segredo), std::string::npos) << "secret shown";
            }
            return mensagem;
        }
        // Reached only when Ler returned, meaning the bad setting was accepted.
        ADD_FAILURE() << "accepted";
        return {};
    }
    platform::testing::TempDir pasta_;
};

TEST_F(ConfiguracaoServicoTest, ReadsTheFileAndTheEnvironmentWins) {
    Escrever("ServidorApi=servico.local:8080\nTokenApi=" + std::string(kToken) +
             "\nModoLocal=sim\n");
    ConfiguracaoServico c = Ler();
    EXPECT_EQ(c.servidorApi, "servico.local:8080");
    EXPECT_EQ(c.tokenApi, kToken);
    EXPECT_TRUE(c.modoLocal);
    EXPECT_EQ(c.hostLocal, "localhost");
    // The two fields that are never read from settings keep their defaults.
    EXPECT_EQ(c.tempoSemDados, std::chrono::seconds(60));

    ::setenv("PELORIM_SERVIDORAPI", "10.0.0.5", 1);
    ::setenv("PELORIM_TOKENAPI", "ffffffffffffffffffffffffffffffff", 1);
    ::setenv("PELORIM_MODOLOCAL", "0", 1);
    // All three environment variables beat the file, including switching ModoLocal off.
    c = Ler();
    EXPECT_EQ(c.servidorApi, "10.0.0.5");
    EXPECT_EQ(c.tokenApi, "ffffffffffffffffffffffffffffffff");
    EXPECT_FALSE(c.modoLocal);
}

TEST_F(ConfiguracaoServicoTest, DefaultsWhenOnlyTheTokenIsGiven) {
    ::setenv("PELORIM_TOKENAPI", kToken, 1);
    // The token comes only from PELORIM_TOKENAPI.
    const ConfiguracaoServico c = Ler();  // no file at all
    EXPECT_EQ(c.servidorApi, "localhost");
    EXPECT_FALSE(c.modoLocal);
}

TEST_F(ConfiguracaoServicoTest, TokenOfAnyOtherFormIsRefusedWithoutShowingIt) {
    const std::vector<std::string> ruins = {
        "0123456789ABCDEF0123456789ABCDEF",   // upper case
        "0123456789abcdef0123456789abcde",    // 31
        "0123456789abcdef0123456789abcdef0",  // 33
        "0123456789abcdeg0123456789abcdef",   // not hex
        "0123456789abcdef 123456789abcdef",   // a space
        "{0123456789abcdef0123456789abcde}",
    };
    for (const std::string& token : ruins) {
        SCOPED_TRACE(token);
        // Each bad token is written to the file; the message must name TokenApi and its form but
        // must not contain the token.
        Escrever("TokenApi=" + token + "\n");
        const std::string mensagem = Recusa(token);
        EXPECT_NE(mensagem.find("TokenApi"), std::string::npos) << mensagem;
        EXPECT_NE(mensagem.find("32 lower-case hexadecimal"), std::string::npos) << mensagem;
    }
    Escrever("ServidorApi=x\n");
    // A file with no TokenApi at all gives the missing message; the empty secret skips the leak
    // check.
    EXPECT_NE(Recusa("").find("TokenApi is missing"), std::string::npos);
}

TEST_F(ConfiguracaoServicoTest, TokenInAFileOthersCanReadIsRefused) {
    // Mode 0644 makes the file readable by group and others.
    Escrever("TokenApi=" + std::string(kToken) + "\n", 0644);
    EXPECT_NE(Recusa(kToken).find("readable by its owner only"), std::string::npos);
}

TEST_F(ConfiguracaoServicoTest, ModoLocalAndServidorApiMustBeUsable) {
    const std::vector<std::pair<std::string, bool>> modos = {
        {"1", true},  {"TRUE", true},   {"Sim", true},  {"s", true},  {"yes", true},
        {"0", false}, {"false", false}, {"nao", false}, {"N", false}, {"no", false},
    };
    for (const auto& [texto, valor] : modos) {
        Escrever("TokenApi=" + std::string(kToken) + "\nModoLocal=" + texto + "\n");
        EXPECT_EQ(Ler().modoLocal, valor) << texto;
    }
    Escrever("TokenApi=" + std::string(kToken) + "\nModoLocal=talvez\n");
    // A word in neither list is refused by the setting's name.
    EXPECT_NE(Recusa(kToken).find("ModoLocal"), std::string::npos);
    for (const std::string servidor :
         {"http://servico.local/", "servico.local/consulta", "servico local", "a?b"}) {
        Escrever("TokenApi=" + std::string(kToken) + "\nServidorApi=" + servidor + "\n");
        EXPECT_NE(Recusa(kToken).find("ServidorApi"), std::string::npos) << servidor;
    }
}

}  // namespace
