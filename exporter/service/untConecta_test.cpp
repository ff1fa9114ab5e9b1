/*
 * Exercises TfrmConecta against in-process HTTP servers. RecordingServer routes by path and
 * records every request, while RawServer runs a script on the raw connection to reset or stall it.
 * The request tests inspect the method, version, target, headers and body that were recorded. The
 * failure test points every operation at each broken host, and the upload test checks the
 * multipart part and the order of hook calls seen by a stub listener. Explode and
 * RetornaPorcentagem are checked as pure functions against tables of cases.
 */
#include "exporter/service/untConecta.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <tuple>

#include "platform/error.h"
#include "platform/http/client.h"
#include "platform/http/testing/test_servers.h"
#include "platform/test_support.h"

namespace {

using platform::http::testing::CannedReply;
using platform::http::testing::LoadReply;
using platform::http::testing::ParseReply;
using platform::http::testing::RawConnection;
using platform::http::testing::RawServer;
using platform::http::testing::RecordingServer;

// A token distinctive enough that finding it in an address, target or masked text shows exactly
// where it was inserted.
constexpr char kToken[] = "0123456789abcdef0123456789abcdef";

std::filesystem::path DadosDeTeste(const std::string& nome) {
    // Falls back to the working directory when the variable is unset, so the tests must then run
    // from the source root.
    const char* raiz = std::getenv("PELORIM_SOURCE_DIR");
    return std::filesystem::path(raiz != nullptr ? raiz : ".") / "exporter/service/testdata" / nome;
}

ConfiguracaoServico Configuracao(const std::string& host) {
    ConfiguracaoServico configuracao;
    configuracao.servidorApi = host;
    configuracao.tokenApi = kToken;
    // A one-second stall limit keeps the stalled-reply case short.
    configuracao.tempoSemDados = std::chrono::seconds(1);
    return configuracao;
}

TEST(TfrmConecta, QueryRequestHasTheFixedShape) {
    RecordingServer servidor;
    servidor.Route("/consulta/putsql", LoadReply(DadosDeTeste("versao_pelorim.http")));
    const TfrmConecta conecta(Configuracao(servidor.host()));
    std::vector<std::string> linhas{"kept"};

    // The surrounding whitespace is trimmed, and 'ã' and 'ç' (two bytes each) become one '?' each,
    // which gives the 31-byte body checked below.
    ASSERT_TRUE(conecta.ConsultarSql(" \t select 'ação' from rdb$database \r\n", linhas));

    // The canned reply holds no "},{", so exactly one row is appended after the kept entry.
    EXPECT_EQ(linhas, (std::vector<std::string>{"kept", R"([{"nome":"PELORIM","controle":1}])"}));
    const auto pedido = servidor.OnlyRequest();
    const std::string endereco =
        "http://" + servidor.host() + "/consulta/putsql?header=no&token=" + kToken;
    EXPECT_EQ(pedido.method, "POST");
    EXPECT_EQ(pedido.version, "HTTP/1.0");
    EXPECT_EQ(pedido.target, "/consulta/putsql?header=no&token=" + std::string(kToken));
    EXPECT_EQ(pedido.Header("Host"), servidor.host());
    EXPECT_EQ(pedido.Header("Content-Type"), "text/plain");
    EXPECT_EQ(pedido.HeaderCount("Content-Type"), 1u);
    EXPECT_EQ(pedido.Header("Content-Encoding"), "multipart/form-data");
    EXPECT_EQ(pedido.Header("Referer"), endereco);
    EXPECT_EQ(pedido.body, "select 'a??o' from rdb$database");
    EXPECT_EQ(pedido.Header("Content-Length"), "31");
    EXPECT_EQ(conecta.EnderecoComando("putsql"), endereco);
}

TEST(TfrmConecta, BodyIsTrimmedAndSevenBit) {
    // Control bytes such as \x01 and \x1f are trimmed at the ends but kept inside the text. In the
    // malformed case, \xc3 before 'c' and \xe2\x82 before 'd' are each one incomplete piece, as
    // PedacoUtf8 measures them.
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"  select 1  ", "select 1"},
        {"\t\r\n x \x01\x1f", "x"},
        {"a\tb\nc", "a\tb\nc"},          // inside the text nothing changes
        {"ção", "??o"},                  // one "?" per character, not per byte
        {"preço €5 😀!", "pre?o ?5 ?!"},  // 2-, 3- and 4-byte characters
        {"a\xff"
         "b\xc3"
         "c\xe2\x82"
         "d",
         "a?b?c?d"},              // malformed pieces: one "?" each
        {"\xed\xa0\x80", "???"},  // a surrogate is no character
        {"", ""},
        {"   ", ""},
    };
    for (const auto& [texto, corpo] : casos)
        EXPECT_EQ(TfrmConecta::CorpoDaRequisicao(texto), corpo) << texto;
}

