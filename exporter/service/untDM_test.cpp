/*
 * Tests Tdm against a local recording HTTP server. Each test routes a canned reply, loaded from a
 * testdata file or built in place, to the query path, then runs one Tdm call and compares the
 * record set with expected maps. Registro maps each non-null field to its text, so an empty map is
 * a record whose fields are all null. Every Tdm is built from the fixture's configuration, which
 * points at that server.
 */
#include "exporter/service/untDM.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>

#include "platform/http/testing/test_servers.h"

namespace {

using platform::http::testing::CannedReply;
using platform::http::testing::LoadReply;
using platform::http::testing::RecordingServer;
using Registro = std::map<std::string, std::optional<std::string>>;

constexpr char kToken[] = "00112233445566778899aabbccddeeff";

// Testdata lives under the folder named by the environment variable, or under the current folder
// when it is unset, so without the variable the tests must run from the source root.
std::filesystem::path DadosDeTeste(const std::string& nome) {
    const char* raiz = std::getenv("PELORIM_SOURCE_DIR");
    return std::filesystem::path(raiz != nullptr ? raiz : ".") / "exporter/service/testdata" / nome;
}

// controle is Integer, so non-numeric text makes SetFieldText raise and Converter leave the field
// alone; nome holds at most 50 characters. The set comes back closed: Converter needs it opened,
// while BuscarDados opens it itself.
platform::RecordSet NovoRegistros() {
    return platform::RecordSet({{"nome", platform::FieldType::Text, 50},
                                {"controle", platform::FieldType::Integer, 0},
                                {"dh", platform::FieldType::Text, 20},
                                {"valor", platform::FieldType::Text, 20},
                                {"negativo", platform::FieldType::Text, 20}});
}

// Visits records in order with MoveTo, so when any exist it leaves the last one current. A null
// field is left out of the map instead of being stored as empty text.
std::vector<Registro> Conteudo(platform::RecordSet& registros) {
    std::vector<Registro> todos;
    for (std::size_t i = 0; i < registros.RecordCount(); ++i) {
        registros.MoveTo(i);
        Registro r;
        for (const char* campo : {"nome", "controle", "dh", "valor", "negativo"}) {
            if (!registros.IsNull(campo))
                r[campo] = registros.AsString(campo);
        }
        todos.push_back(r);
    }
    return todos;
}

class TdmTest : public ::testing::Test {
  protected:
    // Points the configuration at the recording server, so every Tdm and TfrmConecta built from
    // configuracao_ talks to it.
    TdmTest() {
        configuracao_.servidorApi = servidor_.host();
        configuracao_.tokenApi = kToken;
        configuracao_.tempoSemDados = std::chrono::seconds(1);
    }
    // Replaces whatever reply the query path had; every BuscarDados call in these cases is
    // expected to go there.
    void Responder(CannedReply resposta) {
        servidor_.Route("/consulta/putsql", std::move(resposta));
    }
    // A record set holding one earlier record, to see whether a call left it alone.
    platform::RecordSet RegistrosComAnterior() {
        auto registros = NovoRegistros();
        registros.Open();
        // Converter appends and posts, so the set holds one posted record whose nome is anterior
        // and whose other fields are null.
        Tdm::Converter(R"("nome":"anterior")", registros);
        return registros;
    }

