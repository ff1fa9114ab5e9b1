/*
 * Tests ProgramSettings on a Pelorim.conf written into a temporary folder with chosen permissions,
 * covering file and environment precedence, empty values, a missing file, refused secrets and the
 * product folder.
 */
#include "platform/program_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/test_support.h"

namespace platform {
namespace {

using testing::TempDir;

class ProgramSettingsTest : public ::testing::Test {
  protected:
    // Clears the variables these tests set, so a value left by the shell or an earlier test cannot
    // hide the file's value.
    void SetUp() override {
        ::unsetenv("PELORIM_SERVIDORAPI");
        ::unsetenv("PELORIM_TOKENAPI");
        ::unsetenv("PELORIM_PASTAMERCANTA");
    }
    void TearDown() override { SetUp(); }
    void Write(const std::string& text, mode_t mode) {
        testing::WriteFile(dir_ / "Pelorim.conf", text);
        ::chmod((dir_ / "Pelorim.conf").c_str(), mode);
    }
    TempDir dir_;
};

TEST_F(ProgramSettingsTest, FileThenEnvironment) {
    // Only the [pelorim] section counts, matched despite its letter case and with the spaces
    // around = ignored; the [Renzio] value must not leak in.
    Write(
        "[Renzio]\nServidorApi=wrong\n[pelorim]\nservidorapi = "
        "http://127.0.0.1:8080/\nModoLocal=\n",
        0600);
    ProgramSettings settings("Pelorim", dir_.path());
    EXPECT_EQ(settings.file(), dir_ / "Pelorim.conf");
    EXPECT_EQ(settings.Get("ServidorApi"), "http://127.0.0.1:8080/");
    EXPECT_EQ(settings.Get("ModoLocal"), std::nullopt);  // empty counts as missing
    EXPECT_EQ(settings.Get("ModoLocal", "N"), "N");
    ::setenv("PELORIM_SERVIDORAPI", "http://10.0.0.1/", 1);
    EXPECT_EQ(settings.Get("ServidorApi"), "http://10.0.0.1/");
}

TEST_F(ProgramSettingsTest, MissingFileMeansNoSettings) {
    // The folder does not exist, so neither Get nor Secret finds a file, and Secret raises
    // nothing.
    ProgramSettings settings("Pelorim", dir_ / "nowhere");
    EXPECT_EQ(settings.Get("TokenApi"), std::nullopt);
    EXPECT_EQ(settings.Secret("TokenApi"), std::nullopt);
}

TEST_F(ProgramSettingsTest, SecretFromAFileOthersCanReadIsRefusedWithoutShowingIt) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    // Mode 0644 gives others read access, which Secret must refuse.
    Write("[Pelorim]\nTokenApi=" + token + "\n", 0644);
    ProgramSettings settings("Pelorim", dir_.path());
    try {
        settings.Secret("TokenApi");
        ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("Pelorim.conf"), std::string::npos);
        // The token itself must never appear in the error text.
        EXPECT_EQ(message.find(token), std::string::npos);
    }
    ::chmod((dir_ / "Pelorim.conf").c_str(), 0600);
    // This is the same settings object after chmod, which shows the permission is checked again on
    // each call.
    EXPECT_EQ(settings.Secret("TokenApi"), token);
    // The environment is the process owner's own and needs no file check.
    ::chmod((dir_ / "Pelorim.conf").c_str(), 0644);
    ::setenv("PELORIM_TOKENAPI", "ffffffffffffffffffffffffffffffff", 1);
    EXPECT_EQ(settings.Secret("TokenApi"), "ffffffffffffffffffffffffffffffff");
}

TEST_F(ProgramSettingsTest, ProductFolderSettingUnlessTheEnvironmentNamesIt) {
    const char* old = std::getenv("MERCANTA_DIR");
    const std::string saved = old ? old : "";
    ::unsetenv("MERCANTA_DIR");
    Write("[Pelorim]\nPastaMercanta=/srv/m\n", 0600);
    ProgramSettings("Pelorim", dir_.path()).ApplyProductFolder();
    EXPECT_EQ(ProductFolder(), std::filesystem::path("/srv/m"));
    // Clears the file's value, so the next check shows whether it gets set again.
    SetProductFolder({});
    ::setenv("MERCANTA_DIR", "/env/m", 1);
    ProgramSettings("Pelorim", dir_.path()).ApplyProductFolder();
    // ApplyProductFolder returned early and left the override cleared, so ProductFolder falls back
    // to MERCANTA_DIR.
    EXPECT_EQ(ProductFolder(), std::filesystem::path("/env/m"));
    if (old) {
        ::setenv("MERCANTA_DIR", saved.c_str(), 1);
    } else {
        ::unsetenv("MERCANTA_DIR");
    }
}

}  // namespace
}  // namespace platform
