// The stand-in service's settings: "servidor.conf" in its folder, section [servidor].
//
// `token` (required: 32 lower-case hexadecimal characters) authenticates every /consulta/ call;
// the file holding it must be readable by its owner only. `smtp` (optional) is the URL of an
// SMTP relay, e.g. smtp://127.0.0.1:2525; without it e-mails are written to the outbox folder.
// `remetente` is the From address of those e-mails; `limite_upload_mb` caps an upload's body.
// Each key may be overridden by SERVIDOR_<KEY> in the environment. Bad settings raise
// platform::Error with a message that never shows the token.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace servidor {

struct Configuracao {
    std::string token;
    std::string smtp;
    std::string remetente = "pelorim@localhost";
    std::size_t limite_upload_bytes = 200u << 20;
};

Configuracao LerConfiguracao(const std::filesystem::path& pasta);

bool TokenValido(const std::string& token);

}  // namespace servidor
