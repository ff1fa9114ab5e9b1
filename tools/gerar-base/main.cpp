// gerar-base: makes a sample sales database (and optionally the auxiliary one).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/error.h"
#include "tools/gerar-base/GerarBase.h"

// Exit status 2 means the arguments were refused, and the message already holds the usage; 1 means
// generation failed; 0 means success.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    gerarbase::Opcoes opcoes;
    try {
        opcoes = gerarbase::LerArgumentos(args);
    } catch (const platform::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    try {
        gerarbase::Resumo r = gerarbase::GerarBase(opcoes);
        std::printf(
            "%s: %d documentos do mês (%d cancelados), %d fora do período, %d com TIPO "
            "nulo, %d sem documento\n",
            opcoes.saida.c_str(), r.vendas, r.canceladas, r.fora_do_periodo, r.tipo_nulo,
            r.sem_documento);
        for (const std::string& t : r.terminais)
            std::printf("terminal %s\n", t.c_str());
        if (opcoes.auxiliar)
            std::printf("%s: TBVERSOES com os seis pacotes\n", opcoes.auxiliar->c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gerar-base: %s\n", e.what());
        return 1;
    }
    return 0;
}
