/*
 * Builds the TBFILES INSERT from a RegistroEnvio, with texts as quoted literals and counts as
 * digits, in column-list order. Also provides the missing-number list and the GUID token.
 */
#include "exporter/export/Registro.h"

#include "exporter/strings/StrCon.h"
#include "platform/guid.h"

namespace pelorim {

std::string LiteralSql(std::string_view texto) {
    std::string literal = "'";
    for (char c : texto) {
        literal += c;
        // Each quote is copied and then doubled: D'AVILA becomes 'D''AVILA'.
        if (c == '\'')
            literal += '\'';
    }
    literal += '\'';
    return literal;
}

std::string ListaAusentes(const std::vector<std::string>& numeros) {
    if (numeros.empty())
        return "N";
    std::string lista;
    for (const std::string& n : numeros) {
        if (!lista.empty())
            lista += ", ";
        lista += n;
    }
    return lista;
}

std::string GerarToken() {
    const auto guid = platform::NewGuidText();
    if (!guid)
        return {};
    static constexpr auto kPermitidos = TConjuntoCaracteres("-") +
                                        TConjuntoCaracteres::Intervalo('0', '9') +
                                        TConjuntoCaracteres::Intervalo('A', 'Z');
    // Only "-", digits and upper-case letters are kept; any other character of the GUID text is
    // dropped.
    return StringCollection.Filtrar(*guid, kPermitidos);
}

std::string RegistroEnvio::Instrucao() const {
    const std::string valores[] = {
        LiteralSql(Nome),         LiteralSql(Remetente),     LiteralSql(Destino),
        LiteralSql(Encaminhado),  LiteralSql(Mensagem),      LiteralSql(Competencia),
        std::to_string(QntNfce),  std::to_string(QntCfe),    std::to_string(QntNfe),
        std::to_string(TotalCfe), std::to_string(TotalNfce), std::to_string(TotalNfe),
        LiteralSql(AusentesCfe),  LiteralSql(AusentesNfce),  LiteralSql(Token)};
    std::string sql(kInsertTbfiles);
    sql += " VALUES (";
    for (std::size_t i = 0; i < std::size(valores); ++i) {
        sql += i == 0 ? " " : ", ";
        sql += valores[i];
    }
    sql += " )";
    return sql;
}

}  // namespace pelorim
