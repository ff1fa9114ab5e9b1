// Test support for the updater's tests: gzip packages with a chosen stored name, and the
// stand-in update host (servidor) on loopback serving a temporary atl/ folder.
//
// Everything here is for tests only. The host runs on its own thread from construction to
// destruction; failures to start raise platform::Error.
#pragma once

#include <zlib.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/test_support.h"
#include "server/banco.h"
#include "server/servidor.h"

namespace renzio::testing {

// A gzip file as the update host serves it: one member, the given stored name (none when
// nullopt), raw deflate data and its trailer.
inline std::string Gzip(const std::optional<std::string>& nome, const std::string& conteudo) {
    std::string out("\x1f\x8b\x08", 3);
    out += static_cast<char>(nome ? 0x08 : 0x00);
    out += std::string("\x00\x5e\x6f\x65\x00\x03", 6);  // a time in 2023, XFL 0, OS Unix
    if (nome)
        out += *nome + std::string(1, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string dados(compressBound(static_cast<uLong>(conteudo.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(conteudo.data()));
    z.avail_in = static_cast<uInt>(conteudo.size());
    z.next_out = reinterpret_cast<Bytef*>(dados.data());
    z.avail_out = static_cast<uInt>(dados.size());
    deflate(&z, Z_FINISH);
    dados.resize(z.total_out);
    deflateEnd(&z);
    out += dados;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(conteudo.data()),
                            static_cast<uInt>(conteudo.size()));
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((crc >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((conteudo.size() >> (8 * i)) & 0xFF);
    return out;
}

// The service side is not used: only the update host's folder is.
class BancoVazio : public servidor::Banco {
  public:
    std::string ExecutarComoCliente(std::string_view) override {
        throw platform::Error("sem banco");
    }
    std::optional<servidor::Remessa> BuscarRemessa(std::string_view) override {
        return std::nullopt;
    }
    void MarcarEncaminhada(std::string_view) override {}
};

class HostDeAtualizacao {
  public:
    HostDeAtualizacao() : servidor_(pasta_.path(), Config(), banco_) {
        porta_ = servidor_.ServirEmSegundoPlano("127.0.0.1", 0);
    }
    HostDeAtualizacao(const HostDeAtualizacao&) = delete;
    HostDeAtualizacao& operator=(const HostDeAtualizacao&) = delete;

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(porta_) + "/zorv/atl/"; }
    void Publicar(const std::string& nome, const std::string& bytes) {
        platform::testing::WriteFile(pasta_ / "atl" / nome, bytes);
    }

  private:
    static servidor::Configuracao Config() {
        servidor::Configuracao c;
        c.token = "0123456789abcdef0123456789abcdef";  // never used: no /consulta/ call is made
        return c;
    }
    platform::testing::TempDir pasta_;
    BancoVazio banco_;
    servidor::Servidor servidor_;
    int porta_ = 0;
};

}  // namespace renzio::testing
