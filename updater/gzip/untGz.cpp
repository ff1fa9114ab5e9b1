#include "updater/gzip/untGz.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

namespace {

constexpr std::uint32_t kTamanhoBuffer = 16384;
// Room in front of the input buffer so that the two magic bytes can always be given back, even
// when the first one came from the previous filling of the buffer.
constexpr std::uint32_t kReserva = 1;
constexpr int kFimEntrada = -1;  // what `PegarByte` gives past the end of the input

constexpr int kFlagHcrc = 0x02;
constexpr int kFlagExtra = 0x04;
constexpr int kFlagNome = 0x08;
constexpr int kFlagComentario = 0x10;
constexpr int kFlagsReservados = 0xE0;

const char* PrefixoErro(std::int32_t codigo) {
    switch (codigo) {
        case 1:
            return "Error creating ";
        case 2:
            return "Error opening ";
        case 3:
            return "Error closing ";
        case 4:
            return "Error reading from ";
        case 5:
            return "Error writing to ";
        case 6:
            return "Error changing attributes ";
        default:
            return "Error ";
    }
}

// One read(2), repeated only when a signal interrupted it. −1 on failure.
ssize_t LerUmaVez(int fd, void* destino, std::size_t quantidade) {
    for (;;) {
        const ssize_t n = ::read(fd, destino, quantidade);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

}  // namespace

EGZipError::EGZipError(std::int32_t codigo, const std::string& caminho)
    : EInOutError(PrefixoErro(codigo) + caminho), Code(codigo) {}

struct LeitorGz {
    LeitorGz() = default;
    LeitorGz(const LeitorGz&) = delete;
    LeitorGz& operator=(const LeitorGz&) = delete;
    ~LeitorGz() {
        if (fluxoIniciado)
            inflateEnd(&fluxo);
        if (arquivo >= 0)
            ::close(arquivo);
    }

    // zlib's stream; next_in/avail_in are the position and count of the buffered input, and
    // total_in/total_out run over all members (kept across resets).
    z_stream fluxo{};
    bool fluxoIniciado = false;
    std::int32_t status = Z_OK;  // zlib's values; Z_ERRNO for a failed read of the file
    bool fimEntrada = false;     // a read of the file returned nothing (or failed)
    int arquivo = -1;
    std::unique_ptr<unsigned char[]> entrada;  // kReserva + kTamanhoBuffer bytes
    std::uint32_t crc = 0;                     // CRC-32 of the current member's output so far
    std::uint32_t saidaInicioMembro = 0;       // total_out (mod 2^32) when the member began
    bool passagem = false;                     // copy the rest unchanged instead of inflating
};

namespace {

// Refills the empty input buffer with up to kTamanhoBuffer bytes. A failed read sets the read
// error; a failed or empty read sets the end of input. True when bytes were obtained.
bool Reabastecer(LeitorGz& l) {
    l.fluxo.next_in = l.entrada.get() + kReserva;
    l.fluxo.avail_in = 0;
    const ssize_t n = LerUmaVez(l.arquivo, l.fluxo.next_in, kTamanhoBuffer);
    if (n <= 0) {
        if (n < 0)
            l.status = Z_ERRNO;
        l.fimEntrada = true;
        return false;
    }
    l.fluxo.avail_in = static_cast<uInt>(n);
    return true;
}

// The next input byte (0 to 255), or kFimEntrada when the input is exhausted or unreadable.
int PegarByte(LeitorGz& l) {
    if (l.fluxo.avail_in == 0 && (l.fimEntrada || !Reabastecer(l)))
        return kFimEntrada;
    --l.fluxo.avail_in;
    return *l.fluxo.next_in++;
}

// Puts a byte taken by `PegarByte` back in front of the buffered input. At most two bytes are
// given back in a row, and kReserva guarantees room for them.
void Devolver(LeitorGz& l, int byte) {
    --l.fluxo.next_in;
    *l.fluxo.next_in = static_cast<unsigned char>(byte);
    ++l.fluxo.avail_in;
}

// Sets the status for an input that ended where more was required. A read failure stays a read
// failure: it must never turn into a clean end of data.
void FalharCabecalho(LeitorGz& l) {
    if (l.status != Z_ERRNO)
        l.status = Z_DATA_ERROR;
}

// Reads a gzip header at the current input position. Afterwards the status is Z_OK (a member
// follows, or `passagem` was set for input that is not gzip), Z_STREAM_END (nothing follows),
// Z_DATA_ERROR (bad or cut header) or Z_ERRNO (the file could not be read). `nome` and `hora`
// receive the stored name and time when given; later members pass nullptr.
void LerCabecalho(LeitorGz& l, std::string* nome, std::uint32_t* hora) {
    const int primeiro = PegarByte(l);
    if (primeiro != 0x1F) {
        if (primeiro == kFimEntrada) {
            if (l.status != Z_ERRNO)
                l.status = Z_STREAM_END;
            return;
        }
        Devolver(l, primeiro);
        l.passagem = true;
        l.status = Z_OK;
        return;
    }
    const int segundo = PegarByte(l);
    if (segundo != 0x8B) {
        if (segundo != kFimEntrada)
            Devolver(l, segundo);
        Devolver(l, primeiro);
        if (segundo != kFimEntrada)
            l.passagem = true;
        if (l.status != Z_ERRNO)
            l.status = Z_OK;
        return;
    }

    const int metodo = PegarByte(l);
    const int flags = PegarByte(l);
    if (metodo != Z_DEFLATED || flags == kFimEntrada || (flags & kFlagsReservados) != 0) {
        FalharCabecalho(l);
        return;
    }

    bool cortado = false;
    auto pegar = [&l, &cortado] {
        const int c = PegarByte(l);
        if (c == kFimEntrada)
            cortado = true;
        return c;
    };

    std::uint32_t mtime = 0;
    for (int i = 0; i < 4; ++i)
        mtime |= static_cast<std::uint32_t>(pegar() & 0xFF) << (8 * i);
    pegar();  // XFL
    pegar();  // OS

    if ((flags & kFlagExtra) != 0) {
        const int baixo = pegar();
        const int alto = pegar();
        if (!cortado) {
            for (int resto = baixo | (alto << 8); resto > 0 && pegar() != kFimEntrada; --resto) {
            }
        }
    }
    if (nome != nullptr)
        nome->clear();
    if ((flags & kFlagNome) != 0) {
        for (int c = pegar(); c != 0 && c != kFimEntrada; c = pegar()) {
            if (nome != nullptr)
                nome->push_back(static_cast<char>(c));
        }
    }
    if ((flags & kFlagComentario) != 0) {
        for (int c = pegar(); c != 0 && c != kFimEntrada; c = pegar()) {
        }
    }
    if ((flags & kFlagHcrc) != 0) {
        pegar();
        pegar();
    }
    if (hora != nullptr)
        *hora = mtime;

    if (cortado)
        FalharCabecalho(l);
    else
        l.status = Z_OK;
}

// Reads and checks the trailer of the member that inflate has just finished, then looks at what
// follows: another member (the stream is reset, its byte counters kept), input to copy through,
// or the end.
void TerminarMembro(LeitorGz& l) {
    bool cortado = false;
    auto palavra = [&l, &cortado] {
        std::uint32_t valor = 0;
        for (int i = 0; i < 4; ++i) {
            const int c = PegarByte(l);
            if (c == kFimEntrada)
                cortado = true;
            valor |= static_cast<std::uint32_t>(c & 0xFF) << (8 * i);
        }
        return valor;
    };
    const std::uint32_t crcGuardado = palavra();
    const std::uint32_t tamanhoGuardado = palavra();
    const auto produzidos = static_cast<std::uint32_t>(l.fluxo.total_out) - l.saidaInicioMembro;
    if (cortado) {
        FalharCabecalho(l);
        return;
    }
    if (crcGuardado != l.crc || tamanhoGuardado != produzidos) {
        l.status = Z_DATA_ERROR;
        return;
    }

    LerCabecalho(l, nullptr, nullptr);
    if (l.status == Z_OK && !l.passagem) {
        const uLong totalEntrada = l.fluxo.total_in;
        const uLong totalSaida = l.fluxo.total_out;
        inflateReset(&l.fluxo);
        l.fluxo.total_in = totalEntrada;
        l.fluxo.total_out = totalSaida;
        l.saidaInicioMembro = static_cast<std::uint32_t>(totalSaida);
        l.crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
    }
}

// Copies input unchanged into the rest of the caller's buffer: the buffered bytes first, then
// straight from the file. Returns false when reading the file failed.
bool CopiarSemMudar(LeitorGz& l) {
    z_stream& f = l.fluxo;
    const uInt doBuffer = f.avail_in < f.avail_out ? f.avail_in : f.avail_out;
    if (doBuffer > 0) {
        std::memcpy(f.next_out, f.next_in, doBuffer);
        f.next_in += doBuffer;
        f.avail_in -= doBuffer;
        f.next_out += doBuffer;
        f.avail_out -= doBuffer;
    }
    while (f.avail_out > 0 && !l.fimEntrada) {
        const ssize_t n = LerUmaVez(l.arquivo, f.next_out, f.avail_out);
        if (n <= 0) {
            l.fimEntrada = true;
            if (n < 0) {
                l.status = Z_ERRNO;
                return false;
            }
            break;
        }
        f.next_out += n;
        f.avail_out -= static_cast<uInt>(n);
    }
    return true;
}

}  // namespace

LeitorGz* AbrirGz(const std::string& caminho, std::string& nome, std::uint32_t& hora) {
    nome.clear();
    hora = 0;
    if (caminho.empty())
        return nullptr;

    std::unique_ptr<LeitorGz> leitor(new (std::nothrow) LeitorGz);
    if (!leitor)
        return nullptr;
    leitor->crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
    leitor->entrada.reset(new (std::nothrow) unsigned char[kReserva + kTamanhoBuffer]);
    if (!leitor->entrada)
        return nullptr;
    leitor->fluxo.zalloc = Z_NULL;
    leitor->fluxo.zfree = Z_NULL;
    leitor->fluxo.opaque = Z_NULL;
    leitor->fluxo.next_in = leitor->entrada.get() + kReserva;
    leitor->fluxo.avail_in = 0;
    if (inflateInit2(&leitor->fluxo, -MAX_WBITS) != Z_OK)
        return nullptr;
    leitor->fluxoIniciado = true;

    leitor->arquivo = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
    if (leitor->arquivo < 0)
        return nullptr;
    struct stat info {};
    if (::fstat(leitor->arquivo, &info) != 0 || S_ISDIR(info.st_mode))
        return nullptr;

    LerCabecalho(*leitor, &nome, &hora);
    return leitor.release();
}

std::int32_t LerGz(LeitorGz* leitor, void* buffer, std::int32_t quantidade) {
    if (leitor == nullptr)
        return -1;
    LeitorGz& l = *leitor;
    if (l.status == Z_DATA_ERROR || l.status == Z_ERRNO)
        return -1;
    if (l.status == Z_STREAM_END || quantidade <= 0)
        return 0;

    z_stream& f = l.fluxo;
    auto* const inicio = static_cast<Bytef*>(buffer);
    f.next_out = inicio;
    f.avail_out = static_cast<uInt>(quantidade);
    Bytef* inicioCrc = inicio;  // output not yet added to the CRC starts here

    for (;;) {
        if (l.passagem) {
            CopiarSemMudar(l);
            break;
        }
        if (f.avail_in == 0 && !l.fimEntrada) {
            Reabastecer(l);
            if (l.status == Z_ERRNO)
                break;
        }
        l.status = inflate(&f, Z_NO_FLUSH);
        if (l.status == Z_STREAM_END) {
            l.crc = static_cast<std::uint32_t>(
                crc32(l.crc, inicioCrc, static_cast<uInt>(f.next_out - inicioCrc)));
            inicioCrc = f.next_out;
            TerminarMembro(l);
            if (l.passagem) {
                inicioCrc = nullptr;  // copied bytes are not part of any member
                continue;
            }
        }
        // Bytes given back after a header can sit in the buffer after the end of the input:
        // they still have to be inflated, so the loop goes on while any are buffered.
        if (f.avail_out == 0 || l.status != Z_OK || (l.fimEntrada && f.avail_in == 0))
            break;
    }

    if (inicioCrc != nullptr) {
        l.crc = static_cast<std::uint32_t>(
            crc32(l.crc, inicioCrc, static_cast<uInt>(f.next_out - inicioCrc)));
    }
    const auto colocados = static_cast<std::int32_t>(f.next_out - inicio);
    f.next_out = Z_NULL;
    f.avail_out = 0;
    // A failure with nothing to hand over is reported now: returning 0 would read as a clean
    // end of the data.
    if (colocados == 0 && (l.status == Z_DATA_ERROR || l.status == Z_ERRNO))
        return -1;
    return colocados;
}

std::int32_t FecharGz(LeitorGz* leitor) {
    if (leitor == nullptr)
        return -1;
    std::unique_ptr<LeitorGz> dono(leitor);
    inflateEnd(&dono->fluxo);
    dono->fluxoIniciado = false;
    const bool fechou = ::close(dono->arquivo) == 0;
    dono->arquivo = -1;
    if (dono->status < 0)
        return dono->status;
    return fechou ? 0 : -1;
}

namespace {

// The part of a name after its last separator.
std::string UltimoComponente(const std::string& nome, const char* separadores) {
    const auto corte = nome.find_last_of(separadores);
    return corte == std::string::npos ? nome : nome.substr(corte + 1);
}

// The name without its last extension ("Tamboro.zip" gives "Tamboro", ".zip" gives "").
std::string SemExtensao(const std::string& nome) {
    const auto ponto = nome.rfind('.');
    return ponto == std::string::npos ? nome : nome.substr(0, ponto);
}

#ifdef _WIN32
constexpr const char* kSeparadoresPacote = "\\/:";
#else
constexpr const char* kSeparadoresPacote = "/";
#endif

// Names a file the package could be unpacked into? "." and ".." only ever name folders.
bool NomeUtilizavel(const std::string& nome) {
    return nome != "." && nome != "..";
}

// Does `caminho` name the very file the reader has open?
bool EhOPacote(const LeitorGz& leitor, const std::string& caminho) {
    struct stat saida {};
    struct stat pacote {};
    return ::stat(caminho.c_str(), &saida) == 0 && ::fstat(leitor.arquivo, &pacote) == 0 &&
           saida.st_dev == pacote.st_dev && saida.st_ino == pacote.st_ino;
}

bool EscreverTudo(int fd, const unsigned char* dados, std::size_t quantidade) {
    while (quantidade > 0) {
        const ssize_t n = ::write(fd, dados, quantidade);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        dados += n;
        quantidade -= static_cast<std::size_t>(n);
    }
    return true;
}

// Sets the output's modification time from the stored time after the round trip through the
// local two-second date/time form. False only when setting the time failed; a time that form
// cannot hold leaves the file's time alone.
bool DefinirHora(const std::string& caminho, std::uint32_t hora) {
    const auto segundos = static_cast<std::time_t>(hora);
    std::tm local{};
    if (::localtime_r(&segundos, &local) == nullptr)
        return true;
    const int ano = local.tm_year + 1900;
    if (ano < 1980 || ano > 2107)
        return true;
    local.tm_sec &= ~1;
    // tm_isdst stays as localtime_r found it, so an hour repeated at the end of summer time
    // converts back to the same instant.
    const std::time_t volta = std::mktime(&local);
    if (volta == static_cast<std::time_t>(-1))
        return false;
    struct timespec tempos[2] = {};
    tempos[0].tv_nsec = UTIME_OMIT;
    tempos[1].tv_sec = volta;
    return ::utimensat(AT_FDCWD, caminho.c_str(), tempos, 0) == 0;
}

// Closes the reader when `DescompactarGz` leaves early through an unexpected exception.
struct FechaLeitor {
    void operator()(LeitorGz* leitor) const { FecharGz(leitor); }
};
using LeitorAberto = std::unique_ptr<LeitorGz, FechaLeitor>;

}  // namespace

void DescompactarGz(const std::string& pacote, const std::string& pasta) {
    struct stat infoPacote {};
    const bool temAtributos = ::stat(pacote.c_str(), &infoPacote) == 0;

    std::string nomeGuardado;
    std::uint32_t hora = 0;
    LeitorAberto leitor(AbrirGz(pacote, nomeGuardado, hora));
    if (!leitor)
        throw EGZipError(2, pacote);

    std::string nome = UltimoComponente(nomeGuardado, "\\/:");
    if (nome.empty())
        nome = SemExtensao(UltimoComponente(pacote, kSeparadoresPacote));
    const std::string saida = pasta + nome;
    auto falhar = [&leitor](std::int32_t codigo, const std::string& caminho) {
        FecharGz(leitor.release());
        throw EGZipError(codigo, caminho);
    };

    if (nome.empty() || !NomeUtilizavel(nome) || EhOPacote(*leitor, saida))
        falhar(1, saida);

    // An existing output may be read-only: make it writable so that it can be replaced.
    struct stat existente {};
    if (::lstat(saida.c_str(), &existente) == 0 && S_ISREG(existente.st_mode))
        ::chmod(saida.c_str(), (existente.st_mode & 0777) | S_IRUSR | S_IWUSR);

    const int arquivoSaida =
        ::open(saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(0666));
    if (arquivoSaida < 0)
        falhar(1, saida);

    enum class Falha { Nenhuma, Leitura, Escrita };
    Falha falha = Falha::Nenhuma;
    {
        unsigned char copia[kTamanhoBuffer];
        for (;;) {
            const std::int32_t n = LerGz(leitor.get(), copia, sizeof copia);
            if (n == 0)
                break;
            if (n < 0) {
                falha = Falha::Leitura;
                break;
            }
            if (!EscreverTudo(arquivoSaida, copia, static_cast<std::size_t>(n))) {
                falha = Falha::Escrita;
                break;
            }
        }
    }
    const bool saidaFechada = ::close(arquivoSaida) == 0;
    if (falha == Falha::Leitura)
        falhar(4, pacote);
    if (falha == Falha::Escrita || !saidaFechada)
        falhar(5, saida);

    if (FecharGz(leitor.release()) != 0)
        throw EGZipError(3, pacote);

    if (!DefinirHora(saida, hora))
        throw EGZipError(6, saida);
    if (!temAtributos || ::chmod(saida.c_str(), infoPacote.st_mode & 0777) != 0)
        throw EGZipError(6, saida);
}
