// E-mails of registered shipments: built as MIME text, then delivered to an SMTP relay or
// written into the outbox folder as an .eml file.
//
// The header fields come from a row a client inserted, so every value that goes into a header
// is checked first: a line break, a NUL or an address without "@" makes `MontarEmail` raise
// platform::Error and nothing is sent (a client must not be able to add headers or recipients).
// The body is the row's message and the missing-number lists; the uploaded archive is attached
// in base64, read from disk in pieces.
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

// The whole message, CR LF line ends. `de` is the From address of the service.
std::string MontarEmail(const Remessa& remessa, const std::string& de,
                        const std::filesystem::path& anexo);

// Hands the message to the relay at `url` (smtp://host:port); raises platform::Error.
void EnviarSmtp(const std::string& url, const std::string& de, const std::string& para,
                const std::string& mensagem);

}  // namespace servidor
