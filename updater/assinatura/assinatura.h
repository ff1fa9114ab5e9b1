// Signed executables: the signature block the updater checks before it starts what it unpacked.
//
// A signed file is the program's own bytes followed by one block (layout in docs/assinatura.md):
//
//   conteúdo | editor (1..255 bytes) | tamanho do editor (2 bytes, little-endian)
//            | assinatura (64 bytes) | marca "RZ-ASSINATURA-01" (16 bytes)
//
// The signature is Ed25519ph (RFC 8032, pre-hashed with SHA-512, libsodium's crypto_sign_init /
// update / final) over every byte before the signature field: the content, the publisher's name
// and its length. The file is read in pieces, never held whole. A file is accepted only when the
// block is present and well formed, the name equals the configured publisher exactly and the
// signature verifies under one of the configured public keys (several, so a key can be rotated).
//
// Keys travel as text: standard base64 of libsodium's 32-byte public key and 64-byte secret key.
// A secret key file must be readable by its owner only; one that group or others may read is
// refused. Nothing here ever prints a secret key.
//
// Failure: `Verificar` never raises; it says what it found. The signing and key functions raise
// `platform::Error` with a clear message and leave the file as it was (a block is appended in
// one write and the file is cut back if that write fails).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace renzio::assinatura {

inline constexpr std::string_view kMarca = "RZ-ASSINATURA-01";
inline constexpr std::size_t kTamanhoAssinatura = 64;
inline constexpr std::size_t kMaximoEditor = 255;

using ChavePublica = std::array<unsigned char, 32>;

struct ParDeChaves {
    std::string publica;  // base64 text, as Renzio.conf takes it
    std::string secreta;  // base64 text; never shown
};

// A fresh key pair.
ParDeChaves GerarChaves();

// Writes PREFIXO.secreta (owner-only, never overwritten) and PREFIXO.publica. Raises
// platform::Error when either exists or cannot be written.
void GravarChaves(const std::filesystem::path& prefixo);

// Reads a secret key file; refuses one readable by group or others, or malformed.
std::string LerChaveSecreta(const std::filesystem::path& arquivo);

// Parses the comma-separated base64 public keys of the settings (blanks around each are
// ignored). Raises platform::Error on a key that is not 32 bytes of base64.
std::vector<ChavePublica> LerChavesPublicas(std::string_view texto);

// Appends the block to `arquivo`. Refuses an empty publisher, one longer than 255 bytes, a file
// that already carries a block, and a malformed key.
void Assinar(const std::filesystem::path& arquivo, std::string_view chave_secreta,
             std::string_view editor);

enum class Verificacao {
    Valida,
    SemBloco,            // no trailer at the end: an unsigned file
    BlocoMalFormado,     // trailer present, but the block does not fit the file
    EditorDiferente,     // the name is not the configured publisher
    AssinaturaInvalida,  // no configured key verifies it (tampered, or signed by another key)
    SemChaves,           // nothing is configured to verify against
    ErroLeitura,         // the file cannot be read
};

// Checks `arquivo` against the publisher `editor` and the keys. Never raises.
Verificacao Verificar(const std::filesystem::path& arquivo, std::string_view editor,
                      const std::vector<ChavePublica>& chaves);

// A short Portuguese description of a result, for the user.
std::string Descrever(Verificacao resultado);

}  // namespace renzio::assinatura
