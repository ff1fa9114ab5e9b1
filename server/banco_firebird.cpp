/*
 * Implements Banco over an embedded Firebird file through two connections to the same database.
 * The SYSDBA connection is used for setup and for the TBFILES lookup and update. The CONSULTA
 * connection runs client SQL, whose reach the granted rights limit. A new file gets the schema and
 * grants before the client connects. Calls after construction take mutex_ for their whole run,
 * each using its own transaction committed at the end, and query rows are written as JSON with
 * TextoJson quoting names and text.
 */
#include "server/banco_firebird.h"

#include <cstdio>

#include "platform/error.h"
#include "platform/firebird/firebird.h"

namespace servidor {
namespace fb = platform::firebird;

namespace {

constexpr const char* kUsuarioCliente = "CONSULTA";

// These run in order, each in its own transaction, only when the file is newly created; the grants
// name the same user as kUsuarioCliente.
const char* const kEsquema[] = {
    "CREATE TABLE XTBVERSOES (NOME VARCHAR(50) NOT NULL PRIMARY KEY, "
    "CONTROLE INTEGER DEFAULT 0 NOT NULL)",
    "CREATE TABLE TBFILES (NOME VARCHAR(255), REMETENTE VARCHAR(255), DESTINO VARCHAR(255), "
    "ENCAMINHADO CHAR(1) DEFAULT 'N', MENSAGEM VARCHAR(2000), COMPETENCIA VARCHAR(60), "
    "QNTNFCE INTEGER, QNTCFE INTEGER, QNTNFE INTEGER, TOTAL_CFE INTEGER, TOTAL_NFCE INTEGER, "
    "TOTAL_NFE INTEGER, AUSENTES_CFE BLOB SUB_TYPE TEXT, AUSENTES_NFCE BLOB SUB_TYPE TEXT, "
    "TOKEN VARCHAR(36), RECEBIDO TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
    "CREATE INDEX TBFILES_TOKEN ON TBFILES (TOKEN)",
    "GRANT SELECT ON XTBVERSOES TO USER CONSULTA",
    "GRANT INSERT ON TBFILES TO USER CONSULTA",
};

void Executar(fb::Database& banco, std::string_view sql) {
    fb::Transaction t(banco);
    fb::Query q(t);
    q.SetSql(std::string(sql));
    q.ExecSQL();
    t.Commit();
}

}  // namespace

std::string TextoJson(std::string_view texto) {
    std::string saida = "\"";
    for (char c : texto) {
        switch (c) {
            case '"':
                saida += "\\\"";
                break;
            case '\\':
                saida += "\\\\";
                break;
            case '\n':
                saida += "\\n";
                break;
            case '\r':
                saida += "\\r";
                break;
            case '\t':
                saida += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char codigo[8];
                    std::snprintf(codigo, sizeof codigo, "\\u%04x", static_cast<unsigned>(c));
                    saida += codigo;
                } else {
                    saida += c;
                }
        }
    }
    return saida + "\"";
}

struct BancoFirebird::Conexoes {
    fb::Database dono;
    fb::Database cliente;
};

BancoFirebird::BancoFirebird(const std::filesystem::path& arquivo)
    : conexoes_(std::make_unique<Conexoes>()) {
    fb::ConnectParams dono{arquivo.string(), "SYSDBA", "", "UTF8"};
    // An existing file is only connected to; the schema runs just for a new one.
    if (std::filesystem::exists(arquivo)) {
        conexoes_->dono.Connect(dono);
    } else {
        conexoes_->dono.Create(dono, "UTF8");
        for (const char* sql : kEsquema)
            Executar(conexoes_->dono, sql);
    }
    // The embedded engine takes the user name as given; the grants above are what limit it.
    conexoes_->cliente.Connect({arquivo.string(), kUsuarioCliente, "", "UTF8"});
}

// Defaulted here, where Conexoes is complete, so unique_ptr can delete it.
BancoFirebird::~BancoFirebird() = default;

void BancoFirebird::ExecutarComoDono(std::string_view sql) {
    std::lock_guard lock(mutex_);
    Executar(conexoes_->dono, sql);
}