TEST(TfrmConecta, LocalModeSendsCommandsToLocalhostButUploadsToTheService) {
    RecordingServer servico;
    RecordingServer local;  // reached as "localhost:<port>"
    servico.Route("/", ParseReply("HTTP/1.1 200 OK\r\n\r\n[{\"dh\":\"x\"}]"));
    local.Route("/", ParseReply("HTTP/1.1 200 OK\r\n\r\n[{\"dh\":\"x\"}]"));
    ConfiguracaoServico configuracao = Configuracao(servico.host());
    configuracao.modoLocal = true;
    // The second server is reached only through hostLocal, so requests arriving there prove they
    // used the local host.
    configuracao.hostLocal = "localhost:" + std::to_string(local.port());
    const TfrmConecta conecta(configuracao);
    platform::testing::TempDir pasta;
    platform::testing::WriteFile(pasta / "a.zip", "zip");

    std::vector<std::string> linhas;
    EXPECT_TRUE(conecta.ConsultarSql("select current_timestamp as dh from rdb$database", linhas));
    EXPECT_TRUE(conecta.ExecutarSql("update x"));
    EXPECT_TRUE(conecta.SolicitarEmail("abc"));
    EXPECT_TRUE(conecta.EnviarArquivo(pasta / "a.zip"));

    const auto locais = local.Requests();
    // The query, statement and e-mail requests land here; the upload does not.
    ASSERT_EQ(locais.size(), 3u);
    for (const auto& pedido : locais) {
        EXPECT_EQ(pedido.Header("Host"), configuracao.hostLocal);
        // rfind with start position 0 can only match at the beginning, so this checks that the
        // Referer starts with the local command address.
        EXPECT_EQ(pedido.Header("Referer").value_or("").rfind(
                      "http://" + configuracao.hostLocal + "/consulta/", 0),
                  0u);
    }
    const auto pedido = servico.OnlyRequest();
    // The upload alone reaches the service server.
    EXPECT_EQ(pedido.path, "/consulta/fupload");
}

TEST(TfrmConecta, EmailRequestNamesTheShipmentInThePathWithAnEmptyBody) {
    RecordingServer servidor;
    servidor.Route("/", CannedReply{});
    const TfrmConecta conecta(Configuracao(servidor.host()));
    EXPECT_TRUE(conecta.SolicitarEmail("abc"));
    EXPECT_TRUE(conecta.SolicitarEmail(""));  // no token could be made: still asked
    EXPECT_TRUE(conecta.SolicitarEmail("a/b?c#d ç"));
    const auto pedidos = servidor.Requests();
    ASSERT_EQ(pedidos.size(), 3u);
    EXPECT_EQ(pedidos[0].target, "/consulta/enviar/abc?header=no&token=" + std::string(kToken));
    EXPECT_EQ(pedidos[0].body, "");
    EXPECT_EQ(pedidos[0].Header("Content-Length"), "0");
    // An empty token still leaves the trailing slash after "enviar".
    EXPECT_EQ(pedidos[1].path, "/consulta/enviar/");
    // Whatever the argument holds, it stays one path segment and the token stays in the query.
    EXPECT_EQ(pedidos[2].target,
              "/consulta/enviar/a%2Fb%3Fc%23d%20%C3%A7?header=no&token=" + std::string(kToken));
}

