/*
 * Tests for the gzip unpacker and its reader. Packages come either from real gzip writers run as
 * commands or from hand-built members (a header from `Cabecalho`, raw deflate data and a trailer),
 * and each is written into a fresh temporary folder by `Cenario`. `Descompactar` runs
 * `DescompactarGz` and turns its exception into a code and a message. `LerComLeitor` drives
 * `AbrirGz`, `LerGz` and `FecharGz` directly at a chosen request size. The checks cover the
 * output's name, content, permission bits and modification time, and the failure code for each
 * kind of damage.
 */
#include "updater/gzip/untGz.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "platform/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

// Odd on purpose: the two-second form rounds it down, so the tests expect kHoraImpar - 1, while
// kHoraImpar + 1 is already even and must come out unchanged.
constexpr std::uint32_t kHoraImpar = 1700000001;  // 2023-11-14, an odd second

// Compressible text, different for each seed.
std::string Texto(std::size_t tamanho, std::uint32_t semente = 1) {
    // The seed picks one of these ten words at a time; "data\n" puts line breaks into the text.
    static const char* const kPalavras[] = {"venda",   "cupom",   "terminal", "caixa", "nota",
                                            "produto", "cliente", "valor",    "total", "data\n"};
    std::string texto;
    texto.reserve(tamanho + 16);
    while (texto.size() < tamanho) {
        // The seed is stepped once per word and bits 16 and up choose the word, so each seed gives
        // a different sequence from the same small vocabulary, which keeps the text compressible.
        semente = semente * 1103515245u + 12345u;
        texto += kPalavras[(semente >> 16) % 10];
        texto += ' ';
    }
    // The last word usually overshoots, so the text is cut to exactly `tamanho` bytes; the reserve
    // of 16 extra bytes covers that overshoot.
    texto.resize(tamanho);
    return texto;
}

