// bench-leitura: how fast documents come out of the sales database into files.
//
// Two loops over the same database, each timed on its own:
//   export   — what the monthly export does: the terminal query, then per terminal the sales
//              query and the cancellations query with their 53 declared columns, each document
//              written to its own file named after XML_PATH or "c" + CHAVE_CANCEL + ".xml";
//   base     — the smallest loop that fetches each document and writes it to a file.
// The ECF update of the export runs first (not timed in the loops). With --tcp the same file is
// read through a private Firebird server on a loopback port instead of the embedded engine.
//
// uso: bench-leitura --banco ARQ.fdb --mes MM/AAAA --saida PASTA [--tcp] [--repeticoes N]
// The output folder must not exist; it is removed at the end.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "exporter/database/untDados.h"
#include "platform/firebird/firebird.h"
#include "platform/firebird/testing.h"
#include "platform/program_settings.h"

namespace fb = platform::firebird;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string NomeArquivo(const std::string& caminho) {
    auto p = caminho.find_last_of("\\/:");
    return p == std::string::npos ? caminho : caminho.substr(p + 1);
}

int DiasDoMes(int mes, int ano) {
    static const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool bissexto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
    return mes == 2 && bissexto ? 29 : dias[mes - 1];
}

struct Resultado {
    long arquivos = 0;
    long long bytes = 0;
    double segundos = 0;
};

Resultado Exportar(pelorim::TdmDados& dm, fb::Date di, fb::Date df, const fs::path& saida) {
    Resultado r;
    auto inicio = Clock::now();
    dm.qrMFE.Close();
    dm.qrMFE.SetDate("di", di);
    dm.qrMFE.SetDate("df", df);
    for (dm.qrMFE.Open(); !dm.qrMFE.Eof(); dm.qrMFE.Next()) {
        const std::string terminal = dm.qrMFE.AsString("MFE");
        fs::create_directories(saida / terminal);
        for (fb::Query* q : {&dm.qrVendas, &dm.qrCanceladas}) {
            q->SetDate("di", di);
            q->SetDate("df", df);
            q->SetString("MFE", terminal);
            bool vendas = q == &dm.qrVendas;
            for (q->Open(); !q->Eof(); q->Next()) {
                std::string nome = vendas ? NomeArquivo(q->AsString("XML_PATH"))
                                          : "c" + q->AsString("CHAVE_CANCEL") + ".xml";
                r.bytes += static_cast<long long>(
                    q->SaveBlobToFile(vendas ? "XML" : "XML_CANCEL", saida / terminal / nome));
                ++r.arquivos;
            }
            q->Close();
        }
    }
    dm.qrMFE.Close();
    r.segundos = std::chrono::duration<double>(Clock::now() - inicio).count();
    return r;
}

Resultado Base(pelorim::TdmDados& dm, fb::Date di, fb::Date df, const fs::path& saida) {
    Resultado r;
    auto inicio = Clock::now();
    fs::create_directories(saida);
    fb::Query q(dm.BDTrans);
    q.SetSql(
        "select XML_PATH, XML from TBVENDAS where DATA between :di and :df and XML is not null");
    q.SetDate("di", di);
    q.SetDate("df", df);
    for (q.Open(); !q.Eof(); q.Next()) {
        r.bytes += static_cast<long long>(
            q.SaveBlobToFile("XML", saida / NomeArquivo(q.AsString("XML_PATH"))));
        ++r.arquivos;
    }
    r.segundos = std::chrono::duration<double>(Clock::now() - inicio).count();
    return r;
}

void Mostrar(const char* nome, int vez, const Resultado& r) {
    std::printf("%-8s #%d: %ld arquivos, %.1f MB em %.2f s = %.0f documentos/s\n", nome, vez,
                r.arquivos, static_cast<double>(r.bytes) / 1e6, r.segundos,
                static_cast<double>(r.arquivos) / r.segundos);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    fs::path banco, saida;
    int mes = 0, ano = 0, repeticoes = 2;
    bool tcp = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto valor = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s sem valor\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--banco")
            banco = fs::absolute(valor());
        else if (a == "--saida")
            saida = fs::absolute(valor());
        else if (a == "--mes") {
            std::string m = valor();
            mes = std::atoi(m.substr(0, 2).c_str());
            ano = std::atoi(m.size() > 3 ? m.substr(3).c_str() : "0");
        } else if (a == "--tcp")
            tcp = true;
        else if (a == "--repeticoes")
            repeticoes = std::atoi(valor().c_str());
        else {
            std::fprintf(stderr,
                         "uso: bench-leitura --banco ARQ.fdb --mes MM/AAAA --saida PASTA [--tcp] "
                         "[--repeticoes N]\n");
            return 2;
        }
    }
    if (banco.empty() || saida.empty() || mes < 1 || mes > 12 || ano < 2000 || fs::exists(saida)) {
        std::fprintf(stderr, "bench-leitura: --banco, --mes e uma --saida nova são necessários\n");
        return 2;
    }
    try {
        fs::create_directories(saida / "config");
        std::unique_ptr<fb::testing::PrivateServer> servidor;
        std::string conexao = banco.string();
        if (tcp) {
            servidor = std::make_unique<fb::testing::PrivateServer>();
            fb::ConnectParams p = servidor->Params("localhost", banco);
            conexao = p.database;
            ::setenv("PELORIM_PASSWORD", p.password.c_str(), 1);
        }
        {
            std::FILE* f = std::fopen((saida / "config" / "sConfig.dat").c_str(), "wb");
            std::fprintf(f, "%s;001\r\n", conexao.c_str());
            std::fclose(f);
        }
        platform::ProgramSettings settings("Pelorim", saida / "config");
        pelorim::TdmDados dm(settings, saida / "config" / "sConfig.dat");
        std::printf("banco: %s (%s)\n", conexao.c_str(), tcp ? "TCP loopback" : "embutido");

        fb::Date di{ano, mes, 1}, df{ano, mes, DiasDoMes(mes, ano)};
        auto inicio = Clock::now();
        for (auto sql : {pelorim::kSqlComandoCfe, pelorim::kSqlComandoNfce}) {
            dm.qrComando.SetSql(std::string(sql));
            dm.qrComando.SetDate("DI", di);
            dm.qrComando.ExecSQL();
        }
        dm.BDTrans.CommitRetaining();
        std::printf("atualização de ECF: %.2f s\n",
                    std::chrono::duration<double>(Clock::now() - inicio).count());

        for (int vez = 1; vez <= repeticoes; ++vez) {
            Mostrar("export", vez, Exportar(dm, di, df, saida / ("export" + std::to_string(vez))));
            Mostrar("base", vez, Base(dm, di, df, saida / ("base" + std::to_string(vez))));
            fs::remove_all(saida / ("export" + std::to_string(vez)));
            fs::remove_all(saida / ("base" + std::to_string(vez)));
        }
        fs::remove_all(saida);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-leitura: %s\n", e.what());
        std::error_code ec;
        fs::remove_all(saida, ec);
        return 1;
    }
    return 0;
}
