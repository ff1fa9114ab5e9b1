// descompactar-gz PACOTE PASTA/
//
// Unpacks one update package into a folder exactly as the updater does, for support work and
// tests. The folder is a prefix used as given, so it ends with a separator. Prints nothing and
// exits 0 on success; on failure prints "EGZipError <code> <message>" on standard error and
// exits 1. Wrong arguments print the usage and exit 2.
#include <cstdio>
#include <exception>

#include "updater/gzip/untGz.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "uso: descompactar-gz PACOTE PASTA/\n");
        return 2;
    }
    try {
        DescompactarGz(argv[1], argv[2]);
    } catch (const EGZipError& e) {
        std::fprintf(stderr, "EGZipError %d %s\n", static_cast<int>(e.Code), e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "erro: %s\n", e.what());
        return 1;
    }
    return 0;
}