TEST(TfrmConecta, QueryResultFollowsTheReply) {
    struct Caso {
        std::string corpo;
        bool resultado;
        std::vector<std::string> linhas;
    };
    // An empty body adds no row yet returns true, while "   " trims to one empty row. "[ ]" is not
    // exactly "[]", so it counts as data. "[{a},{b}]" splits into two rows that keep the outer
    // bracket halves.
    const std::vector<Caso> casos = {
        {" \r\n[] \n", false, {"kept"}},
        {"[{x}]", true, {"kept", "[{x}]"}},
        {"[{a},{b}]", true, {"kept", "[{a", "b}]"}},
        {"[{a}, {b}]", true, {"kept", "[{a}, {b}]"}},  // the separator is exact
        {"", true, {"kept"}},
        {"   ", true, {"kept", ""}},
        {"[ ]", true, {"kept", "[ ]"}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.corpo);
        RecordingServer servidor;
        CannedReply resposta;
        resposta.body = caso.corpo;
        servidor.Route("/", resposta);
        std::vector<std::string> linhas{"kept"};
        EXPECT_EQ(TfrmConecta(Configuracao(servidor.host())).ConsultarSql("q", linhas),
                  caso.resultado);
        EXPECT_EQ(linhas, caso.linhas);
    }
}

TEST(TfrmConecta, EveryFailedExchangeIsFalse) {
    // The vectors own the servers, so each keeps listening until the loop has run every case; the
    // lambdas return only the host text.
    std::vector<std::unique_ptr<RecordingServer>> gravadores;
    std::vector<std::unique_ptr<RawServer>> brutos;
    auto comResposta = [&](const std::string& arquivo) {
        gravadores.push_back(std::make_unique<RecordingServer>());
        gravadores.back()->Route("/", LoadReply(DadosDeTeste(arquivo)));
        return gravadores.back()->host();
    };
    auto bruto = [&](RawServer::Script script) {
        brutos.push_back(std::make_unique<RawServer>(std::move(script)));
        return brutos.back()->host();
    };
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"404", comResposta("status_404.http")},
        {"500", comResposta("status_500.http")},
        {"refused", "127.0.0.1:" + std::to_string(platform::http::testing::ClosedPort())},
        {"reset", bruto([](RawConnection& c) {
             // The connection is reset after the request is read, so no status line ever arrives.
             c.ReadRequest();
             c.Reset();
         })},
        {"stall", bruto([](RawConnection& c) {
             c.ReadRequest();
             // Announces 10 body bytes but sends 2 and then goes silent, so the one-second stall
             // limit ends the exchange.
             c.Write("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n[{");
             c.WaitForStop();
         })},
    };
    platform::testing::TempDir pasta;
    platform::testing::WriteFile(pasta / "a.zip", "zip");
    for (const auto& [nome, host] : casos) {
        SCOPED_TRACE(nome);
        const TfrmConecta conecta(Configuracao(host));
        std::vector<std::string> linhas;
        EXPECT_FALSE(conecta.ConsultarSql("q", linhas));
        // A failed query appends nothing.
        EXPECT_TRUE(linhas.empty());
        EXPECT_FALSE(conecta.ExecutarSql("q"));
        EXPECT_FALSE(conecta.SolicitarEmail("t"));
        EXPECT_FALSE(conecta.EnviarArquivo(pasta / "a.zip"));
    }
    // A redirect is not followed, and completes the exchange.
    const TfrmConecta conecta(Configuracao(comResposta("status_302.http")));
    // The 302 counts as a completed exchange, so both calls return true.
    EXPECT_TRUE(conecta.ExecutarSql("q"));
    EXPECT_TRUE(conecta.EnviarArquivo(pasta / "a.zip"));
    // Exactly one request per call reached the redirecting server.
    EXPECT_EQ(gravadores.back()->Requests().size(), 2u);
}

