#include "exporter/service/untDM.h"

#include <string>
#include <utility>
#include <vector>

#include "exporter/strings/StrCon.h"
#include "platform/error.h"

namespace {

constexpr TConjuntoCaracteres kAspas("\"");
constexpr TConjuntoCaracteres kVirgula(",");
constexpr TConjuntoCaracteres kSinais("+-");
constexpr TConjuntoCaracteres kPonto(".");

// Posicao of one text, remembered: asking again from a later start reuses the last answer
// while it still holds, so a row of many commas and few colons costs one pass, not one pass
// per comma.
class BuscaLembrada {
  public:
    BuscaLembrada(std::string_view alvo, std::string_view texto) : alvo_(alvo), texto_(texto) {}
    int Desde(int inicio) {
        if (!(buscou_ && inicio >= desde_ && (achou_ == 0 || achou_ >= inicio))) {
            buscou_ = true;
            desde_ = inicio;
            achou_ = StringCollection.Posicao(alvo_, texto_, inicio, false);
        }
        return achou_;
    }

  private:
    std::string_view alvo_;
    std::string_view texto_;
    bool buscou_ = false;
    int desde_ = 0;
    int achou_ = 0;
};

}  // namespace

Tdm::Tdm(TfrmConecta conecta) : conecta_(std::move(conecta)) {}

Tdm::Tdm(ConfiguracaoServico configuracao) : conecta_(std::move(configuracao)) {}

bool Tdm::BuscarDados(std::string_view sql, platform::RecordSet& registros) const {
    std::vector<std::string> linhas;
    if (!conecta_.ConsultarSql(sql, linhas))
        return false;
    // An empty reply has no row to decode: like "[]", it is no answer.
    if (linhas.empty())
        return false;
    if (StringCollection.ContemPalavra("error", linhas.front()))
        return false;
    if (!registros.Active())
        registros.Open();
    registros.DeleteAll();
    for (const std::string& linha : linhas)
        Converter(linha, registros);
    return true;
}

bool Tdm::Converter(std::string_view linha, platform::RecordSet& registros) {
    const TStringCollection& sc = StringCollection;
    std::string s = sc.RemoverTodos("{", linha);
    s = sc.RemoverTodos("[", s);
    s = sc.RemoverTodos("},", s);
    s = sc.RemoverTodos("}", s);
    s = sc.RemoverTodos("]", s);

    registros.Append();
    const int pares = sc.Contar(s, kVirgula) + 1;
    const int tamanho = static_cast<int>(s.size());  // Contar has checked that it fits
    BuscaLembrada doisPontos(":", s);
    int c = 0;  // start of the current key
    int d = 0;  // position of the last comma used
    for (int i = 0; i < pares; ++i) {
        const int f = doisPontos.Desde(d + 1);
        const int e = sc.Posicao(",", s, d + 1, false);
        // Without a colon the key is empty; with the colon past the next comma the key holds
        // that comma. Neither names a field, so neither is worth cutting out.
        if (f != 0 && (e == 0 || e > f)) {
            std::string chave = sc.Copiar(s, c, f - c);
            chave = sc.RemoverTodos(":", chave);
            chave = sc.Substituir(chave, kAspas, '#');
            chave = sc.RemoverTodos("#", chave);
            chave = sc.AparaControles(chave, ' ');
            if (registros.HasField(chave)) {
                std::string valor =
                    e != 0 ? sc.Copiar(s, f + 1, e - f) : sc.Copiar(s, f + 1, tamanho - f);
                valor = sc.AparaControles(valor, ' ');
                valor = sc.Substituir(valor, kAspas, '#');
                valor = sc.RemoverTodos(",", valor);
                valor = sc.RemoverTodos("#", valor);
                valor = sc.AparaControles(valor, ' ');
                if (sc.Contar(valor, kSinais) == 0)
                    valor = sc.Substituir(valor, kPonto, ',');
                if (valor != "null") {
                    try {
                        registros.SetFieldText(chave, valor);
                    } catch (const platform::ConvertError&) {
                        // A value the field cannot take leaves the field as it was.
                    }
                }
            }
        }
        c = e + 1;
        d = e;
    }
    registros.Post();
    return true;
}

bool Tdm::GravarDados(std::string_view sql) const {
    return conecta_.ExecutarSql(sql);
}

bool Tdm::EnviarEmail(std::string_view token) const {
    return conecta_.SolicitarEmail(token);
}
