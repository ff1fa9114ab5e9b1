// The stand-in for the maker's service and update host, over HTTP on (by default) loopback.
//
//   POST /consulta/putsql?header=no&token=T   body: one SQL statement → JSON rows or 200
//   POST /consulta/enviar/<shipment>?header=no&token=T → e-mails the TBFILES row of that token
//   POST /consulta/fupload?token=T            multipart file part "image" → uploads/<name>
//   GET  /zorv/atl/<name>                     the update host: atl/<name>
//
// Every /consulta/ request must carry the configured token (compared in constant time); a wrong
// or missing one is answered 403 and nothing runs. Upload names are single plain names; bodies
// over the configured limit are refused with 413. Failures answer an error status with a short
// text; the log (stderr) names each request by method, path and status, never by its query.
// Requests are served concurrently; the database object serialises its own work.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "server/banco.h"
#include "server/config.h"

namespace httplib {
class Server;
}

namespace servidor {

class Servidor {
  public:
    // `pasta` holds uploads/, saida/ and atl/ (created when missing).
    Servidor(std::filesystem::path pasta, Configuracao config, Banco& banco);
    ~Servidor();
    Servidor(const Servidor&) = delete;
    Servidor& operator=(const Servidor&) = delete;

    // Binds to host:porta (0 = a free port) and gives the port; raises platform::Error.
    int Vincular(const std::string& endereco, int porta);
    // Serves until `Parar`; call after `Vincular`, from the thread that should serve.
    void Servir();
    // Binds like `Vincular` and serves from a thread of its own until `Parar` (tests,
    // benchmarks); gives the port.
    int ServirEmSegundoPlano(const std::string& endereco, int porta);
    // Stops serving; waits for the background thread when there is one. Also on destruction.
    void Parar();

    // Whether a name may be stored or served: one plain component.
    static bool NomeSimples(const std::string& nome);

  private:
    void Rotas();

    std::filesystem::path pasta_;
    Configuracao config_;
    Banco& banco_;
    std::unique_ptr<httplib::Server> http_;
    int escuta_ = -1;  // the listening socket, once made
    std::thread servindo_;
};

}  // namespace servidor
