/*
 * Runs the HTTP service on cpp-httplib. The constructor creates the working folders, sets the body
 * limit, the socket hook and the request log, and registers the routes. Vincular binds and widens
 * the listening backlog, and Servir then blocks in the library's accept loop until Parar;
 * ServirEmSegundoPlano does both from its own thread. Each /consulta/ route checks the token
 * first, then works through banco_ and the uploads/ and saida/ folders. The Banco passed in must
 * outlive the Servidor, because handlers keep using it until Parar returns.
 */
#include "server/servidor.h"

#include <httplib.h>
#include <sys/socket.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "platform/error.h"
#include "platform/guid.h"

namespace servidor {
namespace fs = std::filesystem;

namespace {

// Compares without leaving the position of the first difference in the timing.
bool IguaisTempoConstante(const std::string& a, const std::string& b) {
    // Starts at 1 when the lengths differ, then ORs in every byte difference across the request
    // token's own length. A missing b byte counts as 0, so the time depends on a's length only.
    // "abc" against a 32-character token yields 1, which means not equal.
    unsigned char diferenca = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        diferenca |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
    }
    return diferenca == 0;
}

// Every error and "OK" reply uses this plain-text form; only query results go out as JSON.
void Responder(httplib::Response& res, int status, const std::string& texto) {
    res.status = status;
    res.set_content(texto, "text/plain; charset=utf-8");
}

}  // namespace

Servidor::Servidor(fs::path pasta, Configuracao config, Banco& banco)
    : pasta_(std::move(pasta)),
      config_(std::move(config)),
      banco_(banco),
      http_(std::make_unique<httplib::Server>()) {
    // The folders are created at every start, and a failure throws before any route exists.
    for (const char* sub : {"uploads", "saida", "atl"})
        fs::create_directories(pasta_ / sub);
    // Room for the multipart framing around the file itself.
    http_->set_payload_max_length(config_.limite_upload_bytes + (64u << 10));
    // The library listens with a backlog of 5: a burst of clients (a shop network after a
    // power cut, the tests' 50 at once) would overflow it and see resets. Its socket hook tells
    // us the listening socket, whose backlog is raised once bound.
    http_->set_socket_options([this](socket_t sock) {
        httplib::default_socket_options(sock);
        // The library's default options are kept. The socket the hook last saw is what Vincular
        // later hands to listen().
        escuta_ = sock;
    });
    // One line per request, such as "POST /consulta/putsql 200".
    http_->set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
    });
    Rotas();
}

Servidor::~Servidor() {
    Parar();
}

// Accepts one path component only: "Loja 01.zip" passes, while "", ".", "..", "a/b", "a\\b" and
// "c:x" fail. The same test guards stored uploads, served updates and outbox names.
bool Servidor::NomeSimples(const std::string& nome) {
    if (nome.empty() || nome == "." || nome == "..")
        return false;
    for (char c : nome) {
        if (c == '/' || c == '\\' || c == '\0' || c == ':' || c == '\r' || c == '\n')
            return false;
    }
    return true;
}

int Servidor::Vincular(const std::string& endereco, int porta) {
    // Port 0 asks the library for a free port and returns it. A fixed port returns itself on
    // success and -1 on failure, and either failure case is thrown.
    const int vinculada = porta == 0 ? http_->bind_to_any_port(endereco)
                                     : (http_->bind_to_port(endereco, porta) ? porta : -1);
    if (vinculada <= 0) {
        throw platform::Error("Cannot listen on " + endereco + ":" + std::to_string(porta));
    }
    // When the hook never ran, escuta_ stays -1 and the backlog is left as the library set it.
    if (escuta_ >= 0)
        ::listen(escuta_, SOMAXCONN);
    return vinculada;
}

void Servidor::Servir() {
    http_->listen_after_bind();
}

int Servidor::ServirEmSegundoPlano(const std::string& endereco, int porta) {
    const int vinculada = Vincular(endereco, porta);
    // The thread keeps using this object; Parar, which the destructor also calls, joins it before
    // any member goes away.
    servindo_ = std::thread([this] { Servir(); });
    return vinculada;
}

