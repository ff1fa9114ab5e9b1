/*
 * Each test builds keys and files in a temporary folder. The first test writes a plain program for
 * each case, alters it (signs it, tampers with it, cuts it short or hand-builds a trailer) and
 * checks what Verificar reports for the publisher "Zorv". The other tests pin the exact bytes
 * Assinar appends, check that a refused signing leaves the file as it was, and cover key parsing
 * and key-file permissions.
 */
#include "updater/assinatura/assinatura.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "platform/test_support.h"

namespace renzio::assinatura {
namespace {

namespace fs = std::filesystem;
using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

// The program is 200000 bytes of i * 31 % 253 (byte 9 is 279 % 253 = 26), zero bytes included, so
// it is not text.
std::string Conteudo() {
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31 % 253);
    return bytes;
}

TEST(Assinatura, OnlyTheConfiguredPublisherUnderAConfiguredKeyIsAccepted) {
    const ParDeChaves antiga = GerarChaves();
    const ParDeChaves atual = GerarChaves();
    const ParDeChaves outra = GerarChaves();
    // Blanks around each key, a tab among them, are ignored. Listing the previous and the current
    // key lets a file signed with either one pass, as key rotation needs.
    const auto chaves = LerChavesPublicas(" " + antiga.publica + " ,\t" + atual.publica);
    ASSERT_EQ(chaves.size(), 2u);

    struct Caso {
        const char* nome;
        std::function<void(const fs::path&)> preparar;
        Verificacao esperado;
    };
    const Caso casos[] = {
        {"signed with the current key", [&](auto& f) { Assinar(f, atual.secreta, "Zorv"); },
         Verificacao::Valida},
        {"signed with the previous key", [&](auto& f) { Assinar(f, antiga.secreta, "Zorv"); },
         Verificacao::Valida},
        {"unsigned", [](auto&) {}, Verificacao::SemBloco},
        {"signed by another key", [&](auto& f) { Assinar(f, outra.secreta, "Zorv"); },
         Verificacao::AssinaturaInvalida},
        {"another publisher", [&](auto& f) { Assinar(f, atual.secreta, "Zorv Ltda"); },
         Verificacao::EditorDiferente},
        {"publisher differs in case", [&](auto& f) { Assinar(f, atual.secreta, "zorv"); },
         Verificacao::EditorDiferente},
        {"content changed after signing",
         [&](auto& f) {
             Assinar(f, atual.secreta, "Zorv");
             std::string b = ReadFile(f);
             b[1000] ^= 1;
             WriteFile(f, b);
         },
         Verificacao::AssinaturaInvalida},
        {"publisher renamed after signing",
         [&](auto& f) {
             Assinar(f, atual.secreta, "Yorv");
             std::string b = ReadFile(f);
             // The offset counts back over the marker (16), the signature (64), the length (2) and
             // the 4-byte name, landing on the name's first byte. "Yorv" becomes "Zorv" and passes
             // the publisher check, but the name is covered by the signature, so verification
             // fails.
             b[b.size() - 16 - 64 - 2 - 4] = 'Z';
             WriteFile(f, b);
         },
         Verificacao::AssinaturaInvalida},
        {"block cut short",
         [&](auto& f) {
             Assinar(f, atual.secreta, "Zorv");
             std::string b = ReadFile(f);
             // Only the last 40 bytes remain: the marker and 24 signature bytes. The marker still
             // ends the file, so a block is claimed, yet 40 is less than the 82 bytes of marker,
             // signature and length alone.
             WriteFile(f, b.substr(b.size() - 40));
         },
         Verificacao::BlocoMalFormado},
        {"length of zero",
         [&](auto& f) {
             Assinar(f, atual.secreta, "Zorv");
             std::string b = ReadFile(f);
             // This offset is the low byte of the little-endian length. The high byte is already
             // 0, so the length reads 0, below the minimum of 1.
             b[b.size() - 16 - 64 - 2] = 0;
             WriteFile(f, b);
         },
         Verificacao::BlocoMalFormado},
        {"length larger than the file",
         [&](auto& f) {
             // The length field says 255, but nothing precedes it in the file to hold a name.
             WriteFile(f, std::string("\xff\x00", 2) + std::string(64, 's') + std::string(kMarca));
         },
         Verificacao::BlocoMalFormado},
        {"trailer with a byte appended after it",
         [&](auto& f) {
             Assinar(f, atual.secreta, "Zorv");
             // With a byte after it, the marker no longer ends the file, so the file counts as
             // unsigned rather than malformed.
             WriteFile(f, ReadFile(f) + "x");
         },
         Verificacao::SemBloco},
    };
    TempDir dir;
    // Every case starts from a freshly written unsigned program, so no block carries over from the
    // previous case.
    for (const Caso& caso : casos) {
        const fs::path arquivo = dir / "programa";
        WriteFile(arquivo, Conteudo());
        caso.preparar(arquivo);
        EXPECT_EQ(Verificar(arquivo, "Zorv", chaves), caso.esperado) << caso.nome;
    }
    EXPECT_EQ(Verificar(dir / "nada", "Zorv", chaves), Verificacao::ErroLeitura);
    EXPECT_EQ(Verificar(dir.path(), "Zorv", chaves), Verificacao::ErroLeitura);
}

TEST(Assinatura, BlockIsAppendedAfterTheUnchangedContent) {
    const ParDeChaves par = GerarChaves();
    TempDir dir;
    WriteFile(dir / "p", "conteudo");
    Assinar(dir / "p", par.secreta, "Zorv");
    const std::string b = ReadFile(dir / "p");
    EXPECT_EQ(b.substr(0, 8), "conteudo");
    EXPECT_EQ(b.substr(8, 4), "Zorv");
    EXPECT_EQ(b.substr(12, 2), std::string("\x04\x00", 2));
    // 94 = content 8 + name 4 + length 2 + signature 64 + marker 16.
    EXPECT_EQ(b.size(), 8u + 4 + 2 + 64 + 16);
    EXPECT_EQ(b.substr(b.size() - 16), kMarca);
    // An empty program can be signed too.
    WriteFile(dir / "vazio", "");
    // An empty program is signed over its name and length alone.
    Assinar(dir / "vazio", par.secreta, "Zorv");
    EXPECT_EQ(Verificar(dir / "vazio", "Zorv", LerChavesPublicas(par.publica)),
              Verificacao::Valida);
}

TEST(Assinatura, SigningRefusesBadInputAndLeavesTheFileAsItWas) {
    const ParDeChaves par = GerarChaves();
    TempDir dir;
    WriteFile(dir / "p", "conteudo");
    EXPECT_THROW(Assinar(dir / "p", par.secreta, ""), platform::Error);
    EXPECT_THROW(Assinar(dir / "p", par.secreta, std::string(256, 'x')), platform::Error);
    // A public key given as the secret key has the wrong size and is refused, like text that is
    // not base64.
    EXPECT_THROW(Assinar(dir / "p", par.publica, "Zorv"), platform::Error);
    EXPECT_THROW(Assinar(dir / "p", "nao e base64", "Zorv"), platform::Error);
    EXPECT_EQ(ReadFile(dir / "p"), "conteudo");
    Assinar(dir / "p", par.secreta, "Zorv");
    const std::string assinado = ReadFile(dir / "p");
    // The file already ends with a block, so a second signing is refused and the signed bytes stay
    // as they were.
    EXPECT_THROW(Assinar(dir / "p", par.secreta, "Zorv"), platform::Error);
    EXPECT_EQ(ReadFile(dir / "p"), assinado);
    EXPECT_THROW(Assinar(dir / "nada", par.secreta, "Zorv"), platform::Error);
}

TEST(Assinatura, PublicKeyListRejectsWhatIsNotAKey) {
    const ParDeChaves par = GerarChaves();
    EXPECT_TRUE(LerChavesPublicas("").empty());
    EXPECT_TRUE(LerChavesPublicas(" , ").empty());
    EXPECT_THROW(LerChavesPublicas(par.publica + ",abc"), platform::Error);
    // A 64-byte secret key is rejected, and so is a key with "AA" appended, since neither is 32
    // bytes of base64.
    EXPECT_THROW(LerChavesPublicas(par.secreta), platform::Error);
    EXPECT_THROW(LerChavesPublicas(par.publica + "AA"), platform::Error);
}

TEST(Assinatura, KeyFilesAreOwnerOnlyAndNeverOverwritten) {
    TempDir dir;
    GravarChaves(dir / "editor");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "editor.secreta").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string secreta = LerChaveSecreta(dir / "editor.secreta");
    const auto chaves = LerChavesPublicas(ReadFile(dir / "editor.publica"));
    ASSERT_EQ(chaves.size(), 1u);
    WriteFile(dir / "p", "x");
    Assinar(dir / "p", secreta, "Zorv");
    EXPECT_EQ(Verificar(dir / "p", "Zorv", chaves), Verificacao::Valida);

    const std::string antes = ReadFile(dir / "editor.secreta");
    // Generating again with the same prefix throws and keeps the existing secret key byte for
    // byte.
    EXPECT_THROW(GravarChaves(dir / "editor"), platform::Error);
    EXPECT_EQ(ReadFile(dir / "editor.secreta"), antes);

    ::chmod((dir / "editor.secreta").c_str(), 0640);
    // Group read permission (0640) alone is enough for the file to be refused.
    EXPECT_THROW(LerChaveSecreta(dir / "editor.secreta"), platform::Error);
    WriteFile(dir / "ruim.secreta", "abc");
    ::chmod((dir / "ruim.secreta").c_str(), 0600);
    EXPECT_THROW(LerChaveSecreta(dir / "ruim.secreta"), platform::Error);
}

}  // namespace
}  // namespace renzio::assinatura
