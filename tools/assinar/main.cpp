// assinar — makes the publisher's keys and signs the executables the updater accepts.
//
//   assinar gerar-chaves PREFIXO          writes PREFIXO.secreta (owner-only) and PREFIXO.publica
//   assinar PREFIXO.secreta EDITOR ARQUIVO appends the signature block to ARQUIVO
//
// The public key file holds the text that Renzio.conf's ChavesPublicas takes. The secret key is
// never printed. Exit code 0 on success, 1 on any failure (with its message), 2 on bad usage.
#include <cstdio>
#include <exception>
#include <string>

#include "updater/assinatura/assinatura.h"

namespace {

constexpr const char* kUso =
    "uso: assinar gerar-chaves PREFIXO\n"
    "     assinar PREFIXO.secreta EDITOR ARQUIVO\n";

}  // namespace

int main(int argc, char** argv) {
    namespace as = renzio::assinatura;
    try {
        if (argc == 3 && std::string(argv[1]) == "gerar-chaves") {
            as::GravarChaves(argv[2]);
            std::printf("Chaves gravadas em %s.secreta e %s.publica\n", argv[2], argv[2]);
            return 0;
        }
        if (argc == 4) {
            as::Assinar(argv[3], as::LerChaveSecreta(argv[1]), argv[2]);
            std::printf("%s assinado por %s\n", argv[3], argv[2]);
            return 0;
        }
        std::fputs(kUso, stderr);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "assinar: %s\n", e.what());
        return 1;
    }
}