void Servidor::Parar() {
    // stop() makes listen_after_bind return. The join is skipped when Parar runs on the serving
    // thread itself, because a thread cannot join itself.
    if (http_)
        http_->stop();
    if (servindo_.joinable() && servindo_.get_id() != std::this_thread::get_id())
        servindo_.join();
}

void Servidor::Rotas() {
    auto autorizado = [this](const httplib::Request& req, httplib::Response& res) {
        // A missing parameter compares as "", which never matches the 32-character token.
        const std::string token = req.has_param("token") ? req.get_param_value("token") : "";
        if (IguaisTempoConstante(token, config_.token))
            return true;
        // Closing the connection makes a refused client open a new connection to try again.
        res.set_header("Connection", "close");
        Responder(res, 403, "Forbidden");
        return false;
    };

    http_->Post("/consulta/putsql",
                [this, autorizado](const httplib::Request& req, httplib::Response& res) {
                    if (!autorizado(req, res))
                        return;
                    try {
                        const std::string resposta = banco_.ExecutarComoCliente(req.body);
                        // An empty result, as an INSERT gives, is answered with "OK"; rows come
                        // back as JSON text.
                        if (resposta.empty()) {
                            Responder(res, 200, "OK");
                        } else {
                            res.status = 200;
                            res.set_content(resposta, "application/json; charset=utf-8");
                        }
                    } catch (const std::exception& e) {
                        // Any database refusal, grant or syntax, becomes a 400 whose body starts
                        // with "error ".
                        Responder(res, 400, std::string("error ") + e.what());
                    }
                });

    http_->Post(R"(/consulta/enviar/([^/]*))",
                [this, autorizado](const httplib::Request& req, httplib::Response& res) {
                    if (!autorizado(req, res))
                        return;
                    // The pattern allows an empty token; the database lookup then decides whether
                    // it is found.
                    const std::string token = req.matches[1];
                    try {
                        const auto remessa = banco_.BuscarRemessa(token);
                        if (!remessa)
                            return Responder(res, 404, "Shipment not found");
                        const fs::path anexo = pasta_ / "uploads" / remessa->nome;
                        // The name comes from a row a client inserted, so it must pass NomeSimples
                        // before it can point into uploads/.
                        if (!NomeSimples(remessa->nome) || !fs::is_regular_file(anexo)) {
                            return Responder(res, 409, "The shipment's file was not uploaded");
                        }
                        // A token that is not a plain name writes "remessa.eml" instead, so such
                        // requests share one outbox file.
                        const std::string nome = NomeSimples(token) ? token : "remessa";
                        const fs::path eml = pasta_ / "saida" / (nome + ".eml");
                        GravarEmail(*remessa, config_.remetente, anexo, eml);
                        // Without a relay the .eml stays in saida/ as the delivery. With a relay
                        // it is deleted whether sending succeeds or fails.
                        if (!config_.smtp.empty()) {
                            // With a relay the outbox only holds the message while it is handed
                            // over.
                            try {
                                EnviarSmtp(config_.smtp, config_.remetente, remessa->destino, eml);
                            } catch (...) {
                                fs::remove(eml);
                                throw;
                            }
                            fs::remove(eml);
                        }
                        // The row is marked only after the message was written and, with a relay,
                        // accepted. Any throw before this leaves it unmarked and is answered 500.
                        banco_.MarcarEncaminhada(token);
                        Responder(res, 200, "OK");
                    } catch (const std::exception& e) {
                        Responder(res, 500, std::string("error ") + e.what());
                    }
                });

    // The content-reader form streams the multipart body part by part, so an upload is never held
    // whole in memory.
    http_->Post("/consulta/fupload", [this, autorizado](const httplib::Request& req,
                                                        httplib::Response& res,
                                                        const httplib::ContentReader& leitor) {
        if (!autorizado(req, res))
            return;
        if (!req.is_multipart_form_data())
            return Responder(res, 400, "A multipart form is expected");
        std::string nome;
        std::string recusa;
        fs::path temporario;
        std::ofstream saida;
        bool nesta_parte = false;
        std::size_t total = 0;
        const bool lido = leitor(
            [&](const httplib::MultipartFormData& parte) {
                nesta_parte = false;
                // Only the first part named "image" is stored; other parts and any later "image"
                // part are skipped by returning true.
                if (parte.name != "image" || !nome.empty())
                    return true;
                if (!NomeSimples(parte.filename)) {
                    recusa = "The file name is not allowed";
                    return false;
                }
                nome = parte.filename;
                // The temporary name starts with '.' and sits in uploads/ itself, so the final
                // rename stays within one folder and cannot clash with a plain upload name.
                temporario = pasta_ / "uploads" /
                             ("." + platform::NewGuidText().value_or("upload") + ".part");
                saida.open(temporario, std::ios::binary | std::ios::trunc);
                nesta_parte = true;
                return static_cast<bool>(saida);
            },
            [&](const char* dados, std::size_t tamanho) {
                if (!nesta_parte)
                    return true;
                // Only bytes of the stored part count. Once they pass the limit, returning false
                // stops reading and marks the upload refused.
                total += tamanho;
                if (total > config_.limite_upload_bytes) {
                    recusa = "The file is larger than the limit";
                    return false;
                }
                saida.write(dados, static_cast<std::streamsize>(tamanho));
                return static_cast<bool>(saida);
            });
        // A stream that was never opened counts as not written. That covers a form with no "image"
        // part at all.
        const bool gravado = saida.is_open() && static_cast<bool>(saida.flush());
        saida.close();
        std::error_code ec;
        if (!lido || !gravado || nome.empty()) {
            if (!temporario.empty())
                fs::remove(temporario, ec);
            res.set_header("Connection", "close");
            if (!recusa.empty()) {
                // The status depends on the refusal text: a message containing "limit" gives 413,
                // any other gives 400.
                return Responder(res, recusa.find("limit") != std::string::npos ? 413 : 400,
                                 recusa);
            }
            // A complete read with no "image" part is the client's error (400). A read or write
            // that broke off is the service's error (500).
            return Responder(res, nome.empty() && lido ? 400 : 500,
                             nome.empty() && lido ? "No file part \"image\"" : "The upload failed");
        }
        // On POSIX the rename replaces an earlier upload with the same name.
        fs::rename(temporario, pasta_ / "uploads" / nome, ec);
        if (ec) {
            fs::remove(temporario, ec);
            return Responder(res, 500, "The upload could not be stored");
        }
        Responder(res, 200, "OK");
    });

    // This route carries no token check, and NomeSimples alone keeps the request inside atl/.
    http_->Get(R"(/zorv/atl/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string nome = req.matches[1];
        const fs::path arquivo = pasta_ / "atl" / nome;
        std::error_code ec;
        if (!NomeSimples(nome) || !fs::is_regular_file(arquivo, ec)) {
            return Responder(res, 404, "Not found");
        }
        // The size is read first because the provider must announce the reply's length before any
        // byte is sent.
        const auto tamanho = fs::file_size(arquivo, ec);
        // A shared_ptr keeps the stream open in every copy of the provider after this handler
        // returns.
        auto entrada = std::make_shared<std::ifstream>(arquivo, std::ios::binary);
        if (ec || !*entrada)
            return Responder(res, 404, "Not found");
        res.set_content_provider(
            static_cast<std::size_t>(tamanho), "application/octet-stream",
            [entrada](std::size_t deslocamento, std::size_t quanto, httplib::DataSink& sink) {
                // Each call seeks to the offset asked for and sends at most 64 KiB, so a
                // 300000-byte file takes at least five calls.
                std::array<char, 64 * 1024> bloco{};
                entrada->seekg(static_cast<std::streamoff>(deslocamento));
                entrada->read(bloco.data(),
                              static_cast<std::streamsize>(std::min(quanto, bloco.size())));
                const auto lidos = static_cast<std::size_t>(entrada->gcount());
                // Reading nothing means the file ended early or failed; false ends the reply.
                if (lidos == 0)
                    return false;
                return sink.write(bloco.data(), lidos);
            });
    });
}

}  // namespace servidor
