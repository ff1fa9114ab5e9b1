/*
 * Builds the column lists that the queries declare, and the data module that owns the connection
 * and queries. The constructor gives each query its statement and columns, then reads the database
 * name from the locator file and connects. `LerCaminhoBanco` takes the first field of the locator
 * file's first record, or the built-in name on a read error or an empty value. The column lists
 * are function-local statics, built once and shared by queries that read the same table. Name
 * resolution has to run before `Connect`, because the connection parameters are built from
 * `database_name_`.
 */
#include "exporter/database/untDados.h"

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/sdf.h"

namespace pelorim {

using platform::firebird::FieldDecl;
using platform::firebird::FieldKind;

namespace {

// Only text columns carry a width; the other kinds pass 0.
FieldDecl Texto(const char* name, std::size_t width) {
    return {name, FieldKind::Text, width};
}
FieldDecl Inteiro(const char* name) {
    return {name, FieldKind::Integer, 0};
}
FieldDecl Numero(const char* name) {
    return {name, FieldKind::Numeric, 0};
}
FieldDecl Data(const char* name) {
    return {name, FieldKind::Date, 0};
}
FieldDecl Hora(const char* name) {
    return {name, FieldKind::Time, 0};
}
FieldDecl Momento(const char* name) {
    return {name, FieldKind::Timestamp, 0};
}
FieldDecl Blob(const char* name) {
    return {name, FieldKind::Blob, 0};
}

}  // namespace

const std::vector<FieldDecl>& CamposEmpresa() {
    // Built on the first call; the returned reference stays valid for the rest of the process.
    static const std::vector<FieldDecl> campos = {
        Inteiro("ID"),
        Inteiro("COD_VER"),
        Inteiro("COD_FIN"),
        Texto("NOME_EMPRESA", 100),
        Texto("CNPJ", 14),
        Texto("CPF", 11),
        Texto("UF", 2),
        Texto("IE", 14),
        Inteiro("COD_MUNICIPIO"),
        Texto("IM", 20),
        Texto("SUFRAMA", 9),
        Texto("IND_PERFILA", 1),
        Inteiro("IND_ATV"),
        Texto("FANTASIA", 60),
        Texto("CEP", 8),
        Texto("ENDERECO", 60),
        Texto("NUMERO", 4),
        Texto("BAIRRO", 30),
        Texto("COMPLEMENTO", 50),
        Texto("FONE", 11),
        Texto("FAX", 11),
        Texto("EMAIL", 40),
    };
    return campos;
}

const std::vector<FieldDecl>& CamposMfe() {
    static const std::vector<FieldDecl> campos = {Texto("MFE", 44)};
    return campos;
}

const std::vector<FieldDecl>& CamposVendas() {
    // Serves both qrVendas and qrCanceladas, since both select every column of tbvendas; the test
    // checks that it has 53 entries.
    static const std::vector<FieldDecl> campos = {
        Texto("COD", 8),
        Data("DATA"),
        Hora("HORA"),
        Texto("CLIENTE", 8),
        Texto("VENDEDOR", 8),
        Texto("TIPO", 15),
        Data("VENCIMENTO"),
        Numero("VALORBRUTO"),
        Numero("DESCONTO"),
        Numero("COMISSAO"),
        Numero("ENTRADA"),
        Numero("VALORLIQUIDO"),
        Texto("CANCELADA", 1),
        Texto("COMISSAOPAGA", 1),
        Texto("CONTACORRENTE", 1),
        Texto("VENCIDA", 1),
        Texto("CUPON", 12),
        Texto("CAIXA", 8),
        Texto("NOME", 50),
        Texto("EMPRESA", 8),
        Texto("DT", 1),
        Texto("SERVIDOR", 1),
        Data("DT_CANCELA"),
        Hora("HR_CANCELA"),
        Texto("DAV_NUM", 10),
        Texto("DAV_STATUS", 1),
        Texto("DAV_ECF_MODELO", 20),
        Texto("DAV_ECF_MARCA", 10),
        Texto("DAV_ECF_COO", 10),
        Texto("DAV_TIPO", 10),
        Texto("DOC_TIPO", 1),
        Texto("DAV_IMPRESSO", 1),
        Texto("DOC", 15),
        Texto("TIPOPESSOA", 1),
        Inteiro("NUM_CCF"),
        Texto("ECF", 20),
        Texto("COO", 8),
        Momento("ULT_ATLZ"),
        Momento("ULT_ATLZ_LOC"),
        Texto("MODELO", 2),
        Texto("MESCLADO", 1),
        Texto("MD5", 32),
        Texto("MD5VENDA", 32),
        Texto("CCF", 10),
        Inteiro("ECFCX"),
        Texto("CHAVE_DOC", 44),
        Blob("XML"),
        Texto("XML_PATH", 256),
        Texto("NUMDOC", 10),
        Blob("XML_CANCEL"),
        Texto("XML_C_PATH", 256),
        Texto("CONTINGENCIA", 1),
        Texto("CHAVE_CANCEL", 44),
    };
    return campos;
}

std::string LerCaminhoBanco(const std::filesystem::path& arquivo) {
    try {
        // The widths are those of the record's two fields, CAMINHO and CAIXA. For example,
        // "servidor:/dados/BDMercanta.fdb;001" yields "servidor:/dados/BDMercanta.fdb", and a
        // 120-character path comes back as its first 100 characters.
        auto registro = platform::ReadFirstRecord(arquivo, {100, 8});
        // No record (or an empty CAMINHO) is a null value, which does not convert to text.
        if (registro && !registro->empty() && !(*registro)[0].empty())
            return (*registro)[0];
    } catch (const platform::Error&) {
        // Unreadable or impossible to create: the built-in name below.
    }
    return std::string(kBancoPadrao);
}

// Delegates, with the relative locator name mapped through platform::MapPath.
TdmDados::TdmDados(const platform::ProgramSettings& settings)
    : TdmDados(settings, platform::MapPath(kArquivoCaminho)) {}

TdmDados::TdmDados(const platform::ProgramSettings& settings, std::filesystem::path arquivo_caminho)
    : arquivo_caminho_(std::move(arquivo_caminho)) {
    qrEmpresa.SetSql(std::string(kSqlEmpresa));
    qrEmpresa.DeclareFields(CamposEmpresa());
    qrMFE.SetSql(std::string(kSqlMfe));
    qrMFE.DeclareFields(CamposMfe());
    qrVendas.SetSql(std::string(kSqlVendas));
    qrVendas.DeclareFields(CamposVendas());
    // qrCanceladas reuses the sales columns because it reads the same table; qrComando declares
    // none because it only runs an update.
    qrCanceladas.SetSql(std::string(kSqlCanceladas));
    qrCanceladas.DeclareFields(CamposVendas());
    qrComando.SetSql(std::string(kSqlComando));

    // Must come before Connect, because ParamsFromSettings takes database_name_, which is empty
    // until this call sets it. A failed Connect throws out of the constructor.
    BDMercantaBeforeConnect();
    BDMercanta.Connect(platform::firebird::ParamsFromSettings(settings, database_name_));
}

// Reads the file again on every call, so a later call picks up edits to the locator; it does not
// reconnect.
void TdmDados::BDMercantaBeforeConnect() {
    database_name_ = LerCaminhoBanco(arquivo_caminho_);
}

}  // namespace pelorim