// What a main window does with the hooks: the bar's maximum and position as it would hold them.
class Janela : public OuvinteTransferencia {
  public:
    std::vector<std::string> eventos;
    void InicioTransferencia(std::int64_t tamanho) override {
        eventos.push_back("inicio " + std::to_string(tamanho));
        // Each start resets the maximum, so the reply's progress is measured against the reply
        // size and not the body's.
        maximo_ = tamanho;
    }
    void ProgressoTransferencia(std::int64_t transferido) override {
        eventos.push_back("progresso " + std::to_string(transferido) + " " +
                          TfrmConecta::RetornaPorcentagem(transferido, maximo_));
    }
    void FimTransferencia() override { eventos.push_back("fim"); }

  private:
    std::int64_t maximo_ = 0;
};

TEST(TfrmConecta, UploadStreamsTheFileAsImagePartAndReportsProgress) {
    platform::testing::TempDir pasta;
    std::mt19937 aleatorio(1);
    // Bytes from a fixed seed make the file of 2 MiB plus 5 identical on every run.
    std::string conteudo(2 * 1024 * 1024 + 5, '\0');
    for (char& c : conteudo)
        c = static_cast<char>(aleatorio() & 0xFF);
    // A name with spaces checks that the filename reaches the part unchanged.
    platform::testing::WriteFile(pasta / "1 - JAN2016 - 12345678000199.zip", conteudo);
    RecordingServer servidor;
    servidor.Route("/consulta/fupload", LoadReply(DadosDeTeste("upload_ok.http")));
    Janela janela;

    ASSERT_TRUE(TfrmConecta(Configuracao(servidor.host()), &janela)
                    .EnviarArquivo(pasta / "1 - JAN2016 - 12345678000199.zip"));

    const auto pedido = servidor.OnlyRequest();
    EXPECT_EQ(pedido.method, "POST");
    EXPECT_EQ(pedido.version, "HTTP/1.0");
    EXPECT_EQ(pedido.target, "/consulta/fupload?token=" + std::string(kToken));
    // Unlike Postar, the upload sends no Referer.
    EXPECT_FALSE(pedido.Header("Referer").has_value());
    ASSERT_EQ(pedido.parts.size(), 1u);
    EXPECT_EQ(pedido.parts[0].name, "image");
    EXPECT_EQ(pedido.parts[0].filename, "1 - JAN2016 - 12345678000199.zip");
    EXPECT_EQ(pedido.parts[0].contentType, "multipart/form-data");
    EXPECT_TRUE(pedido.parts[0].content == conteudo);

    // Body: starts with its size, climbs to 100%, ends; then the 8-byte reply the same way.
    const std::string tamanho = pedido.Header("Content-Length").value_or("?");
    const auto& e = janela.eventos;
    // The body needs at least a start, a progress event and an end, and the reply adds three more
    // events.
    ASSERT_GE(e.size(), 6u);
    EXPECT_EQ(e.front(), "inicio " + tamanho);
    const auto fimDoCorpo = std::find(e.begin(), e.end(), "fim");
    ASSERT_NE(fimDoCorpo, e.end());
    // A first "fim" at index 3 or later means at least two progress events came between the body's
    // start and end.
    EXPECT_GT(fimDoCorpo - e.begin(), 2);
    EXPECT_EQ(*(fimDoCorpo - 1), "progresso " + tamanho + " 100%");
    // Everything after the body's end belongs to the 8-byte reply, reported through the same
    // hooks.
    EXPECT_EQ(std::vector<std::string>(fimDoCorpo + 1, e.end()),
              (std::vector<std::string>{"inicio 8", "progresso 8 100%", "fim"}));
}