    RecordingServer servidor_;
    ConfiguracaoServico configuracao_;
};

TEST_F(TdmTest, RepliesDecodeIntoRecordsAsTheWorkedExamplesSay) {
    struct Caso {
        std::string arquivo;
        bool resultado;
        std::vector<Registro> registros;  // when the result is false: the earlier record stays
    };
    // valores shows the sign rule: 12.50 has no sign, so its dot becomes a comma, while -12.50 and
    // x.y+1 hold a sign and keep their dots. status_302 still decodes, while 404 and 500 give
    // false.
    const std::vector<Caso> casos = {
        {"versao_pelorim.http", true, {{{"nome", "PELORIM"}, {"controle", "1"}}}},
        {"duas_linhas.http",
         true,
         {{{"nome", "A"}, {"controle", "1"}}, {{"nome", "B"}, {"controle", "2"}}}},
        {"hora.http", true, {{{"dh", "2024-05-01 10:30:00."}}}},
        {"dois_pontos_no_valor.http", true, {{{"dh", "10:30:00"}}}},
        {"valores.http", true, {{{"valor", "12,50"}, {"negativo", "-12.50"}, {"nome", "x.y+1"}}}},
        {"nulo.http", true, {{}}},
        {"campo_desconhecido.http", true, {{{"nome", "Y"}, {"controle", "7"}}}},
        {"virgula_no_valor.http", true, {{{"nome", "A"}, {"controle", "3"}}}},
        {"espacos_na_chave.http", true, {{{"nome", "A"}, {"controle", "4"}}}},
        {"sem_dois_pontos.http", true, {{}}},
        {"controle_invalido.http", true, {{{"nome", "N"}}}},
        {"erro_dois_pontos.http", true, {{}}},
        {"erro_entre_aspas.http", true, {{}}},
        {"erro_linha_seguinte.http", true, {{{"nome", "A"}, {"controle", "1"}}, {}}},
        {"so_espacos.http", true, {{}}},
        {"null_em_tudo.http", true, {{}, {}}},
        {"status_302.http", true, {{{"nome", "PELORIM"}, {"controle", "5"}}}},
        {"vazio.http", false, {}},
        {"resposta_vazia.http", false, {}},
        {"erro_palavra.http", false, {}},
        {"erro_primeira_linha.http", false, {}},
        {"status_404.http", false, {}},
        {"status_500.http", false, {}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.arquivo);
        Responder(LoadReply(DadosDeTeste(caso.arquivo)));
        auto registros = RegistrosComAnterior();
        EXPECT_EQ(
            Tdm(configuracao_).BuscarDados("select nome, controle from XTBVERSOES", registros),
            caso.resultado);
        // A false result must leave the set exactly as it was, holding only the earlier record.
        const std::vector<Registro> esperado =
            caso.resultado ? caso.registros : std::vector<Registro>{{{"nome", "anterior"}}};
        EXPECT_EQ(Conteudo(registros), esperado);
        if (caso.resultado) {
            // The current record is the one decoded from the last row.
            EXPECT_EQ(registros.AsString("nome"),
                      caso.registros.back().count("nome") ? *caso.registros.back().at("nome") : "");
        }
    }
}

TEST_F(TdmTest, OpensAClosedRecordSetAndAFailedCallKeepsTheEarlierRecords) {
    auto registros = NovoRegistros();
    Responder(LoadReply(DadosDeTeste("duas_linhas.http")));
    ASSERT_TRUE(Tdm(configuracao_).BuscarDados("q", registros));
    EXPECT_TRUE(registros.Active());
    Responder(LoadReply(DadosDeTeste("versao_pelorim.http")));
    // Two records before and one row now must give one record after, not three.
    ASSERT_TRUE(Tdm(configuracao_).BuscarDados("q", registros));
    EXPECT_EQ(registros.RecordCount(), 1u);  // emptied before decoding
    Responder(LoadReply(DadosDeTeste("erro_palavra.http")));
    // A reply whose first row holds the word error gives false and must not touch the record
    // decoded by the previous call.
    EXPECT_FALSE(Tdm(configuracao_).BuscarDados("q", registros));
    EXPECT_EQ(Conteudo(registros),
              (std::vector<Registro>{{{"nome", "PELORIM"}, {"controle", "1"}}}));
}

TEST_F(TdmTest, UnreachableServiceGivesFalseAndLeavesTheRecordSet) {
    // ClosedPort gives a port with no listener, so the exchange fails before any reply arrives.
    configuracao_.servidorApi =
        "127.0.0.1:" + std::to_string(platform::http::testing::ClosedPort());
    auto registros = RegistrosComAnterior();
    EXPECT_FALSE(Tdm(configuracao_).BuscarDados("q", registros));
    EXPECT_EQ(registros.RecordCount(), 1u);
}

TEST_F(TdmTest, GravarDadosAndEnviarEmailForwardTheirRequests) {
    CannedReply ok;
    // One route on the common prefix is expected to answer both the statement request and the
    // e-mail request.
    servidor_.Route("/consulta/", ok);
    const Tdm dm(configuracao_);
    EXPECT_TRUE(dm.GravarDados("INSERT INTO TBFILES (NOME) VALUES ( 'a.zip' )"));
    EXPECT_TRUE(dm.EnviarEmail("0A1B2C3D-0000-1111-2222-333344445555"));
    const auto pedidos = servidor_.Requests();
    ASSERT_EQ(pedidos.size(), 2u);
    // GravarDados posts the statement itself as the body; EnviarEmail sends no body and puts the
    // token at the end of the path.
    EXPECT_EQ(pedidos[0].path, "/consulta/putsql");
    EXPECT_EQ(pedidos[0].body, "INSERT INTO TBFILES (NOME) VALUES ( 'a.zip' )");
    EXPECT_EQ(pedidos[1].path, "/consulta/enviar/0A1B2C3D-0000-1111-2222-333344445555");
    EXPECT_EQ(pedidos[1].body, "");
    servidor_.Route("/consulta/", LoadReply(DadosDeTeste("status_500.http")));
    EXPECT_FALSE(dm.GravarDados("x"));
    EXPECT_FALSE(dm.EnviarEmail("x"));
}

// Replies no real service sends: each must decode in reasonable time without a crash, keep
// the rule "one record per row", and never fail on the row's text.
TEST_F(TdmTest, HostileRepliesDecodeWithoutFailing) {
    // A fixed seed makes the 256 KiB of random bytes the same on every run.
    std::mt19937 aleatorio(7);
    std::string binario(1 << 18, '\0');
    for (char& c : binario)
        c = static_cast<char>(aleatorio() & 0xFF);
    // Each row has a distinct nome and controle, so the last record can be checked after the loop.
    std::string muitasLinhas = "[";
    for (int i = 0; i < 20000; ++i)
        muitasLinhas += (i ? "},{" : "{") + std::string(R"("nome":"N)") + std::to_string(i) +
                        R"(","controle":)" + std::to_string(i) + "";
    muitasLinhas += "}]";
    struct Caso {
        std::string nome;
        std::string corpo;
        std::size_t linhas;  // 0: whatever the splitter gives
    };
    // A body of 262,144 commas makes Converter walk 262,145 pairs. BuscaLembrada remembers the
    // colon search, even a failed one, so the colon is looked for once rather than once per comma.
    // The no-braces body is one pair whose 200,000-character key names no field.
    const std::vector<Caso> casos = {
        {"only commas", std::string(1 << 18, ','), 1},
        {"only colons", std::string(1 << 18, ':'), 1},
        {"commas then one colon", std::string(1 << 18, ',') + ":x", 1},
        {"only row separators",
         [] {
             std::string s;
             for (int i = 0; i < 50000; ++i)
                 s += "},{";
             return s;
         }(),
         50000},
        {"no braces", std::string(200000, 'a') + ":" + std::string(200000, 'b'), 1},
        {"binary", binario, 0},
        {"null everywhere",
         [] {
             // Every key here, quoted or not, comes out of cleaning as null, which names no field,
             // so the row decodes into a record with every field null.
             std::string s = "[{";
             for (int i = 0; i < 20000; ++i)
                 s += "null:null,\"null\":\"null\",";
             return s + "null}]";
         }(),
         1},
        {"huge, many rows", muitasLinhas, 20000},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        CannedReply resposta;
        resposta.body = caso.corpo;
        Responder(resposta);
        auto registros = NovoRegistros();
        std::vector<std::string> linhas;
        // The row count comes from ConsultarSql directly. BuscarDados may give false on such text,
        // but when it gives true it must have appended exactly one record per row.
        const bool consultou = TfrmConecta(configuracao_).ConsultarSql("q", linhas);
        ASSERT_TRUE(consultou);
        if (caso.linhas != 0) {
            EXPECT_EQ(linhas.size(), caso.linhas);
        }
        const bool buscou = Tdm(configuracao_).BuscarDados("q", registros);
        if (buscou) {
            EXPECT_EQ(registros.RecordCount(), linhas.size());
        }
    }
    auto registros = NovoRegistros();
    // The last reply routed in the loop is the many-rows body, so this fetch decodes its 20,000
    // rows again and the last record holds its own values.
    EXPECT_TRUE(Tdm(configuracao_).BuscarDados("q", registros));
    registros.MoveTo(19999);
    EXPECT_EQ(registros.AsString("nome"), "N19999");
    EXPECT_EQ(registros.AsInteger("controle"), 19999);
}