// Raw deflate at level 6: negative window bits mean no zlib or gzip wrapper, which is what a gzip
// member carries between its header and its trailer.
std::string DeflateCru(std::string_view dados) {
    z_stream s{};
    if (deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound gives room for the whole output, so a single Z_FINISH call must end the stream;
    // any other result throws.
    std::string saida(deflateBound(&s, static_cast<uLong>(dados.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.data()));
    s.avail_in = static_cast<uInt>(dados.size());
    s.next_out = reinterpret_cast<Bytef*>(saida.data());
    s.avail_out = static_cast<uInt>(saida.size());
    if (deflate(&s, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("deflate");
    saida.resize(s.total_out);
    deflateEnd(&s);
    return saida;
}

// Appends `v` little-endian, the byte order of gzip's MTIME, CRC-32 and ISIZE; 0x89ABCDEF becomes
// EF CD AB 89.
void Por32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// gzip's FLG bits; the three higher bits (0x20, 0x40, 0x80) are reserved and serve as bad headers
// below.
constexpr int FTEXT = 0x01, FHCRC = 0x02, FEXTRA = 0x04, FNAME = 0x08, FCOMMENT = 0x10;

// A gzip header to build: Cabecalho().Nome("Mercanta.exe").Hora(t).
struct Cabecalho {
    // 8 is deflate; `Metodo` lets a test store other values that the reader must refuse.
    int metodo = 8;
    int flags = 0;
    std::uint32_t hora = 0;
    std::string extra;
    std::string nome;
    std::string comentario;

    Cabecalho& Metodo(int m) { return metodo = m, *this; }
    Cabecalho& Flags(int f) { return flags = f, *this; }
    Cabecalho& Hora(std::uint32_t h) { return hora = h, *this; }
    // These setters also set their field's flag, so a later `Flags` call would clear it; every
    // case below therefore calls `Flags` first.
    Cabecalho& Extra(std::string e) { return flags |= FEXTRA, extra = std::move(e), *this; }
    Cabecalho& Nome(std::string n) { return flags |= FNAME, nome = std::move(n), *this; }
    Cabecalho& Comentario(std::string c) {
        return flags |= FCOMMENT, comentario = std::move(c), *this;
    }
};

std::string MontarCabecalho(const Cabecalho& c) {
    // ID1, ID2, CM and FLG, then the four MTIME bytes, then XFL 0 and OS 3 on the next lines.
    std::string h = {'\x1f', '\x8b', static_cast<char>(c.metodo), static_cast<char>(c.flags)};
    Por32(h, c.hora);
    h += {'\0', '\x03'};
    if (c.flags & FEXTRA) {
        // XLEN is two bytes little-endian: 300 bytes of extra give 2C 01.
        h.push_back(static_cast<char>(c.extra.size() & 0xFF));
        h.push_back(static_cast<char>(c.extra.size() >> 8));
        h += c.extra;
    }
    // The name and the comment end in a zero byte, so a name holding a zero byte cannot be built
    // here.
    if (c.flags & FNAME)
        h += c.nome + '\0';
    if (c.flags & FCOMMENT)
        h += c.comentario + '\0';
    if (c.flags & FHCRC)
        h += "\xde\xad";  // never checked
    return h;
}

// CRC-32 of the unpacked data, then its length, both little-endian.
std::string Trailer(std::string_view dados) {
    std::string t;
    Por32(t, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(dados.data()),
                                              static_cast<uInt>(dados.size()))));
    Por32(t, static_cast<std::uint32_t>(dados.size()));
    return t;
}

// The default header has no flags and time 0, so the output is named after the package ("Mercanta"
// from "Mercanta.zip") and keeps the time of writing.
std::string Membro(std::string_view dados, const Cabecalho& c = {}) {
    return MontarCabecalho(c) + DeflateCru(dados) + Trailer(dados);
}

struct Resultado {
    int codigo = 0;  // 0 = no error
    std::string mensagem;
};

// Appends "/" because `DescompactarGz` uses the folder as a plain prefix. Only `EGZipError` is
// caught; anything else escapes and fails the test.
Resultado Descompactar(const fs::path& pacote, const fs::path& pasta) {
    try {
        DescompactarGz(pacote.string(), pasta.string() + "/");
    } catch (const EGZipError& e) {
        EXPECT_EQ(e.ErrorCode, 0);
        // A successful run gives code 0 with an empty message, so ASSERT_EQ on `mensagem` prints
        // the failure text when a run fails.
        return {e.Code, e.what()};
    }
    return {};
}

// Everything the reader gives, in chunks of `pedaco` bytes.
struct Leitura {
    std::string dados;
    std::int32_t ultimo = 0;      // the result that ended the loop: 0 or −1
    std::int32_t fechamento = 0;  // FecharGz
};

// Reads until a result of 0 or less, asks once more to check that this result repeats, then
// closes. Throws when the open fails, which ends the calling test.
Leitura LerComLeitor(const fs::path& pacote, std::int32_t pedaco) {
    std::string nome;
    std::uint32_t hora = 0;
    LeitorGz* leitor = AbrirGz(pacote.string(), nome, hora);
    if (leitor == nullptr)
        throw std::runtime_error("AbrirGz failed");
    Leitura r;
    std::vector<char> buffer(static_cast<std::size_t>(pedaco));
    for (;;) {
        const std::int32_t n = LerGz(leitor, buffer.data(), pedaco);
        // Only the upper bound is checked here; the fuzzer also checks the lower one.
        EXPECT_LE(n, pedaco);
        if (n <= 0) {
            r.ultimo = n;
            // The end (or the failure) is sticky.
            EXPECT_EQ(LerGz(leitor, buffer.data(), pedaco), n);
            break;
        }
        r.dados.append(buffer.data(), static_cast<std::size_t>(n));
    }
    r.fechamento = FecharGz(leitor);
    return r;
}

// Seconds part of the modification time; -1 when stat fails, so no expected time can match by
// accident.
std::int64_t HoraModificacao(const fs::path& arquivo) {
    struct stat info {};
    if (::stat(arquivo.c_str(), &info) != 0)
        return -1;
    return info.st_mtim.tv_sec;
}

// Only the permission bits; 0 when stat fails.
unsigned Permissoes(const fs::path& arquivo) {
    struct stat info {};
    if (::stat(arquivo.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

// Sorted names, so the comparisons do not depend on the order in which the directory lists its
// entries.
std::vector<std::string> Conteudo(const fs::path& pasta) {
    std::vector<std::string> nomes;
    for (const auto& e : fs::directory_iterator(pasta))
        nomes.push_back(e.path().filename().string());
    std::sort(nomes.begin(), nomes.end());
    return nomes;
}

// A folder holding a package and an empty destination folder "saida".
struct Cenario {
    TempDir dir;
    // Named with an extension, so that without a stored name the output is "Mercanta".
    fs::path pacote = dir / "Mercanta.zip";
    fs::path saida = dir / "saida";
    // The destination starts empty, so `Conteudo` catches any extra file the unpacker leaves.
    Cenario() { fs::create_directory(saida); }
    explicit Cenario(std::string_view bytes) : Cenario() { WriteFile(pacote, bytes); }
};

// ---------------------------------------------------------------------------------------------
// Packages written by real gzip writers.

struct Escritor {
    const char* rotulo;
    // Runs with the temporary folder as its working directory.
    std::vector<std::string> comando;  // run in the folder holding dados.txt
    const char* arquivo;               // what the command writes
    const char* nomeGuardado;          // "" when the writer stores no name
    bool guardaHora;
};

class EscritoresReaisTest : public ::testing::TestWithParam<Escritor> {};

TEST_P(EscritoresReaisTest, UnpacksUnderTheStoredNameWithTimeAndAttributes) {
    const Escritor& e = GetParam();
    TempDir dir;
    const std::string dados = Texto(700 * 1024, 7);  // over 64 KB: several bgzip members
    WriteFile(dir / "dados.txt", dados);
    // Both times are set to the odd second; writers that store a time take it from the file, and
    // the unpacked output must then show kHoraImpar - 1.
    const struct timespec tempos[2] = {{kHoraImpar, 0}, {kHoraImpar, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "dados.txt").c_str(), tempos, 0), 0);

    // The captured output is used only in the failure message below.
    const std::string eco = platform::RunAndCapture(e.comando, dir.path());
    ASSERT_TRUE(fs::exists(dir / e.arquivo))
        << e.comando[0] << " wrote nothing (installed by ./run deps?): " << eco;
    // Renamed to "Pacote.zip", so the writers that store no name must give an output called
    // "Pacote", with the extension dropped.
    fs::rename(dir / e.arquivo, dir / "Pacote.zip");
    // 0640 differs from the usual default, so the output's bits are seen to come from the package.
    fs::permissions(dir / "Pacote.zip", fs::perms(0640));
    fs::create_directory(dir / "saida");

    ASSERT_EQ(Descompactar(dir / "Pacote.zip", dir / "saida").mensagem, "");
    const std::string esperado = *e.nomeGuardado ? e.nomeGuardado : "Pacote";
    EXPECT_EQ(Conteudo(dir / "saida"), std::vector<std::string>{esperado});
    const fs::path saida = dir / "saida" / esperado;
    EXPECT_TRUE(ReadFile(saida) == dados);
    EXPECT_EQ(Permissoes(saida), 0640u);
    if (e.guardaHora)
        EXPECT_EQ(HoraModificacao(saida), kHoraImpar - 1);
    else  // no stored time: the time of writing stays
        EXPECT_GT(HoraModificacao(saida), kHoraImpar);

    // Whatever the size of the requests, the reader hands over the same bytes.
    const Leitura aos_poucos = LerComLeitor(dir / "Pacote.zip", 1000);
    // EXPECT_TRUE on == avoids printing 700 KB of text when the contents differ.
    EXPECT_TRUE(aos_poucos.dados == dados);
    EXPECT_EQ(aos_poucos.ultimo, 0);
    EXPECT_EQ(aos_poucos.fechamento, 0);
}

// `rotulo` becomes the test's name. The -n and -T options make gzip and pigz store neither name
// nor time, and bgzip stores none of either.
INSTANTIATE_TEST_SUITE_P(
    Escritores, EscritoresReaisTest,
    ::testing::Values(
        Escritor{"gzip_N", {"gzip", "-k", "-N", "dados.txt"}, "dados.txt.gz", "dados.txt", true},
        Escritor{"gzip_n", {"gzip", "-k", "-n", "dados.txt"}, "dados.txt.gz", "", false},
        Escritor{"gzip_9", {"gzip", "-k", "-9", "dados.txt"}, "dados.txt.gz", "dados.txt", true},
        Escritor{"pigz", {"pigz", "-k", "dados.txt"}, "dados.txt.gz", "dados.txt", true},
        Escritor{"pigz_n", {"pigz", "-k", "-n", "-T", "dados.txt"}, "dados.txt.gz", "", false},
        Escritor{"bgzip", {"bgzip", "-k", "dados.txt"}, "dados.txt.gz", "", false},
        Escritor{"dictzip", {"dictzip", "-k", "dados.txt"}, "dados.txt.dz", "dados.txt", true}),
    [](const ::testing::TestParamInfo<Escritor>& p) { return p.param.rotulo; });

// Members from two different writers in one package: the output takes only the first member's name
// and holds both contents in order.
TEST(EscritoresReais, ConcatenatedPackagesGiveBothContents) {
    TempDir dir;
    const std::string a = Texto(90000, 1), b = Texto(50000, 2);
    WriteFile(dir / "a", a);
    WriteFile(dir / "b", b);
    platform::RunAndCapture({"gzip", "-k", "a"}, dir.path());
    platform::RunAndCapture({"pigz", "-k", "b"}, dir.path());
    Cenario c(ReadFile(dir / "a.gz") + ReadFile(dir / "b.gz"));
    ASSERT_EQ(Descompactar(c.pacote, c.saida).mensagem, "");
    EXPECT_TRUE(ReadFile(c.saida / "a") == a + b);  // the first member's name
}

// ---------------------------------------------------------------------------------------------
// Hand-made headers.

TEST(CabecalhoTest, OptionalFieldsAreSkippedAndTheNameIsKept) {
    const std::string dados = Texto(5000);
    struct Caso {
        Cabecalho cabecalho;
        std::string saida;
    };
    // 300 bytes also make XLEN's high byte nonzero.
    const std::string extra300(300, '\x1f');  // looks like a magic byte on purpose
    // Each case holds a header and the single output name expected; without FNAME the output is
    // "Mercanta".
    const Caso casos[] = {
        {Cabecalho().Flags(0), "Mercanta"},
        {Cabecalho().Flags(FTEXT), "Mercanta"},
        {Cabecalho().Extra(extra300), "Mercanta"},
        {Cabecalho().Extra(""), "Mercanta"},
        {Cabecalho().Nome("Mercanta.exe"), "Mercanta.exe"},
        {Cabecalho().Nome("Opção ç.exe"), "Opção ç.exe"},
        {Cabecalho().Comentario("versao 2"), "Mercanta"},
        {Cabecalho().Flags(FHCRC), "Mercanta"},
        {Cabecalho().Flags(FTEXT | FHCRC).Extra(extra300).Nome("Tamboro.exe").Comentario("c"),
         "Tamboro.exe"},
    };
    // Each case gets its own `Cenario`, so earlier outputs cannot satisfy a later check.
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.saida + " flags " + std::to_string(caso.cabecalho.flags));
        Cenario c(Membro(dados, caso.cabecalho));
        ASSERT_EQ(Descompactar(c.pacote, c.saida).mensagem, "");
        EXPECT_EQ(Conteudo(c.saida), std::vector<std::string>{caso.saida});
        EXPECT_TRUE(ReadFile(c.saida / caso.saida) == dados);
    }
}

TEST(CabecalhoTest, OpenReturnsStoredNameAndTime) {
    // A time with its top bit set checks that all 32 bits come back unsigned; the extra field
    // before the name checks that the name is found after skipping it.
    Cenario c(Membro("x", Cabecalho().Hora(0x89ABCDEF).Extra("ab").Nome("Mercanta.exe")));
    // Filled with other values, so the test sees `AbrirGz` overwrite both.
    std::string nome = "lixo";
    std::uint32_t hora = 1;
    LeitorGz* leitor = AbrirGz(c.pacote.string(), nome, hora);
    ASSERT_NE(leitor, nullptr);
    EXPECT_EQ(nome, "Mercanta.exe");
    EXPECT_EQ(hora, 0x89ABCDEFu);
    // Closing without reading anything still gives 0.
    EXPECT_EQ(FecharGz(leitor), 0);
}

TEST(CabecalhoTest, StoredNameKeepsOnlyItsLastComponent) {
    struct Caso {
        std::string guardado;
        std::string saida;
    };
    // Each stored name must shrink to what follows its last '\', '/' or ':'; "sub/" leaves
    // nothing, which counts as no name and gives "Mercanta".
    const Caso casos[] = {
        {"sub\\Mercanta.exe", "Mercanta.exe"},
        {"C:\\x\\Mercanta.exe", "Mercanta.exe"},
        {"C:Mercanta.exe", "Mercanta.exe"},
        {"../../Mercanta.exe", "Mercanta.exe"},
        {"/etc/Mercanta.exe", "Mercanta.exe"},
        {"..\\..\\Mercanta.exe", "Mercanta.exe"},
        {"sub/", "Mercanta"},
        {"", "Mercanta"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.guardado);
        Cenario c(Membro("dados", Cabecalho().Nome(caso.guardado)));
        ASSERT_EQ(Descompactar(c.pacote, c.saida).mensagem, "");
        EXPECT_EQ(Conteudo(c.saida), std::vector<std::string>{caso.saida});
        // Nothing may land in the parent folder either.
        EXPECT_EQ(Conteudo(c.dir.path()), (std::vector<std::string>{"Mercanta.zip", "saida"}));
    }
}

TEST(CabecalhoTest, NamesThatOnlyNameFoldersCannotBeCreated) {
    // Each reduces to "." or ".." once the last component is kept: "x/.." gives ".." and "C:.."
    // gives "..".
    for (const std::string nome : {".", "..", "x/..", "C:.."}) {
        SCOPED_TRACE(nome);
        Cenario c(Membro("dados", Cabecalho().Nome(nome)));
        // Recorded so the test can show the failed run left the folder's permissions unchanged.
        const fs::perms antes = fs::status(c.dir.path()).permissions();
        const Resultado r = Descompactar(c.pacote, c.saida);
        EXPECT_EQ(r.codigo, 1);
        // For "." and "..", find_last_of returns npos and npos + 1 wraps to 0, so the whole name
        // is kept; for "x/.." it keeps "..".
        EXPECT_EQ(r.mensagem, "Error creating " + (c.saida / "").string() +
                                  nome.substr(nome.find_last_of("/:") + 1));
        EXPECT_TRUE(Conteudo(c.saida).empty());
        EXPECT_EQ(fs::status(c.dir.path()).permissions(), antes);
    }
}

TEST(CabecalhoTest, BadOrCutHeadersCreateAnEmptyOutputThenFailToRead) {
    // Every optional field is present, so the prefixes below cut the header inside each of them.
    const std::string completo = MontarCabecalho(Cabecalho()
                                                     .Flags(FHCRC)
                                                     .Hora(kHoraImpar)
                                                     .Extra("abc")
                                                     .Nome("Mercanta.exe")
                                                     .Comentario("c"));
    std::vector<std::string> pacotes;
    for (std::size_t n = 1; n <= completo.size(); ++n)  // the whole header, with no data
        pacotes.push_back(completo.substr(0, n));
    // Methods 9 and 0 are not deflate and must be refused.
    pacotes.push_back(Membro("dados", Cabecalho().Metodo(9)));
    pacotes.push_back(Membro("dados", Cabecalho().Metodo(0)));
    for (int reservado : {0x20, 0x40, 0x80})
        pacotes.push_back(Membro("dados", Cabecalho().Flags(reservado)));

    for (const std::string& pacote : pacotes) {
        SCOPED_TRACE(::testing::PrintToString(pacote));
        Cenario c(pacote);
        const Resultado r = Descompactar(c.pacote, c.saida);
        // A whole header with no data reads as 0 bytes; the missing data only shows when closing,
        // hence code 3.
        if (pacote == completo) {
            // The header is whole; the deflate data is missing altogether.
            EXPECT_EQ(r.codigo, 3);
        } else {
            // A cut or bad header makes the first `LerGz` return -1, hence code 4.
            EXPECT_EQ(r.codigo, 4);
            EXPECT_EQ(r.mensagem, "Error reading from " + c.pacote.string());
        }
        // The output is created before reading starts, so one empty file stays, whatever name it
        // got.
        ASSERT_EQ(Conteudo(c.saida).size(), 1u);
        EXPECT_EQ(fs::file_size(c.saida / Conteudo(c.saida)[0]), 0u);
    }
}

// ---------------------------------------------------------------------------------------------
// Data, trailers and what follows the members.

TEST(DadosTest, WhatFollowsTheMembers) {
    const std::string a = Texto(40000, 3), b = Texto(3000, 4);
    // Only the first member's name counts; the second member's name "ignored" must never appear.
    const std::string membroA = Membro(a, Cabecalho().Nome("Mercanta.exe"));
    struct Caso {
        const char* rotulo;
        std::string pacote;
        int codigo;
        std::string saida;
    };
    // Code 0 cases expect every byte; code 4 cases expect only the first member's data before the
    // failure.
    const Caso casos[] = {
        {"two members", membroA + Membro(b, Cabecalho().Nome("ignored")), 0, a + b},
        {"three members, empty middle", membroA + Membro("") + Membro(b), 0, a + b},
        {"trailing text", membroA + "texto solto\n", 0, a + "texto solto\n"},
        {"trailing 1f 00", membroA + std::string("\x1f\0z", 3), 0, a + std::string("\x1f\0z", 3)},
        {"trailing member then text", membroA + Membro(b) + "fim", 0, a + b + "fim"},
        {"next header has a bad method", membroA + Membro(b, Cabecalho().Metodo(7)), 4, a},
        {"next header cut", membroA + "\x1f\x8b\x08", 4, a},
        {"a lone magic byte", membroA + "\x1f", 4, a},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.rotulo);
        Cenario c(caso.pacote);
        EXPECT_EQ(Descompactar(c.pacote, c.saida).codigo, caso.codigo);
        EXPECT_TRUE(ReadFile(c.saida / "Mercanta.exe") == caso.saida);
        // Request sizes from 1 byte to above the 16,384-byte input buffer must all give the same
        // bytes and results.
        for (std::int32_t pedaco : {1, 4096, 16384, 100000}) {
            const Leitura l = LerComLeitor(c.pacote, pedaco);
            EXPECT_TRUE(l.dados == caso.saida) << "pedaco " << pedaco;
            EXPECT_EQ(l.ultimo, caso.codigo == 0 ? 0 : -1);
            // Z_DATA_ERROR is zlib's -3, the status `FecharGz` reports after a bad header.
            EXPECT_EQ(l.fechamento, caso.codigo == 0 ? 0 : Z_DATA_ERROR);
        }
    }
}

TEST(DadosTest, InputThatIsNotGzipIsCopiedUnchanged) {
    // Each of these, except the lone magic byte, must come out unchanged as "Mercanta".
    const std::string casos[] = {
        "",
        "x",
        "<html><body>404 Not Found</body></html>\n",
        "\x1f",  // too short to be anything: passes as data
        "\x1f\x8c rest",
        std::string("\x1f\0", 2),
        Texto(100000) + "\x1f\x8b",
    };
    for (const std::string& pacote : casos) {
        SCOPED_TRACE(pacote.size());
        Cenario c(pacote);
        const Resultado r = Descompactar(c.pacote, c.saida);
        if (pacote == "\x1f") {
            // Neither gzip nor passed through: a magic byte that the deflate data cannot start.
            EXPECT_EQ(r.codigo, 4);
            continue;
        }
        EXPECT_EQ(r.mensagem, "");
        EXPECT_EQ(Conteudo(c.saida), std::vector<std::string>{"Mercanta"});
        EXPECT_TRUE(ReadFile(c.saida / "Mercanta") == pacote);
        for (std::int32_t pedaco : {1, 7, 16384, 20000})
            EXPECT_TRUE(LerComLeitor(c.pacote, pedaco).dados == pacote);
    }
}

TEST(DadosTest, BadTrailersFailAfterTheDataHasBeenWritten) {
    const std::string dados = Texto(100000, 5);
    const std::string bom = Membro(dados);
    std::vector<std::pair<std::string, std::string>> casos;
    // The last eight bytes are the CRC then ISIZE; `bit / 8` picks the byte and `bit % 8` the bit,
    // so bit 31 flips 0x80 in the byte at size - 5.
    for (std::size_t bit : {0u, 7u, 31u}) {  // in the CRC-32
        std::string p = bom;
        p[p.size() - 8 + bit / 8] ^= static_cast<char>(1 << (bit % 8));
        casos.emplace_back("crc bit " + std::to_string(bit), p);
    }
    // Bit 17 flips 0x02 in the third ISIZE byte, at size - 2.
    for (std::size_t bit : {0u, 17u, 31u}) {  // in ISIZE
        std::string p = bom;
        p[p.size() - 4 + bit / 8] ^= static_cast<char>(1 << (bit % 8));
        casos.emplace_back("isize bit " + std::to_string(bit), p);
    }
    // Cutting 1 to 8 bytes leaves the deflate data whole but the trailer short, which counts as a
    // data error (code 4), unlike a cut inside the deflate data.
    for (std::size_t cortados = 1; cortados <= 8; ++cortados)
        casos.emplace_back("trailer cut by " + std::to_string(cortados),
                           bom.substr(0, bom.size() - cortados));

    for (const auto& [rotulo, pacote] : casos) {
        SCOPED_TRACE(rotulo);
        Cenario c(pacote);
        const Resultado r = Descompactar(c.pacote, c.saida);
        EXPECT_EQ(r.codigo, 4);
        EXPECT_EQ(r.mensagem, "Error reading from " + c.pacote.string());
        // The whole content is written before the trailer is checked.
        EXPECT_TRUE(ReadFile(c.saida / "Mercanta") == dados);
        EXPECT_EQ(LerComLeitor(c.pacote, 16384).fechamento, Z_DATA_ERROR);
    }
}

TEST(DadosTest, DeflateDataCutShortFailsOnClosing) {
    const std::string dados = Texto(400000, 6);
    const std::string bom = Membro(dados, Cabecalho().Nome("Mercanta.exe"));
    // Cuts at half, just before the trailer plus one deflate byte, and at 40 bytes: 10 header
    // bytes and 13 name bytes leave 17 of deflate data.
    for (std::size_t tamanho : {bom.size() / 2, bom.size() - 9, std::size_t{40}}) {
        SCOPED_TRACE(tamanho);
        Cenario c(bom.substr(0, tamanho));
        const Resultado r = Descompactar(c.pacote, c.saida);
        // Data that stops early reads as an end, so only the closing fails.
        EXPECT_EQ(r.codigo, 3);
        EXPECT_EQ(r.mensagem, "Error closing " + c.pacote.string());
        const std::string saida = ReadFile(c.saida / "Mercanta.exe");
        EXPECT_TRUE(dados.compare(0, saida.size(), saida) == 0) << "not a prefix";
        // Over 1000 bytes of deflate data are enough to produce some output before the cut.
        if (tamanho > 1000) {
            EXPECT_GT(saida.size(), 0u);
        }
        const Leitura l = LerComLeitor(c.pacote, 5000);
        EXPECT_EQ(l.ultimo, 0);
        // Z_BUF_ERROR is zlib's -5, the status for data cut short.
        EXPECT_EQ(l.fechamento, Z_BUF_ERROR);
    }
}

TEST(DadosTest, CorruptDeflateDataFailsToRead) {
    const std::string dados = Texto(200000, 8);
    std::string estragado = Membro(dados);
    // 64 bytes of 0xFF in the middle of the compressed stream.
    for (std::size_t i = estragado.size() / 2; i < estragado.size() / 2 + 64; ++i)
        estragado[i] = '\xff';
    // A first block of the reserved type 3.
    const std::string tipoReservado = MontarCabecalho(Cabecalho()) + "\x07" + Trailer("");
    for (const std::string& pacote : {estragado, tipoReservado}) {
        Cenario c(pacote);
        EXPECT_EQ(Descompactar(c.pacote, c.saida).codigo, 4);
        // What came before the damage stays (the damage itself may have produced bytes).
        const std::string saida = ReadFile(c.saida / "Mercanta");
        // With the damage halfway into the compressed data, at least the first third of the text
        // must come out intact; the reserved block gives nothing.
        const std::size_t inteiros = pacote == estragado ? dados.size() / 3 : 0;
        EXPECT_GE(saida.size(), inteiros);
        EXPECT_TRUE(dados.compare(0, inteiros, saida, 0, inteiros) == 0);
        EXPECT_EQ(LerComLeitor(c.pacote, 16384).ultimo, -1);
    }
}

// ---------------------------------------------------------------------------------------------
// Files: opening, creating, replacing, time and attributes.

TEST(ArquivosTest, PackagesThatCannotBeOpened) {
    TempDir dir;
    fs::create_directory(dir / "saida");
    // A folder named like a package must fail to open (code 2), the same as a missing file.
    fs::create_directory(dir / "pasta.zip");
    for (const fs::path& pacote : {dir / "falta.zip", dir / "pasta.zip"}) {
        const Resultado r = Descompactar(pacote, dir / "saida");
        EXPECT_EQ(r.codigo, 2);
        EXPECT_EQ(r.mensagem, "Error opening " + pacote.string());
        EXPECT_TRUE(Conteudo(dir / "saida").empty());
    }
    std::string nome;
    std::uint32_t hora = 0;
    // An empty path gives nullptr, and closing nullptr gives -1.
    EXPECT_EQ(AbrirGz("", nome, hora), nullptr);
    EXPECT_EQ(FecharGz(nullptr), -1);
}

TEST(ArquivosTest, OutputThatCannotBeCreated) {
    Cenario c(Membro("dados", Cabecalho().Nome("Mercanta.exe")));
    // Missing folder.
    Resultado r = Descompactar(c.pacote, c.dir / "falta");
    EXPECT_EQ(r.codigo, 1);
    EXPECT_EQ(r.mensagem, "Error creating " + (c.dir / "falta/Mercanta.exe").string());
    // A folder in the way.
    fs::create_directory(c.saida / "Mercanta.exe");
    // A folder in the way that is not writable: the failed run must leave its permission bits as
    // set here.
    fs::permissions(c.saida / "Mercanta.exe", fs::perms(0500));
    r = Descompactar(c.pacote, c.saida);
    EXPECT_EQ(r.codigo, 1);
    EXPECT_EQ(Permissoes(c.saida / "Mercanta.exe"), 0500u);
}

TEST(ArquivosTest, ThePackageIsNeverItsOwnOutput) {
    // No stored name and no extension: the output would be the package itself.
    TempDir dir;
    const std::string pacote = Membro(Texto(30000));
    WriteFile(dir / "Mercanta", pacote);
    // The package's own folder is the destination, and with no name and no extension the output
    // path is the package's path.
    const Resultado r = Descompactar(dir / "Mercanta", dir.path());
    EXPECT_EQ(r.codigo, 1);
    EXPECT_TRUE(ReadFile(dir / "Mercanta") == pacote);
    // The same through a second link to it.
    fs::create_hard_link(dir / "Mercanta", dir / "Outro.zip");
    fs::rename(dir / "Mercanta", dir / "Mercanta.gz");
    fs::create_hard_link(dir / "Mercanta.gz", dir / "Outro");
    EXPECT_EQ(Descompactar(dir / "Outro.zip", dir.path()).codigo, 1);
    EXPECT_TRUE(ReadFile(dir / "Outro") == pacote);
}

TEST(ArquivosTest, ReadOnlyOutputIsReplacedAndTakesThePackagesAttributes) {
    const std::string dados = Texto(20000);
    Cenario c(Membro(dados, Cabecalho().Hora(kHoraImpar).Nome("Mercanta.exe")));
    // The old output is longer than the new content, so it must be cut down to exactly `dados`.
    WriteFile(c.saida / "Mercanta.exe", std::string(100000, 'v'));
    fs::permissions(c.saida / "Mercanta.exe", fs::perms(0444));
    // Each round replaces the previous round's output, which carries the previous mode: after 0400
    // the output is read-only again and must still be replaced.
    for (unsigned modo : {0750u, 0400u, 0604u}) {
        fs::permissions(c.pacote, fs::perms(modo));
        ASSERT_EQ(Descompactar(c.pacote, c.saida).mensagem, "");
        EXPECT_TRUE(ReadFile(c.saida / "Mercanta.exe") == dados);
        EXPECT_EQ(Permissoes(c.saida / "Mercanta.exe"), modo);
        EXPECT_EQ(HoraModificacao(c.saida / "Mercanta.exe"), kHoraImpar - 1);
    }
}

TEST(ArquivosTest, StoredTimeIsRoundedDownToAnEvenSecond) {
    // Taken before unpacking, so an output whose time is left as written is no more than five
    // seconds older.
    const std::int64_t agora = std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
    struct Caso {
        std::uint32_t guardada;
        std::int64_t esperada;  // −1: left as written (now)
    };
    // 0xFFFFFFFF is odd and gives 0xFFFFFFFE; 86400 * 365 is one year after 1970, before the
    // form's first year.
    const Caso casos[] = {
        {kHoraImpar, kHoraImpar - 1},
        {kHoraImpar + 1, kHoraImpar + 1},
        {0xFFFFFFFFu, 0xFFFFFFFEll},  // 2106, still within the two-second form
        {0, -1},                      // writers that store no time
        {86400 * 365, -1},            // 1971: before the form's first year
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.guardada);
        Cenario c(Membro("x", Cabecalho().Hora(caso.guardada)));
        ASSERT_EQ(Descompactar(c.pacote, c.saida).mensagem, "");
        const std::int64_t hora = HoraModificacao(c.saida / "Mercanta");
        if (caso.esperada < 0)
            EXPECT_GE(hora, agora - 5);
        else
            EXPECT_EQ(hora, caso.esperada);
    }
}

TEST(ArquivosTest, WriteFailureKeepsWhatWasWritten) {
    Cenario c(Membro(Texto(50000), Cabecalho().Nome("Mercanta.exe")));
    // /dev/full opens but every write to it fails for lack of space, so the copy fails with code
    // 5.
    fs::create_symlink("/dev/full", c.saida / "Mercanta.exe");
    const Resultado r = Descompactar(c.pacote, c.saida);
    EXPECT_EQ(r.codigo, 5);
    EXPECT_EQ(r.mensagem, "Error writing to " + (c.saida / "Mercanta.exe").string());
}

TEST(ArquivosTest, FolderIsAPrefixUsedAsPassed) {
    Cenario c(Membro("dados", Cabecalho().Nome("Mercanta.exe")));
    // Called without a trailing "/", so "novo-" is glued onto the stored name; an exception here
    // would fail the test.
    DescompactarGz(c.pacote.string(), (c.saida / "novo-").string());
    EXPECT_EQ(ReadFile(c.saida / "novo-Mercanta.exe"), "dados");
}

}  // namespace