TEST(TfrmConecta, UploadOfAFileThatCannotBeOpenedRaises) {
    RecordingServer servidor;
    platform::testing::TempDir pasta;
    const TfrmConecta conecta(Configuracao(servidor.host()));
    // The throw comes before any connection is made, so the server records nothing.
    EXPECT_THROW(conecta.EnviarArquivo(pasta / "ausente.zip"), platform::Error);
    EXPECT_TRUE(servidor.Requests().empty());
}

TEST(TfrmConecta, AddressesShowTheTokenOnlyUnmasked) {
    const TfrmConecta conecta(Configuracao("servico.local:8080"));
    for (const std::string& endereco :
         {conecta.EnderecoComando("putsql"), conecta.EnderecoComando("enviar", "T"),
          conecta.EnderecoUpload()}) {
        EXPECT_NE(endereco.find(kToken), std::string::npos);
        const std::string mascarado = platform::http::MaskToken(endereco);
        EXPECT_EQ(mascarado.find(kToken), std::string::npos) << mascarado;
        // The masked form keeps the parameter name and replaces its value with "****".
        EXPECT_NE(mascarado.find("token=****"), std::string::npos);
    }
    EXPECT_EQ(conecta.EnderecoUpload(),
              "http://servico.local:8080/consulta/fupload?token=" + std::string(kToken));
    EXPECT_EQ(
        conecta.EnderecoComando("enviar", "abc"),
        "http://servico.local:8080/consulta/enviar/abc?header=no&token=" + std::string(kToken));
}

TEST(TfrmConectaExplode, SplitsAtTheSeparatorAndTrimsEachRow) {
    struct Caso {
        std::string texto;
        std::string separador;
        std::vector<std::string> linhas;
    };
    // "a}},{{b" shows a match found mid-text with the braces around it kept. "a},{},{b" gives an
    // empty middle row. A text that is only the separator gives one empty row, not two.
    const std::vector<Caso> casos = {
        {"[{a},{b}]", "},{", {"[{a", "b}]"}},
        {"", "},{", {}},
        {"x", "},{", {"x"}},
        {"   ", "},{", {""}},
        {"},{", "},{", {""}},
        {"a},{", "},{", {"a"}},
        {"a},{},{b", "},{", {"a", "", "b"}},
        {" a },{\tb\n", "},{", {"a", "b"}},
        {"a}},{{b", "},{", {"a}", "{b"}},
        {"a,b,", ",", {"a", "b,"}},  // the last byte always closes the last row
        {"ab", "", {"ab"}},          // an empty separator never matches
        {"aaa", "aa", {"", "a"}},
    };
    for (const Caso& caso : casos) {
        EXPECT_EQ(TfrmConecta::Explode(caso.texto, caso.separador), caso.linhas)
            << caso.texto << " / " << caso.separador;
    }
}

TEST(TfrmConectaRetornaPorcentagem, RoundsHalvesAwayFromZero) {
    // 1 of 8 is 12.5 and rounds up to 13, while -1 of 8 is -12.5 and rounds to -13. -1 of 300
    // prints 0% instead of -0%. The last pair, in the billions, is computed in double.
    const std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> casos = {
        {1, 3, "33%"},   {2, 3, "67%"},   {1, 8, "13%"},  {5, 0, "0%"},
        {0, 5, "0%"},    {5, 5, "100%"},  {3, 200, "2%"}, {1, 200, "1%"},
        {-1, 8, "-13%"}, {-1, 300, "0%"}, {7, 2, "350%"}, {4'000'000'000LL, 8'000'000'000LL, "50%"},
    };
    for (const auto& [parte, todo, texto] : casos)
        EXPECT_EQ(TfrmConecta::RetornaPorcentagem(parte, todo), texto) << parte << "/" << todo;
}

}  // namespace
