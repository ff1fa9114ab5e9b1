// The updater's auxiliary database: where each downloaded package is kept.
//
// `TdmDados` owns the connection `BDax`, its transaction `tsImg` and the query `q`; the updater
// creates it once at start-up and it lives until the program ends. Creating it connects at once:
// `BDaxBeforeConnect` first takes the database path from CAMINHOIMG, the third field of the first
// line of ".\Config.dat" in the current folder (fields CAMINHO 100, CAIXA 8, CAMINHOIMG 100,
// ATUALIZA 1, separated by ";"), creating an empty Config.dat when there is none. An empty or
// absent value gives an empty path (and so a connection error); when the file can be neither
// read nor created the path stays "C:\Mercanta\Dados\BDAuxiliar.FDB". The path is a Firebird
// connection string: "host:path" for a server, a bare local path for the embedded engine (one
// inside "C:\Mercanta\" is looked for in the product folder, see platform/paths.h).
//
// User and password come from the settings (`user_name`, default "SYSDBA"; `password`, a
// secret without a built-in value). A connection failure escapes the constructor as
// `platform::firebird::DatabaseError`.
//
// `GravarEXE` stores a package file as the blob EXE of the rows of TBVERSOES whose SISTEMA is the
// product name. It reports its own failures through the message function given at creation
// (the error's text, never a password) and leaves the transaction open; a product without a row
// changes nothing and reports nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/firebird/firebird.h"
#include "platform/program_settings.h"

namespace renzio {

inline constexpr std::string_view kArquivoConfig = ".\\Config.dat";
inline constexpr std::string_view kBancoAuxiliarPadrao = "C:\\Mercanta\\Dados\\BDAuxiliar.FDB";
inline constexpr std::string_view kSqlGravarExe =
    "UPDATE TBVERSOES SET EXE = :EXEC WHERE SISTEMA = :NOME";

// What `BDaxBeforeConnect` makes the database path, from the file `arquivo`.
std::string LerCaminhoAuxiliar(const std::filesystem::path& arquivo);

class TdmDados {
  public:
    // Shows a text in a plain message window with an OK button.
    using Mensagem = std::function<void(const std::string&)>;

    TdmDados(const platform::ProgramSettings& settings, Mensagem mostrar);
    TdmDados(const platform::ProgramSettings& settings, Mensagem mostrar,
             std::filesystem::path arquivo_config);
    TdmDados(const TdmDados&) = delete;
    TdmDados& operator=(const TdmDados&) = delete;

    void BDaxBeforeConnect();
    const std::string& DatabaseName() const { return database_name_; }

    void GravarEXE(const std::string& produto, const std::filesystem::path& pacote);

    platform::firebird::Database BDax;
    platform::firebird::Transaction tsImg{BDax};
    platform::firebird::Query q{tsImg, "q"};

  private:
    Mensagem mostrar_;
    std::filesystem::path arquivo_config_;
    std::string database_name_ = std::string(kBancoAuxiliarPadrao);
};

}  // namespace renzio
