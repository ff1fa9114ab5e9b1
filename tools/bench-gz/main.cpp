// bench-gz — how fast and how lean the package unpacking is, next to pigz and gzip.
//
//   bench-gz [--pasta DIR] [--repeticoes N] [--descompactar PATH] [--medir PATH] MB...
//
// For each size, writes a package of about MB megabytes (10^6 bytes) of compressible text into
// DIR (a gzip file at level 6 with a stored name, made with zlib), then, R times in turn, unpacks
// it with `descompactar-gz PACOTE DIR/` (the updater's own routine), `pigz -dc` and `gzip -dc`
// (both into a file). Each runs as a child process started by the small launcher `medir`: its
// wall time comes from a monotonic clock, its CPU time and peak resident memory from wait4(2). The
// outputs are compared with the text. Prints one line per tool and size: the median wall time of
// the runs, the ratio to pigz, the CPU time and the largest peak resident set seen. A benchmark,
// not a test: nothing fails on a slow figure. Files are removed at the end.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Medida {
    double parede = 0;  // seconds
    double cpu = 0;     // user + system seconds
    long picoKb = 0;    // ru_maxrss
};

// Runs argv through the launcher `medir`, with its standard output sent to `saida` (or left
// alone when empty); the launcher reports the peak resident set and the CPU time.
Medida Rodar(const std::string& medir, const std::vector<std::string>& comando,
             const std::string& saida, const fs::path& resultado) {
    std::vector<std::string> argv = {medir, resultado.string(), saida.empty() ? "-" : saida};
    argv.insert(argv.end(), comando.begin(), comando.end());
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const auto inicio = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("cannot start " + medir);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        throw std::runtime_error("waitpid failed");
    const auto fim = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(comando[0] + " failed");

    Medida m;
    m.parede = std::chrono::duration<double>(fim - inicio).count();
    std::ifstream in(resultado);
    if (!(in >> m.picoKb >> m.cpu))
        throw std::runtime_error("no measurement from " + medir);
    return m;
}

// Writes `texto` (the unpacked content) and `pacote` (its gzip form, stored name "texto.txt"),
// stopping once the package holds about `bytesPacote` bytes. Returns the text's size.
std::uint64_t GerarPacote(const fs::path& texto, const fs::path& pacote,
                          std::uint64_t bytesPacote) {
    static const char* const kPalavras[] = {"venda",   "cupom",   "terminal",  "caixa", "nota",
                                            "produto", "cliente", "valor",     "total", "data",
                                            "NFC-e",   "CF-e",    "cancelada", "serie", "numero"};
    std::ofstream outTexto(texto, std::ios::binary | std::ios::trunc);
    std::ofstream outPacote(pacote, std::ios::binary | std::ios::trunc);
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    gz_header cabecalho{};
    std::string nome = "texto.txt";
    cabecalho.name = reinterpret_cast<Bytef*>(nome.data());
    cabecalho.time = 1700000000;
    cabecalho.os = 3;
    deflateSetHeader(&z, &cabecalho);

    std::uint32_t semente = 1;
    std::uint64_t total = 0;
    std::string bloco;
    std::vector<unsigned char> saida(1 << 20);
    bool fim = false;
    while (!fim) {
        bloco.clear();
        while (bloco.size() < (1u << 20)) {
            for (int i = 0; i < 10; ++i) {
                semente = semente * 1103515245u + 12345u;
                bloco += kPalavras[(semente >> 16) % 15];
                semente = semente * 1103515245u + 12345u;
                bloco += std::to_string((semente >> 16) % 1000);
                bloco += i == 9 ? '\n' : ' ';
            }
        }
        fim = z.total_out >= bytesPacote;
        outTexto.write(bloco.data(), static_cast<std::streamsize>(bloco.size()));
        total += bloco.size();
        z.next_in = reinterpret_cast<Bytef*>(bloco.data());
        z.avail_in = static_cast<uInt>(bloco.size());
        int rc = Z_OK;
        do {
            z.next_out = saida.data();
            z.avail_out = static_cast<uInt>(saida.size());
            rc = deflate(&z, fim ? Z_FINISH : Z_NO_FLUSH);
            outPacote.write(reinterpret_cast<char*>(saida.data()),
                            static_cast<std::streamsize>(saida.size() - z.avail_out));
        } while (z.avail_out == 0 || (fim && rc != Z_STREAM_END));
    }
    deflateEnd(&z);
    if (!outTexto || !outPacote)
        throw std::runtime_error("cannot write the package");
    return total;
}

