/*
 * Tests MapPath, MatchComponent, the product folder and ExecutableName against real files in a
 * temporary product folder.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class PathsTest : public ::testing::Test {
  protected:
    // Each test gets a fresh product folder. TearDown clears the override so later tests see the
    // environment default.
    void SetUp() override { SetProductFolder(product_.path()); }
    void TearDown() override { SetProductFolder({}); }
    TempDir product_;
};

TEST_F(PathsTest, ProductFolderAndCaseInsensitiveComponents) {
    fs::create_directories(product_ / "Arquivos" / "VENDAS");
    testing::WriteFile(product_ / "Arquivos" / "VENDAS" / "Nota.XML", "x");
    const fs::path p = product_.path();
    // The rows cover a trailing separator, any letter case in the prefix, new names keeping their
    // spelling, forward slashes, the bare product folder, and "." or doubled separators being
    // dropped.
    struct Case {
        const char* windows;
        fs::path expected;
    } cases[] = {
        {"c:\\mercanta\\arquivos\\", p / "Arquivos" / ""},
        {"C:\\MERCANTA\\ARQUIVOS\\vendas\\nota.xml", p / "Arquivos" / "VENDAS" / "Nota.XML"},
        {"c:\\Mercanta\\arquivos\\novo\\x.7z", p / "Arquivos" / "novo" / "x.7z"},  // new names kept
        {"c:/mercanta/arquivos", p / "Arquivos"},
        {"c:\\mercanta", p},
        {"c:\\mercanta\\.\\arquivos\\\\vendas", p / "Arquivos" / "VENDAS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windows);
        EXPECT_EQ(MapPath(c.windows), c.expected);
    }
}

TEST_F(PathsTest, OtherPathsKeepTheirPlace) {
    EXPECT_EQ(MapPath(".\\sConfig.dat"), fs::path(".") / "sConfig.dat");
    EXPECT_EQ(MapPath("Config.dat"), fs::path(".") / "Config.dat");
    // These names are taken to be absent from the root, so their spelling passes through
    // unchanged.
    EXPECT_EQ(MapPath("d:\\zz-nao-existe\\x"), fs::path("/zz-nao-existe/x"));
    EXPECT_EQ(MapPath("\\zz-nao-existe"), fs::path("/zz-nao-existe"));
    EXPECT_EQ(MapPath("c:\\mercantaX\\y"), fs::path("/mercantaX/y"));  // not the product folder
}

TEST_F(PathsTest, MatchComponentPrefersTheExactName) {
    // Needs a case-sensitive file system, so that abc and ABC are two separate files.
    testing::WriteFile(product_ / "abc", "1");
    testing::WriteFile(product_ / "ABC", "2");
    testing::WriteFile(product_ / "Abd", "3");
    EXPECT_EQ(MatchComponent(product_.path(), "abc"), "abc");
    EXPECT_EQ(MatchComponent(product_.path(), "aBc"), "ABC");  // first in name order
    EXPECT_EQ(MatchComponent(product_.path(), "ABD"), "Abd");
    EXPECT_EQ(MatchComponent(product_.path(), "none"), "none");
    EXPECT_EQ(MatchComponent(product_ / "missing-folder", "x"), "x");
}

TEST(ProductFolderTest, DefaultsToEnvironmentThenHome) {
    // Clears any override left behind, so the environment decides first.
    SetProductFolder({});
    const char* old = std::getenv("MERCANTA_DIR");
    const std::string saved = old ? old : "";
    ::setenv("MERCANTA_DIR", "/srv/loja", 1);
    EXPECT_EQ(ProductFolder(), fs::path("/srv/loja"));
    ::unsetenv("MERCANTA_DIR");
    // With neither an override nor MERCANTA_DIR, HOME decides.
    EXPECT_EQ(ProductFolder(), fs::path(std::getenv("HOME")) / "mercanta");
    // An override wins over both the environment and HOME.
    SetProductFolder("/opt/m");
    EXPECT_EQ(ProductFolder(), fs::path("/opt/m"));
    SetProductFolder({});
    if (old)
        ::setenv("MERCANTA_DIR", saved.c_str(), 1);
}

TEST(ExecutableNameTest, DropsOnlyTheExeSuffix) {
    EXPECT_EQ(ExecutableName("Renzio.exe"), "Renzio");
    EXPECT_EQ(ExecutableName("RENZIO.EXE"), "RENZIO");
    EXPECT_EQ(ExecutableName(".\\Renzio.exe"), ".\\Renzio");
    EXPECT_EQ(ExecutableName("Pelorim"), "Pelorim");
    // Equal in length to the suffix, so it is not stripped.
    EXPECT_EQ(ExecutableName(".exe"), ".exe");
    EXPECT_EQ(ExecutableName("a.exe.bak"), "a.exe.bak");
}

TEST(ExecutableFolderTest, IsTheFolderOfThisTest) {
    // Assumes the test binary is named platform_test and sits in the executable's folder.
    EXPECT_TRUE(fs::exists(ExecutableFolder() / "platform_test"));
}

}  // namespace
}  // namespace platform
