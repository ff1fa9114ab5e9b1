// The sales database: connection, locator file and the statements the export runs.
//
// `TdmDados` owns the connection `BDMercanta`, its transaction `BDTrans` and the five queries
// (`qrEmpresa`, `qrMFE`, `qrVendas`, `qrCanceladas`, `qrComando`) with their statements and the
// columns each declares; it lives from start-up to the end of the process, and everything it
// owns goes with it. Creating it connects at once: `BDMercantaBeforeConnect` first reads the
// database name from the locator file ".\sConfig.dat" in the current folder (`tbCaminho`:
// fields CAMINHO width 100 and CAIXA width 8, ";" between them, first line only, created empty
// when missing).
//
// Where the database is: CAMINHO is a Firebird connection string. "host:path" and
// "host/port:path" go to that server, which resolves the path on its side (so
// "127.0.1:C:\Mercanta\dados\BDMercanta.fdb" reaches a local server that knows that path); a
// bare local path ("/srv/mercanta/BDMercanta.fdb") opens the file with the embedded engine,
// which then holds it exclusively (one inside "C:\Mercanta\" is looked for in the product
// folder, see platform/paths.h). When the file cannot be read or created, has no line, or its
// first line has no CAMINHO, the database is "127.0.1:C:\Mercanta\dados\BDMercanta.fdb".
//
// User and password come from the settings (`user_name`, default "SYSDBA"; `password`, a secret
// without a built-in value). A connection failure escapes the constructor as
// `platform::firebird::DatabaseError`; a query whose columns are missing or of another type
// fails when it opens.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/firebird/firebird.h"
#include "platform/program_settings.h"

namespace pelorim {

// The database used when the locator file gives none.
inline constexpr std::string_view kBancoPadrao = "127.0.1:C:\\Mercanta\\dados\\BDMercanta.fdb";
// The locator file, relative to the current folder.
inline constexpr std::string_view kArquivoCaminho = ".\\sConfig.dat";

// The statements, word for word (lines joined by "\n").
inline constexpr std::string_view kSqlEmpresa = "select * from TB_SPEDF_EMPRESA";
inline constexpr std::string_view kSqlMfe =
    "select distinct ecf as MFE from tbvendas v where ((v.dav_ecf_modelo = 'MFE') or "
    "(v.dav_ecf_modelo = 'NFCE'))\n"
    "and v.data between :di and :df AND CHAVE_DOC IS NOT NULL;";
inline constexpr std::string_view kSqlVendas =
    "select * from tbvendas where data between :di and :df and xml_path is not null and ecf = "
    ":MFE";
inline constexpr std::string_view kSqlCanceladas =
    "select * from tbvendas where data between :di and :df and xml_c_path is not null  and ecf "
    "= :MFE\n";
// As the form stores it; the export run replaces it by one of the two below before each run.
inline constexpr std::string_view kSqlComando =
    "update tbvendas v set v.ecf = substring(v.chave_doc FROM 23 for 9) where v.tipo is not "
    "null and data >= :DI  and modelo = '59';";
inline constexpr std::string_view kSqlComandoCfe =
    "update tbvendas v set v.ecf = substring(v.chave_doc FROM 23 for 9) where v.tipo is not "
    "null and data >= :DI  and modelo = '59'";
inline constexpr std::string_view kSqlComandoNfce =
    "update tbvendas v set v.ecf = substring(v.chave_doc FROM 23 for 3) where v.tipo is not "
    "null and data >= :DI and modelo = '60'";

// Columns each query declares in advance.
const std::vector<platform::firebird::FieldDecl>& CamposEmpresa();  // 22 of TB_SPEDF_EMPRESA
const std::vector<platform::firebird::FieldDecl>& CamposMfe();      // MFE
const std::vector<platform::firebird::FieldDecl>& CamposVendas();   // 53 of TBVENDAS

// What `BDMercantaBeforeConnect` makes the database name, from the locator file `arquivo`.
std::string LerCaminhoBanco(const std::filesystem::path& arquivo);

class TdmDados {
  public:
    // Connects with the settings' user and password; the locator file defaults to
    // ".\sConfig.dat" of the current folder.
    explicit TdmDados(const platform::ProgramSettings& settings);
    TdmDados(const platform::ProgramSettings& settings, std::filesystem::path arquivo_caminho);
    TdmDados(const TdmDados&) = delete;
    TdmDados& operator=(const TdmDados&) = delete;

    // Sets the database name from the locator file (falling back to `kBancoPadrao`).
    void BDMercantaBeforeConnect();
    const std::string& DatabaseName() const { return database_name_; }

    platform::firebird::Database BDMercanta;
    platform::firebird::Transaction BDTrans{BDMercanta};
    platform::firebird::Query qrEmpresa{BDTrans, "qrEmpresa"};
    platform::firebird::Query qrMFE{BDTrans, "qrMFE"};
    platform::firebird::Query qrVendas{BDTrans, "qrVendas"};
    platform::firebird::Query qrCanceladas{BDTrans, "qrCanceladas"};
    platform::firebird::Query qrComando{BDTrans, "qrComando"};

  private:
    std::filesystem::path arquivo_caminho_;
    std::string database_name_;
};

}  // namespace pelorim