bool Iguais(const fs::path& a, const fs::path& b) {
    if (fs::file_size(a) != fs::file_size(b))
        return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (fa && fb) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        if (fa.gcount() != fb.gcount() ||
            !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin()))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path pasta = fs::temp_directory_path();
    int repeticoes = 3;
    std::string descompactar = DESCOMPACTAR_GZ;
    std::string medir = MEDIR;
    std::vector<std::uint64_t> tamanhos;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--pasta" && i + 1 < argc)
            pasta = argv[++i];
        else if (arg == "--repeticoes" && i + 1 < argc)
            repeticoes = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--descompactar" && i + 1 < argc)
            descompactar = argv[++i];
        else if (arg == "--medir" && i + 1 < argc)
            medir = argv[++i];
        else if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos)
            tamanhos.push_back(std::stoull(arg));
        else {
            std::fprintf(stderr,
                         "uso: bench-gz [--pasta DIR] [--repeticoes N] [--descompactar PATH] "
                         "[--medir PATH] MB...\n");
            return 2;
        }
    }
    if (tamanhos.empty())
        tamanhos = {20, 200};

    try {
        const fs::path trabalho = pasta / ("bench-gz-" + std::to_string(::getpid()));
        fs::create_directories(trabalho);
        std::printf("%-16s %8s %10s %9s %8s %10s\n", "tool", "package", "wall s", "vs pigz",
                    "cpu s", "peak RSS");
        for (std::uint64_t mb : tamanhos) {
            const fs::path texto = trabalho / "original.txt";
            const fs::path pacote = trabalho / "pacote.gz";
            const std::uint64_t bytesTexto = GerarPacote(texto, pacote, mb * 1000000);
            std::printf("# package %.1f MB, text %.1f MB, %d runs each (median wall time)\n",
                        static_cast<double>(fs::file_size(pacote)) / 1e6,
                        static_cast<double>(bytesTexto) / 1e6, repeticoes);

            struct Ferramenta {
                const char* nome;
                std::vector<std::string> argv;
                fs::path saida;     // the file it writes
                bool redirecionar;  // its standard output is the file
                std::vector<Medida> medidas;
            };
            std::vector<Ferramenta> ferramentas = {
                {"DescompactarGz",
                 {descompactar, pacote.string(), trabalho.string() + "/"},
                 trabalho / "texto.txt",
                 false,
                 {}},
                {"pigz -dc", {"pigz", "-dc", pacote.string()}, trabalho / "pigz.out", true, {}},
                {"gzip -dc", {"gzip", "-dc", pacote.string()}, trabalho / "gzip.out", true, {}},
            };
            for (int r = 0; r < repeticoes; ++r) {
                for (Ferramenta& f : ferramentas) {
                    fs::remove(f.saida);
                    ::sync();
                    f.medidas.push_back(Rodar(medir, f.argv, f.redirecionar ? f.saida.string() : "",
                                              trabalho / "medida.txt"));
                    if (!Iguais(f.saida, texto))
                        throw std::runtime_error(std::string(f.nome) + " gave different bytes");
                    fs::remove(f.saida);
                }
            }
            auto mediana = [](std::vector<Medida> v) {
                std::sort(v.begin(), v.end(),
                          [](const Medida& a, const Medida& b) { return a.parede < b.parede; });
                Medida m = v[v.size() / 2];
                for (const Medida& x : v)
                    m.picoKb = std::max(m.picoKb, x.picoKb);
                return m;
            };
            const double pigz = mediana(ferramentas[1].medidas).parede;
            for (const Ferramenta& f : ferramentas) {
                const Medida m = mediana(f.medidas);
                std::printf("%-16s %5llu MB %10.3f %9.2f %8.3f %7ld KB\n", f.nome,
                            static_cast<unsigned long long>(mb), m.parede, m.parede / pigz, m.cpu,
                            m.picoKb);
            }
            fs::remove(texto);
            fs::remove(pacote);
        }
        fs::remove_all(trabalho);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-gz: %s\n", e.what());
        return 1;
    }
    return 0;
}
