// Feeds arbitrary replies to the row splitter and the row decoder. Layout of an input: byte 0
// is the length of a separator (taken from the bytes after it), the rest is the reply text.
// Checks the splitter's promises, splits at "},{" as the service client does, decodes every row
// and compares the decoder with a step-by-step form that copies every key and value, so the
// shortcuts the decoder takes (remembered searches, keys that cannot name a field) change
// nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "exporter/service/untDM.h"
#include "exporter/strings/StrCon.h"
#include "platform/error.h"

namespace {

void Exigir(bool condicao) {
    if (!condicao)
        std::abort();
}

platform::RecordSet NovoRegistros() {
    return platform::RecordSet({{"nome", platform::FieldType::Text, 50},
                                {"controle", platform::FieldType::Integer, 0},
                                {"dh", platform::FieldType::Text, 20},
                                {"null", platform::FieldType::Text, 8}});
}

// The decoding steps one by one, with nothing skipped.
void ConverterPassoAPasso(std::string_view linha, platform::RecordSet& registros) {
    const TStringCollection& sc = StringCollection;
    std::string s = sc.RemoverTodos("{", linha);
    s = sc.RemoverTodos("[", s);
    s = sc.RemoverTodos("},", s);
    s = sc.RemoverTodos("}", s);
    s = sc.RemoverTodos("]", s);
    registros.Append();
    const int n = sc.Contar(s, TConjuntoCaracteres(",")) + 1;
    int c = 0, d = 0;
    for (int i = 0; i < n; ++i) {
        const int f = sc.Posicao(":", s, d + 1, false);
        const int e = sc.Posicao(",", s, d + 1, false);
        std::string chave = sc.Copiar(s, c, f - c);
        chave = sc.RemoverTodos(":", chave);
        chave = sc.Substituir(chave, TConjuntoCaracteres("\""), '#');
        chave = sc.RemoverTodos("#", chave);
        chave = sc.AparaControles(chave, ' ');
        std::string valor = e != 0 ? sc.Copiar(s, f + 1, e - f)
                                   : sc.Copiar(s, f + 1, static_cast<int>(s.size()) - f);
        valor = sc.AparaControles(valor, ' ');
        valor = sc.Substituir(valor, TConjuntoCaracteres("\""), '#');
        valor = sc.RemoverTodos(",", valor);
        valor = sc.RemoverTodos("#", valor);
        valor = sc.AparaControles(valor, ' ');
        if (sc.Contar(valor, TConjuntoCaracteres("+-")) == 0)
            valor = sc.Substituir(valor, TConjuntoCaracteres("."), ',');
        if (valor != "null") {
            try {
                registros.SetFieldText(chave, valor);
            } catch (const platform::Error&) {
            }
        }
        c = e + 1;
        d = e;
    }
    registros.Post();
}

void Comparar(platform::RecordSet& a, platform::RecordSet& b) {
    Exigir(a.RecordCount() == b.RecordCount());
    for (std::size_t i = 0; i < a.RecordCount(); ++i) {
        a.MoveTo(i);
        b.MoveTo(i);
        for (const char* campo : {"nome", "controle", "dh", "null"}) {
            Exigir(a.IsNull(campo) == b.IsNull(campo));
            if (!a.IsNull(campo))
                Exigir(a.AsString(campo) == b.AsString(campo));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    if (tamanho == 0)
        return 0;
    const std::string_view tudo(reinterpret_cast<const char*>(dados), tamanho);
    const std::size_t n = std::min<std::size_t>(dados[0] % 5, tamanho - 1);
    const std::string_view separador = tudo.substr(1, n);
    const std::string_view texto = tudo.substr(1 + n);

    const auto partes = TfrmConecta::Explode(texto, separador);
    Exigir(texto.empty() == partes.empty());
    std::size_t total = 0;
    for (const std::string& parte : partes) {
        Exigir(StringCollection.AparaControles(parte, ' ') == parte);
        if (separador.size() >= 2)
            Exigir(parte.find(separador) == std::string::npos);
        total += parte.size();
    }
    Exigir(total <= texto.size());

    const auto linhas = TfrmConecta::Explode(texto, "},{");
    auto rapido = NovoRegistros();
    auto lento = NovoRegistros();
    rapido.Open();
    lento.Open();
    for (const std::string& linha : linhas) {
        Exigir(Tdm::Converter(linha, rapido));
        ConverterPassoAPasso(linha, lento);
    }
    Exigir(rapido.RecordCount() == linhas.size());
    Comparar(rapido, lento);
    (void)TfrmConecta::RetornaPorcentagem(static_cast<std::int64_t>(tamanho),
                                          static_cast<std::int64_t>(dados[0]));
    return 0;
}
