// What the service needs from its database.
//
// `ExecutarComoCliente` runs one SQL statement sent by a client, under a database user that may
// only read XTBVERSOES and insert into TBFILES (the database's own grants refuse the rest). A
// query answers its rows in the reply shape the clients decode: exactly "[]" without rows, else
// [{"COL":value,...},...]; a statement answers an empty text. Any SQL error raises
// platform::Error with the database's message. `BuscarRemessa` and `MarcarEncaminhada` work on
// TBFILES with the service's own rights. Implementations serialise their calls themselves.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/email.h"

namespace servidor {

class Banco {
  public:
    virtual ~Banco() = default;
    virtual std::string ExecutarComoCliente(std::string_view sql) = 0;
    virtual std::optional<Remessa> BuscarRemessa(std::string_view token) = 0;
    virtual void MarcarEncaminhada(std::string_view token) = 0;
};

}  // namespace servidor
