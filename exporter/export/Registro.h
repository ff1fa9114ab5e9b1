// The shipment record: the TBFILES row that tells the service what was uploaded and for whom,
// and the token that names it in the e-mail request.
//
// `RegistroEnvio` holds the fifteen column values; `Instrucao` writes the INSERT statement, texts
// as SQL string literals with every single quote doubled, numbers as bare decimal digits, so no
// value can end its literal early. `GerarToken` makes a fresh GUID-based token of 36 characters
// (upper-case hexadecimal digits and four "-"), or "" when no GUID can be made. Nothing here
// talks to the service; the export run sends the statement.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelorim {

inline constexpr std::string_view kInsertTbfiles =
    "INSERT INTO TBFILES (NOME, REMETENTE, DESTINO, ENCAMINHADO, MENSAGEM, COMPETENCIA, QNTNFCE, "
    "QNTCFE, QNTNFE, TOTAL_CFE, TOTAL_NFCE, TOTAL_NFE, AUSENTES_CFE, AUSENTES_NFCE, TOKEN)";

// 'texto' with each single quote doubled.
std::string LiteralSql(std::string_view texto);

// The missing numbers joined by ", ", or "N" when there are none.
std::string ListaAusentes(const std::vector<std::string>& numeros);

std::string GerarToken();

struct RegistroEnvio {
    std::string Nome;
    std::string Remetente;
    std::string Destino;
    std::string Encaminhado = "N";
    std::string Mensagem;
    std::string Competencia;
    int QntNfce = 0;
    int QntCfe = 0;
    int QntNfe = 0;
    int TotalCfe = 0;
    int TotalNfce = 0;
    int TotalNfe = 0;
    std::string AusentesCfe = "N";
    std::string AusentesNfce = "N";
    std::string Token;

    std::string Instrucao() const;
};

}  // namespace pelorim
