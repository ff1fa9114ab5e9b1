// servidor --pasta DIR [--porta N] [--endereco 127.0.0.1]
//
// Serves until SIGTERM or SIGINT. Prints one line "servidor: http://HOST:PORT" on stdout once it
// listens (with --porta 0 the port is a free one), so scripts can find it.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "server/banco_firebird.h"
#include "server/servidor.h"

namespace {

int Uso() {
    std::fprintf(stderr, "usage: servidor --pasta DIR [--porta N] [--endereco 127.0.0.1]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string pasta;
    std::string endereco = "127.0.0.1";
    int porta = 8080;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return Uso();
        if (arg == "--pasta") {
            pasta = argv[++i];
        } else if (arg == "--porta") {
            try {
                porta = std::stoi(argv[++i]);
            } catch (const std::exception&) {
                return Uso();
            }
            if (porta < 0 || porta > 65535)
                return Uso();
        } else if (arg == "--endereco") {
            endereco = argv[++i];
        } else {
            return Uso();
        }
    }
    if (pasta.empty())
        return Uso();

    // Termination signals are taken by one waiting thread (every thread, the database
    // library's included, inherits this mask), so stopping is an ordinary call, not work
    // inside a signal handler.
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGTERM);
    sigaddset(&sinais, SIGINT);
    pthread_sigmask(SIG_BLOCK, &sinais, nullptr);

    try {
        const servidor::Configuracao config = servidor::LerConfiguracao(pasta);
        servidor::BancoFirebird banco(std::filesystem::path(pasta) / "dados.fdb");
        servidor::Servidor http(pasta, config, banco);
        const int vinculada = http.Vincular(endereco, porta);
        std::printf("servidor: http://%s:%d\n", endereco.c_str(), vinculada);
        std::fflush(stdout);
        std::thread vigia([&] {
            int sinal = 0;
            sigwait(&sinais, &sinal);
            http.Parar();
        });
        http.Servir();
        pthread_kill(vigia.native_handle(), SIGTERM);
        vigia.join();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "servidor: %s\n", e.what());
        return 1;
    }
    return 0;
}
