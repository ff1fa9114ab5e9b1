// The service's database: an embedded Firebird file "dados.fdb" in the service folder.
//
// Opening creates the file at the first start with XTBVERSOES and TBFILES and grants the
// client user (CONSULTA) exactly SELECT on XTBVERSOES and INSERT on TBFILES. Two attachments
// stay open: the owner's, for the service's own work, and the client user's, through which every
// statement a client sends runs, so the database itself refuses anything beyond those grants.
// One mutex serialises all work: a request never sees another's half-done transaction.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "server/banco.h"

namespace servidor {

class BancoFirebird : public Banco {
  public:
    explicit BancoFirebird(const std::filesystem::path& arquivo);
    ~BancoFirebird() override;

    std::string ExecutarComoCliente(std::string_view sql) override;
    std::optional<Remessa> BuscarRemessa(std::string_view token) override;
    void MarcarEncaminhada(std::string_view token) override;

    // For tests and set-up: runs a statement as the owner.
    void ExecutarComoDono(std::string_view sql);

  private:
    struct Conexoes;
    std::mutex mutex_;
    std::unique_ptr<Conexoes> conexoes_;
};

// The reply text of a query result, as clients decode it.
std::string TextoJson(std::string_view texto);

}  // namespace servidor