TEST(TdmConverter, EachRowBecomesOneRecordWhateverItHolds) {
    struct Caso {
        std::string linha;
        Registro registro;
    };
    // Quotes become # and every # is then removed, so a # inside a value is lost too. The key is
    // cut at the first colon, but the value runs to the next comma, so nome:"x":"y" gives x:y. A
    // later duplicate key overwrites, unless its value fails conversion. A 60-character value
    // keeps its first 50.
    const std::vector<Caso> casos = {
        {R"("valor":"12.50")", {{"valor", "12,50"}}},
        {R"("valor":"-12.50")", {{"valor", "-12.50"}}},
        {R"("valor":"+1.5")", {{"valor", "+1.5"}}},
        {R"("nome":"a#b""c")", {{"nome", "abc"}}},
        {R"("no:me":"x")", {}},  // the key loses its colon only up to the first one
        {R"(nome:"x":"y")", {{"nome", "x:y"}}},
        {R"("nome":"primeiro","nome":"segundo")", {{"nome", "segundo"}}},
        {R"("controle":"7","controle":"abc")", {{"controle", "7"}}},
        {R"("nome":"",)", {}},
        {"", {}},
        {",,,", {}},
        {R"("nome": "  com espaço  " )", {{"nome", "com espaço"}}},
        {R"("nome":"Ünïcode é")", {{"nome", "Ünïcode é"}}},
        {R"("nome":")" + std::string(60, 'x') + "\"", {{"nome", std::string(50, 'x')}}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.linha);
        auto registros = NovoRegistros();
        registros.Open();
        EXPECT_TRUE(Tdm::Converter(caso.linha, registros));
        // Converter must leave the record posted, not in edit.
        EXPECT_FALSE(registros.Editing());
        EXPECT_EQ(Conteudo(registros), std::vector<Registro>{caso.registro});
    }
}

}  // namespace
