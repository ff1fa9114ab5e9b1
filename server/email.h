// E-mails of registered shipments: built as MIME text, then delivered to an SMTP relay or
// written into the outbox folder as an .eml file.
//
// The header fields come from a row a client inserted, so every value that goes into a header
// is checked first: a line break, a NUL or a destination that is not an address makes
// `GravarEmail` raise platform::Error and nothing is sent (a client must not be able to add
// headers or recipients). The shop's sender becomes the Reply-To only when it is an address.
// The body is the row's message and the missing-number lists; the uploaded archive is attached
// in base64. Messages are written to and sent from files in pieces, so an archive of any size
// takes a fixed amount of memory.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace servidor {

struct Remessa {
    std::string nome;       // uploaded file name
    std::string remetente;  // the shop's sender address (Reply-To)
    std::string destino;    // the accountant's address
    std::string mensagem;
    std::string competencia;  // "JANEIRO de 2016"
    long long qnt_nfce = 0;
    long long qnt_cfe = 0;
    std::string ausentes_cfe;
    std::string ausentes_nfce;
    std::string token;
};

std::string Base64(std::string_view bytes);

// Writes the whole message, CR LF line ends, as `destino` (created or replaced at once: a
// reader sees no half message). `de` is the From address of the service.
void GravarEmail(const Remessa& remessa, const std::string& de, const std::filesystem::path& anexo,
                 const std::filesystem::path& destino);

// Hands the message file to the relay at `url` (smtp://host:port); raises platform::Error.
void EnviarSmtp(const std::string& url, const std::string& de, const std::string& para,
                const std::filesystem::path& mensagem);

}  // namespace servidor