std::string BancoFirebird::ExecutarComoCliente(std::string_view sql) {
    std::lock_guard lock(mutex_);
    fb::Transaction t(conexoes_->cliente);
    fb::Query q(t);
    q.SetSql(std::string(sql));
    // A statement without a result set is executed and committed and answers an empty text.
    if (!q.ReturnsRows()) {
        q.ExecSQL();
        t.Commit();
        return {};
    }
    q.Open();
    // Column names are read once and serve both as JSON keys and to fetch each value.
    const std::vector<std::string> nomes = q.FieldNames();
    std::string saida = "[";
    bool primeira = true;
    for (; !q.Eof(); q.Next()) {
        // Each row becomes one object, with a comma before all but the first; with no rows the
        // result is "[]". Example: NOME 'A', CONTROLE 3 gives [{"NOME":"A","CONTROLE":3}].
        saida += primeira ? "{" : ",{";
        primeira = false;
        for (std::size_t i = 0; i < nomes.size(); ++i) {
            if (i > 0)
                saida += ',';
            saida += TextoJson(nomes[i]) + ":";
            if (q.IsNull(nomes[i])) {
                saida += "null";
                continue;
            }
            // Integer and numeric values go out as bare text, while blobs and all other kinds
            // become quoted JSON strings. A null is written as null before the kind is checked.
            switch (q.KindOf(nomes[i])) {
                case fb::FieldKind::Integer:
                case fb::FieldKind::Numeric:
                    saida += q.AsString(nomes[i]);
                    break;
                case fb::FieldKind::Blob:
                    saida += TextoJson(q.AsBlob(nomes[i]));
                    break;
                default:
                    saida += TextoJson(q.AsString(nomes[i]));
            }
        }
        saida += '}';
    }
    t.Commit();
    return saida + "]";
}

std::optional<Remessa> BancoFirebird::BuscarRemessa(std::string_view token) {
    std::lock_guard lock(mutex_);
    fb::Transaction t(conexoes_->dono);
    fb::Query q(t);
    q.SetSql(
        "SELECT FIRST 1 NOME, REMETENTE, DESTINO, MENSAGEM, COMPETENCIA, QNTNFCE, QNTCFE, "
        "AUSENTES_CFE, AUSENTES_NFCE, TOKEN FROM TBFILES WHERE TOKEN = :TOKEN");
    q.SetString("TOKEN", token);
    q.Open();
    if (q.Eof())
        return std::nullopt;
    // Null columns become empty text or 0, so the returned Remessa has no missing members.
    auto texto = [&q](const char* campo) {
        return q.IsNull(campo) ? std::string() : q.AsString(campo);
    };
    auto blob = [&q](const char* campo) {
        return q.IsNull(campo) ? std::string() : q.AsBlob(campo);
    };
    auto numero = [&q](const char* campo) { return q.IsNull(campo) ? 0LL : q.AsInt64(campo); };
    Remessa r;
    r.nome = texto("NOME");
    r.remetente = texto("REMETENTE");
    r.destino = texto("DESTINO");
    r.mensagem = texto("MENSAGEM");
    r.competencia = texto("COMPETENCIA");
    r.qnt_nfce = numero("QNTNFCE");
    r.qnt_cfe = numero("QNTCFE");
    r.ausentes_cfe = blob("AUSENTES_CFE");
    r.ausentes_nfce = blob("AUSENTES_NFCE");
    r.token = texto("TOKEN");
    t.Commit();
    return r;
}

void BancoFirebird::MarcarEncaminhada(std::string_view token) {
    std::lock_guard lock(mutex_);
    fb::Transaction t(conexoes_->dono);
    fb::Query q(t);
    // Marks every row with this token; a token with no row changes nothing.
    q.SetSql("UPDATE TBFILES SET ENCAMINHADO = 'S' WHERE TOKEN = :TOKEN");
    q.SetString("TOKEN", token);
    q.ExecSQL();
    t.Commit();
}

}  // namespace servidor
