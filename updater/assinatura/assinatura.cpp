/*
 * Signs a file by appending a trailer and checks such trailers, using libsodium's pre-hashed
 * Ed25519 signing so large files are streamed in 64 KiB pieces. Read backwards from the end, the
 * trailer is the publisher name, its two-byte little-endian length, the signature and kMarca. The
 * signature covers the original content followed by the name and its length, so Assinar and
 * Verificar must hash those bytes in the same order. Keys travel as standard base64 text:
 * GerarChaves makes a pair, GravarChaves writes it to two new files, and LerChaveSecreta and
 * LerChavesPublicas load keys for signing and checking.
 */
#include "updater/assinatura/assinatura.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace renzio::assinatura {
namespace {

namespace fs = std::filesystem;

// The name length is stored in two bytes, so a name can never be described as longer than 65535
// bytes.
constexpr std::size_t kTamanhoComprimento = 2;
constexpr std::size_t kPedaco = 65536;

void IniciarSodium() {
    if (sodium_init() < 0)
        throw platform::Error("Não foi possível iniciar a biblioteca de assinaturas.");
}

std::string ParaBase64(const unsigned char* dados, std::size_t tamanho) {
    // The encoded length counts a terminating NUL; the resize below drops it, so 32 bytes give a
    // 45-byte buffer and 44 characters.
    std::string texto(sodium_base64_encoded_len(tamanho, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(texto.data(), texto.size(), dados, tamanho, sodium_base64_VARIANT_ORIGINAL);
    texto.resize(std::strlen(texto.c_str()));
    return texto;
}

// Decodes exactly `tamanho` bytes of base64; false on anything else.
bool DeBase64(std::string_view texto, unsigned char* saida, std::size_t tamanho) {
    std::size_t lidos = 0;
    const char* fim = nullptr;
    if (sodium_base642bin(saida, tamanho, texto.data(), texto.size(), nullptr, &lidos, &fim,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    // Every input character must be consumed and exactly `tamanho` bytes produced; since no
    // characters are ignored, callers trim surrounding whitespace first.
    return lidos == tamanho && fim == texto.data() + texto.size();
}

std::string_view Aparar(std::string_view texto) {
    const auto branco = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!texto.empty() && branco(texto.front()))
        texto.remove_prefix(1);
    while (!texto.empty() && branco(texto.back()))
        texto.remove_suffix(1);
    return texto;
}

// Reads `tamanho` bytes at `posicao`; false when the file is shorter or unreadable.
bool LerEm(std::ifstream& in, std::uint64_t posicao, char* saida, std::size_t tamanho) {
    // Clearing the stream state first lets a seek work after an earlier read hit end of file.
    in.clear();
    in.seekg(static_cast<std::streamoff>(posicao));
    in.read(saida, static_cast<std::streamsize>(tamanho));
    return static_cast<std::size_t>(in.gcount()) == tamanho;
}

// Feeds the first `quantos` bytes of the file into the pre-hash state.
bool Resumir(std::ifstream& in, std::uint64_t quantos, crypto_sign_state& estado) {
    in.clear();
    in.seekg(0);
    std::vector<char> buffer(kPedaco);
    while (quantos > 0) {
        // For 100000 bytes this asks for 65536 bytes and then 34464.
        const std::size_t pedir = quantos < kPedaco ? static_cast<std::size_t>(quantos) : kPedaco;
        in.read(buffer.data(), static_cast<std::streamsize>(pedir));
        if (static_cast<std::size_t>(in.gcount()) != pedir)
            return false;
        crypto_sign_update(&estado, reinterpret_cast<const unsigned char*>(buffer.data()), pedir);
        quantos -= pedir;
    }
    return true;
}

// Little-endian: a 300-byte name (0x12C) gives {0x2C, 0x01}.
std::array<unsigned char, 2> Comprimento(std::size_t tamanho) {
    return {static_cast<unsigned char>(tamanho & 0xFF),
            static_cast<unsigned char>((tamanho >> 8) & 0xFF)};
}

// A file counts as signed only when it ends with exactly the marker bytes.
bool TemMarca(std::ifstream& in, std::uint64_t tamanho) {
    if (tamanho < kMarca.size())
        return false;
    std::string fim(kMarca.size(), '\0');
    return LerEm(in, tamanho - kMarca.size(), fim.data(), fim.size()) && fim == kMarca;
}

void GravarArquivo(const fs::path& arquivo, const std::string& texto, mode_t modo) {
    // O_EXCL makes creation fail if the file already exists, so nothing is overwritten.
    const int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modo);
    if (fd < 0)
        throw platform::Error("Não foi possível criar " + arquivo.string() + ": " +
                              std::strerror(errno));
    // The mode given to open is narrowed by the umask; a secret key must end owner-only anyway.
    bool ok = ::fchmod(fd, modo) == 0;
    std::size_t feito = 0;
    while (ok && feito < texto.size()) {
        const ssize_t n = ::write(fd, texto.data() + feito, texto.size() - feito);
        // An interrupted write is retried; a zero-byte write counts as failure so the loop cannot
        // spin.
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            feito += static_cast<std::size_t>(n);
    }
    // Close is checked because a write error can first be reported there; on any failure the file
    // is removed so no partial key is left.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        std::error_code ec;
        fs::remove(arquivo, ec);
        throw platform::Error("Não foi possível gravar " + arquivo.string());
    }
}

}  // namespace

ParDeChaves GerarChaves() {
    IniciarSodium();
    unsigned char publica[crypto_sign_PUBLICKEYBYTES];
    unsigned char secreta[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(publica, secreta);
    ParDeChaves par{ParaBase64(publica, sizeof publica), ParaBase64(secreta, sizeof secreta)};
    // Only the raw secret bytes are wiped here; the base64 copy in the returned pair still holds
    // the secret.
    sodium_memzero(secreta, sizeof secreta);
    return par;
}

void GravarChaves(const fs::path& prefixo) {
    fs::path secreta = prefixo;
    secreta += ".secreta";
    fs::path publica = prefixo;
    publica += ".publica";
    // This check refuses before any key is generated; the O_EXCL create still refuses a file that
    // appears in between.
    if (fs::exists(secreta) || fs::exists(publica))
        throw platform::Error("Já existe " + secreta.string() + " ou " + publica.string() +
                              ": nenhuma chave foi sobrescrita.");
    ParDeChaves par = GerarChaves();
    GravarArquivo(secreta, par.secreta + "\n", 0600);
    sodium_memzero(par.secreta.data(), par.secreta.size());
    try {
        GravarArquivo(publica, par.publica + "\n", 0644);
    } catch (...) {
        std::error_code ec;
        fs::remove(secreta, ec);
        throw;
    }
}

std::string LerChaveSecreta(const fs::path& arquivo) {
    struct stat info {};
    if (::stat(arquivo.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        throw platform::Error("Não foi possível ler a chave secreta " + arquivo.string() + ".");
    // Any group or other permission bit refuses the key; mode 0640 gives 0040 and fails.
    if ((info.st_mode & 077) != 0)
        throw platform::Error("A chave secreta " + arquivo.string() +
                              " pode ser lida por outros usuários: deixe-a só para o dono "
                              "(chmod 600) ou gere outra.");
    std::ifstream in(arquivo, std::ios::binary);
    std::string texto((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string chave(Aparar(texto));
    sodium_memzero(texto.data(), texto.size());
    unsigned char bruta[crypto_sign_SECRETKEYBYTES];
    // The key is decoded only to prove it is well formed; the raw bytes are wiped at once and the
    // base64 text is what is returned.
    const bool ok = DeBase64(chave, bruta, sizeof bruta);
    sodium_memzero(bruta, sizeof bruta);
    if (!ok)
        throw platform::Error("O arquivo " + arquivo.string() + " não contém uma chave secreta.");
    return chave;
}

// Items are comma-separated and trimmed; empty items are skipped, so "A, ,B," gives two keys and
// empty text gives none, while one malformed item fails the whole list.
std::vector<ChavePublica> LerChavesPublicas(std::string_view texto) {
    IniciarSodium();
    std::vector<ChavePublica> chaves;
    while (true) {
        const std::size_t virgula = texto.find(',');
        const std::string_view item = Aparar(texto.substr(0, virgula));
        if (!item.empty()) {
            ChavePublica chave{};
            if (!DeBase64(item, chave.data(), chave.size()))
                throw platform::Error("ChavesPublicas: \"" + std::string(item) +
                                      "\" não é uma chave pública.");
            chaves.push_back(chave);
        }
        if (virgula == std::string_view::npos)
            break;
        texto.remove_prefix(virgula + 1);
    }
    return chaves;
}

void Assinar(const fs::path& arquivo, std::string_view chave_secreta, std::string_view editor) {
    IniciarSodium();
    // The name must be non-empty because Verificar treats a zero length as a damaged block.
    if (editor.empty() || editor.size() > kMaximoEditor)
        throw platform::Error("O nome do editor deve ter de 1 a 255 bytes.");
    unsigned char secreta[crypto_sign_SECRETKEYBYTES];
    if (!DeBase64(Aparar(chave_secreta), secreta, sizeof secreta))
        throw platform::Error("A chave secreta é inválida.");

    std::ifstream in(arquivo, std::ios::binary);
    std::error_code ec;
    const std::uint64_t tamanho = fs::file_size(arquivo, ec);
    if (!in || ec || !fs::is_regular_file(arquivo)) {
        sodium_memzero(secreta, sizeof secreta);
        throw platform::Error("Não foi possível ler " + arquivo.string() + ".");
    }
    // Only the trailing marker is checked, which prevents a second trailer from being appended.
    if (TemMarca(in, tamanho)) {
        sodium_memzero(secreta, sizeof secreta);
        throw platform::Error(arquivo.string() + " já está assinado.");
    }
    const auto comprimento = Comprimento(editor.size());
    crypto_sign_state estado;
    crypto_sign_init(&estado);
    // Exactly the size measured above is hashed, so bytes added to the file later are not signed.
    const bool lido = Resumir(in, tamanho, estado);
    in.close();
    if (!lido) {
        sodium_memzero(secreta, sizeof secreta);
        throw platform::Error("Não foi possível ler " + arquivo.string() + ".");
    }
    crypto_sign_update(&estado, reinterpret_cast<const unsigned char*>(editor.data()),
                       editor.size());
    // Name, then length, matches their order in the trailer, which is what Verificar hashes back
    // from the file.
    crypto_sign_update(&estado, comprimento.data(), comprimento.size());
    unsigned char assinatura[crypto_sign_BYTES];
    crypto_sign_final_create(&estado, assinatura, nullptr, secreta);
    sodium_memzero(secreta, sizeof secreta);

    std::string bloco(editor);
    bloco.append(reinterpret_cast<const char*>(comprimento.data()), comprimento.size());
    bloco.append(reinterpret_cast<const char*>(assinatura), sizeof assinatura);
    bloco.append(kMarca);
    {
        std::ofstream out(arquivo, std::ios::binary | std::ios::app);
        out.write(bloco.data(), static_cast<std::streamsize>(bloco.size()));
        out.close();
        if (out)
            return;
    }
    // A failed append is undone by cutting the file back to its original size; errors from the
    // truncation itself are ignored.
    fs::resize_file(arquivo, tamanho, ec);
    throw platform::Error("Não foi possível gravar a assinatura em " + arquivo.string() + ".");
}

Verificacao Verificar(const fs::path& arquivo, std::string_view editor,
                      const std::vector<ChavePublica>& chaves) {
    // Failures are reported as Verificacao values rather than thrown.
    if (sodium_init() < 0)
        return Verificacao::ErroLeitura;
    std::error_code ec;
    if (!fs::is_regular_file(arquivo, ec))
        return Verificacao::ErroLeitura;
    const std::uint64_t tamanho = fs::file_size(arquivo, ec);
    std::ifstream in(arquivo, std::ios::binary);
    if (ec || !in)
        return Verificacao::ErroLeitura;
    if (!TemMarca(in, tamanho))
        return Verificacao::SemBloco;

    // Fixed trailer bytes: marker, signature and length; the name needs at least one more byte.
    const std::uint64_t fixo = kMarca.size() + kTamanhoAssinatura + kTamanhoComprimento;
    if (tamanho < fixo + 1)
        return Verificacao::BlocoMalFormado;
    unsigned char comprimento[kTamanhoComprimento];
    if (!LerEm(in, tamanho - fixo, reinterpret_cast<char*>(comprimento), sizeof comprimento))
        return Verificacao::ErroLeitura;
    const std::size_t tamanho_editor =
        static_cast<std::size_t>(comprimento[0]) | (static_cast<std::size_t>(comprimento[1]) << 8);
    // The stored length must be within bounds and fit in the file in front of the fixed part.
    if (tamanho_editor == 0 || tamanho_editor > kMaximoEditor || tamanho < fixo + tamanho_editor)
        return Verificacao::BlocoMalFormado;
    std::string nome(tamanho_editor, '\0');
    if (!LerEm(in, tamanho - fixo - tamanho_editor, nome.data(), nome.size()))
        return Verificacao::ErroLeitura;
    // The name is compared before keys are considered, so a different publisher is reported even
    // when no keys are configured.
    if (nome != editor)
        return Verificacao::EditorDiferente;
    if (chaves.empty())
        return Verificacao::SemChaves;
    unsigned char assinatura[kTamanhoAssinatura];
    if (!LerEm(in, tamanho - kMarca.size() - kTamanhoAssinatura,
               reinterpret_cast<char*>(assinatura), sizeof assinatura))
        return Verificacao::ErroLeitura;

    // Everything before the signature field: content, name and its length.
    crypto_sign_state estado;
    crypto_sign_init(&estado);
    // Content, name and length, which are everything before the signature field, are hashed
    // exactly as Assinar fed them.
    if (!Resumir(in, tamanho - kMarca.size() - kTamanhoAssinatura, estado))
        return Verificacao::ErroLeitura;
    for (const ChavePublica& chave : chaves) {
        // Each key gets a copy because final verification consumes the hash state.
        crypto_sign_state copia = estado;
        if (crypto_sign_final_verify(&copia, assinatura, chave.data()) == 0)
            return Verificacao::Valida;
    }
    return Verificacao::AssinaturaInvalida;
}

std::string Descrever(Verificacao resultado) {
    switch (resultado) {
        case Verificacao::Valida:
            return "assinatura válida";
        case Verificacao::SemBloco:
            return "o executável não está assinado";
        case Verificacao::BlocoMalFormado:
            return "a assinatura do executável está danificada";
        case Verificacao::EditorDiferente:
            return "o executável não foi assinado pelo editor configurado";
        case Verificacao::AssinaturaInvalida:
            return "a assinatura do executável não confere com nenhuma chave configurada";
        case Verificacao::SemChaves:
            return "nenhuma chave pública está configurada";
        case Verificacao::ErroLeitura:
            return "o executável não pôde ser lido";
    }
    // Reached only for a value outside the listed enumerators.
    return "resultado desconhecido";
}

}  // namespace renzio::assinatura
