/*
 * Exercises the service end to end on a free loopback port with a fresh database. Independent
 * clients drive it: the curl tool, Tdm, Python's MIME reader and Python's smtpd. Further tests
 * cover the SMTP delivery path, reading the settings file, and the built program under SIGTERM.
 */
#include "server/servidor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "exporter/service/untDM.h"
#include "platform/firebird/testing.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/recordset.h"
#include "platform/test_support.h"
#include "server/banco_firebird.h"

namespace servidor {
namespace {

namespace fs = std::filesystem;
using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

// Every fixture uses this token; it has the 32 lower-case hex characters that TokenValido
// requires.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// A service on a free loopback port, serving from its own thread, with a fresh database.
class ServidorTest : public ::testing::Test {
  protected:
    // An empty smtp leaves e-mails in saida/ as .eml files for the tests to read.
    void SetUp() override { Iniciar({}); }
    void TearDown() override { Encerrar(); }

    // The default limit of 1 << 20 = 1048576 bytes is what BodiesOverTheLimitAreRefused exceeds by
    // one byte.
    void Iniciar(const std::string& smtp, std::size_t limite = 1u << 20) {
        // Called before the database is opened, so the test's database does not use the shared
        // lock folder.
        platform::firebird::testing::UsePrivateLockFolder();
        config_.token = kToken;
        config_.smtp = smtp;
        config_.remetente = "servico@exemplo.com.br";
        config_.limite_upload_bytes = limite;
        // The database is built before the server, because the server holds a reference to it.
        banco_ = std::make_unique<BancoFirebird>(pasta_ / "dados.fdb");
        http_ = std::make_unique<Servidor>(pasta_.path(), config_, *banco_);
        porta_ = http_->ServirEmSegundoPlano("127.0.0.1", 0);
    }

    void Encerrar() {
        // The server is destroyed first: its destructor stops and joins the serving thread while
        // the database it refers to still exists.
        http_.reset();
        banco_.reset();
    }

    // servidorApi is host:port with no scheme. A different token lets a test see a refused client.
    ConfiguracaoServico Cliente(const std::string& token = kToken) const {
        ConfiguracaoServico c;
        c.servidorApi = "127.0.0.1:" + std::to_string(porta_);
        c.tokenApi = token;
        return c;
    }

    std::string Url(const std::string& caminho) const {
        return "http://127.0.0.1:" + std::to_string(porta_) + caminho;
    }

    // The curl command line tool as an independent client: "<status>\n<body>".
    std::string Curl(std::vector<std::string> args) const {
        // "-o -" sends the body to stdout, and "-w" appends a newline and the status. So "OK" with
        // status 200 comes out as "OK\n200".
        std::vector<std::string> argv = {"curl", "-s", "-o", "-", "-w", "\n%{http_code}"};
        argv.insert(argv.end(), args.begin(), args.end());
        // curl runs in the test folder, so relative "-F image=@file" paths refer to files written
        // there.
        return platform::RunAndCapture(argv, pasta_.path());
    }

    // The status is taken after the last newline, and the body is everything before it, so a body
    // may hold newlines of its own.
    static int Status(const std::string& saida_curl) {
        return std::stoi(saida_curl.substr(saida_curl.rfind('\n') + 1));
    }
    static std::string Corpo(const std::string& saida_curl) {
        return saida_curl.substr(0, saida_curl.rfind('\n'));
    }

    TempDir pasta_;
    Configuracao config_;
    std::unique_ptr<BancoFirebird> banco_;
    std::unique_ptr<Servidor> http_;
    int porta_ = 0;
};

TEST_F(ServidorTest, WrongOrMissingTokenRunsNothing) {
    banco_->ExecutarComoDono("INSERT INTO XTBVERSOES (NOME, CONTROLE) VALUES ('PELORIM', 1)");
    const std::string insert = "INSERT INTO TBFILES (NOME, TOKEN) VALUES ('x.zip', 'T1')";
    // The four cases are a wrong token, no token, the right token plus one character (33
    // characters, so the lengths differ) and an empty token.
    for (const std::string& query :
         {std::string("?header=no&token=ffffffffffffffffffffffffffffffff"),
          std::string("?header=no"), std::string("?token=") + kToken + "x",
          std::string("?token=")}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(
            Status(Curl({"-X", "POST", "--data-binary", insert, Url("/consulta/putsql" + query)})),
            403);
    }
    // An upload without any token is refused as well, and nothing lands in uploads/.
    EXPECT_EQ(Status(Curl({"-F", "image=@dados.fdb;filename=x.zip", Url("/consulta/fupload")})),
              403);
    EXPECT_FALSE(fs::exists(pasta_ / "uploads" / "x.zip"));
    // With the right token the same insert runs; a query shows it did not run before.
    EXPECT_EQ(Status(Curl({"-X", "POST", "--data-binary", insert,
                           Url(std::string("/consulta/putsql?header=no&token=") + kToken)})),
              200);
    // Tdm reports false when the server refuses its wrong token.
    EXPECT_FALSE(Tdm(Cliente("ffffffffffffffffffffffffffffffff"))
                     .GravarDados("INSERT INTO TBFILES (NOME) VALUES ('y')"));
}

TEST_F(ServidorTest, QueriesAnswerRowsTheClientDecodes) {
    banco_->ExecutarComoDono("INSERT INTO XTBVERSOES (NOME, CONTROLE) VALUES ('PELORIM', 7)");
    banco_->ExecutarComoDono("INSERT INTO XTBVERSOES (NOME, CONTROLE) VALUES ('RENZIO', 0)");
    const std::string putsql = std::string("/consulta/putsql?header=no&token=") + kToken;

    const std::string resposta =
        Curl({"--data-binary", "select nome, controle from XTBVERSOES order by nome", Url(putsql)});
    EXPECT_EQ(Status(resposta), 200);
    // Column names come back upper-case as the database gives them, integers unquoted and rows in
    // order.
    EXPECT_EQ(Corpo(resposta),
              R"([{"NOME":"PELORIM","CONTROLE":7},{"NOME":"RENZIO","CONTROLE":0}])");
    EXPECT_EQ(
        Corpo(Curl({"--data-binary", "select nome from XTBVERSOES where nome = 'X'", Url(putsql)})),
        "[]");
    // A SQL null becomes JSON null, and the quote inside the text is escaped.
    EXPECT_EQ(Corpo(Curl({"--data-binary", "select null as n, 'a\"b' as t from rdb$database",
                          Url(putsql)})),
              R"([{"N":null,"T":"a\"b"}])");

    platform::RecordSet versao(
        {{"controle", platform::FieldType::Integer}, {"nome", platform::FieldType::Text, 50}});
    // The same rows decoded by Tdm into a RecordSet with declared field types.
    Tdm dm(Cliente());
    ASSERT_TRUE(
        dm.BuscarDados("select nome, controle from XTBVERSOES where nome = 'PELORIM'", versao));
    EXPECT_EQ(versao.AsString("nome"), "PELORIM");
    EXPECT_EQ(versao.AsInteger("controle"), 7);

    platform::RecordSet hora({{"dh", platform::FieldType::Text, 20}});
    ASSERT_TRUE(dm.BuscarDados("select current_timestamp as dh from rdb$database", hora));
    EXPECT_EQ(hora.AsString("dh").size(), 20u);  // "YYYY-MM-DD HH:MM:SS." cut to the width
}

TEST_F(ServidorTest, TheDatabaseRefusesWhatTheClientUserMayNotDo) {
    banco_->ExecutarComoDono("INSERT INTO XTBVERSOES (NOME, CONTROLE) VALUES ('PELORIM', 1)");
    const std::string putsql = std::string("/consulta/putsql?header=no&token=") + kToken;
    // Each statement is refused by the client user's grants, or fails to parse. putsql answers
    // each one with at least 400 and an "error" text.
    for (const char* sql :
         {"delete from XTBVERSOES", "update XTBVERSOES set controle = 9", "select * from TBFILES",
          "drop table TBFILES", "select from where", "insert into XTBVERSOES (NOME) values ('X')",
          "create table T (A integer)"}) {
        SCOPED_TRACE(sql);
        const std::string r = Curl({"--data-binary", sql, Url(putsql)});
        EXPECT_GE(Status(r), 400);
        EXPECT_NE(Corpo(r).find("error"), std::string::npos);
    }
    // The row still reads controle 1, showing that the delete and update above did not run.
    EXPECT_EQ(Corpo(Curl({"--data-binary", "select controle from XTBVERSOES", Url(putsql)})),
              R"([{"CONTROLE":1}])");
}

TEST_F(ServidorTest, UploadNamesMustBePlainNames) {
    WriteFile(pasta_ / "arquivo.zip", "conteudo");
    const std::string fupload = std::string("/consulta/fupload?token=") + kToken;
    // Each name holds a slash, a backslash or is "..", so NomeSimples refuses it with 400 before
    // any file is opened.
    for (const char* nome : {"../fora.zip", "a/b.zip", "..", "a\\b.zip", "/etc/x"}) {
        SCOPED_TRACE(nome);
        EXPECT_EQ(
            Status(Curl({"-F", std::string("image=@arquivo.zip;filename=") + nome, Url(fupload)})),
            400);
    }
    EXPECT_FALSE(fs::exists(pasta_ / "fora.zip"));
    // A form without an "image" part gets 400.
    EXPECT_EQ(Status(Curl({"-F", "outro=@arquivo.zip", Url(fupload)})), 400);
    // A space is allowed in a plain name.
    EXPECT_EQ(Status(Curl({"-F", "image=@arquivo.zip;filename=Loja 01.zip", Url(fupload)})), 200);
    EXPECT_EQ(ReadFile(pasta_ / "uploads" / "Loja 01.zip"), "conteudo");
    for (const auto& e : fs::directory_iterator(pasta_ / "uploads")) {
        EXPECT_EQ(e.path().filename(), "Loja 01.zip");  // no temporary left behind
    }
}

TEST_F(ServidorTest, BodiesOverTheLimitAreRefused) {
    // The body is 1 MiB plus one byte. The multipart headroom lets it reach the handler, whose
    // byte count passes the limit and answers 413.
    WriteFile(pasta_ / "grande.zip", std::string((1u << 20) + 1, 'g'));
    const std::string r =
        Curl({"-F", "image=@grande.zip", Url(std::string("/consulta/fupload?token=") + kToken)});
    EXPECT_EQ(Status(r), 413);
    EXPECT_FALSE(fs::exists(pasta_ / "uploads" / "grande.zip"));
}

TEST_F(ServidorTest, UpdateHostServesPlainNamesOnly) {
    // 300000 bytes is more than one 64 KiB provider call, so the reply is assembled across several
    // calls.
    WriteFile(pasta_ / "atl" / "Pelorim.gz", std::string(300000, 'p'));
    // The file lies one level above atl/, where a "..%2F" path would lead.
    WriteFile(pasta_ / "segredo.txt", "nao");
    const std::string r = Curl({Url("/zorv/atl/Pelorim.gz")});
    EXPECT_EQ(Status(r), 200);
    EXPECT_EQ(Corpo(r), std::string(300000, 'p'));
    for (const char* caminho : {"/zorv/atl/..%2Fsegredo.txt", "/zorv/atl/nada.gz", "/zorv/atl/"}) {
        SCOPED_TRACE(caminho);
        // --path-as-is keeps curl from normalising the dot segments away before sending.
        EXPECT_EQ(Status(Curl({"--path-as-is", Url(caminho)})), 404);
    }
}

// The whole shipment as Pelorim makes it: upload, registration, e-mail request.
std::string Insercao(const std::string& nome, const std::string& token) {
    // Name and token are spliced in unescaped, so callers pass values without quotes.
    return "INSERT INTO TBFILES (NOME, REMETENTE, DESTINO, ENCAMINHADO, MENSAGEM, COMPETENCIA, "
           "QNTNFCE, QNTCFE, QNTNFE, TOTAL_CFE, TOTAL_NFCE, TOTAL_NFE, AUSENTES_CFE, "
           "AUSENTES_NFCE, TOKEN) VALUES ( '" +
           nome +
           "', 'loja@exemplo.com.br', 'contador@exemplo.com.br', 'N', 'Seguem XMLs do mes de "
           "JANEIRO de 2016 - loja@exemplo.com.br', 'JANEIRO de 2016', 12, 34, 0, 0, 0, 0, "
           "'125, 126, 130', 'N', '" +
           token + "' )";
}

TEST_F(ServidorTest, ShipmentEmailGoesToTheOutboxWithItsAttachmentIntact) {
    std::string bytes;
    // 100000 bytes that are not text, so any line-end or charset change in the path would show up
    // in the comparison.
    for (int i = 0; i < 100000; ++i)
        bytes += static_cast<char>((i * 7919) & 0xFF);
    WriteFile(pasta_ / "Mercanta 01-2016.zip", bytes);
    Tdm dm(Cliente());
    ASSERT_TRUE(dm.conecta().EnviarArquivo(pasta_ / "Mercanta 01-2016.zip"));
    // Capitals and dashes pass NomeSimples, so the message is written as saida/<token>.eml.
    const std::string token = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427";
    ASSERT_TRUE(dm.GravarDados(Insercao("Mercanta 01-2016.zip", token)));
    ASSERT_TRUE(dm.EnviarEmail(token));

    const std::string eml = ReadFile(pasta_ / "saida" / (token + ".eml"));
    EXPECT_NE(eml.find("To: contador@exemplo.com.br\r\n"), std::string::npos);
    EXPECT_NE(eml.find("Subject: XMLs JANEIRO de 2016\r\n"), std::string::npos);
    EXPECT_NE(eml.find("125, 126, 130"), std::string::npos);
    // An independent MIME reader gets the attachment back byte for byte.
    WriteFile(pasta_ / "ler.py",
              "import email,sys\n"
              "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
              "for p in m.walk():\n"
              "  if p.get_filename(): open(sys.argv[2],'wb').write(p.get_payload(decode=True)); "
              "print(p.get_filename())\n");
    // The script prints each attachment's file name and writes its decoded payload to "anexo".
    EXPECT_EQ(platform::RunAndCapture({"python3", "ler.py", "saida/" + token + ".eml", "anexo"},
                                      pasta_.path()),
              "Mercanta 01-2016.zip\n");
    EXPECT_EQ(ReadFile(pasta_ / "anexo"), bytes);

    // The row is marked as forwarded; asking again sends it again (the client does not retry).
    auto remessa = banco_->BuscarRemessa(token);
    ASSERT_TRUE(remessa.has_value());
    // An unknown token gets the 404 text, and Tdm then reports false.
    EXPECT_EQ(
        Corpo(Curl({"--data-binary", "",
                    Url("/consulta/enviar/NAO-EXISTE?header=no&token=" + std::string(kToken))})),
        "Shipment not found");
    EXPECT_FALSE(dm.EnviarEmail("NAO-EXISTE"));
}

TEST_F(ServidorTest, ShipmentWhoseHeadersWouldBeInjectedIsNotSent) {
    WriteFile(pasta_ / "a.zip", "z");
    Tdm dm(Cliente());
    ASSERT_TRUE(dm.conecta().EnviarArquivo(pasta_ / "a.zip"));
    // CR LF inside DESTINO makes GravarEmail throw before writing, so the request fails and no
    // .eml exists.
    banco_->ExecutarComoDono(
        "INSERT INTO TBFILES (NOME, DESTINO, TOKEN) VALUES ('a.zip', 'c@x.com' || ASCII_CHAR(13) "
        "|| ASCII_CHAR(10) || 'Bcc: outro@y.com', 'T-INJ')");
    EXPECT_FALSE(dm.EnviarEmail("T-INJ"));
    EXPECT_FALSE(fs::exists(pasta_ / "saida" / "T-INJ.eml"));
    // The shop's sender may be a name: the e-mail goes without a Reply-To.
    banco_->ExecutarComoDono(
        "INSERT INTO TBFILES (NOME, REMETENTE, DESTINO, TOKEN) VALUES ('a.zip', 'LOJA DEMO', "
        "'c@x.com', 'T-NOME')");
    EXPECT_TRUE(dm.EnviarEmail("T-NOME"));
    const std::string eml = ReadFile(pasta_ / "saida" / "T-NOME.eml");
    EXPECT_NE(eml.find("To: c@x.com\r\n"), std::string::npos);
    EXPECT_EQ(eml.find("Reply-To"), std::string::npos);
    // A row whose file never arrived fails too.
    banco_->ExecutarComoDono(
        "INSERT INTO TBFILES (NOME, DESTINO, TOKEN) VALUES ('b.zip', 'c@x.com', 'T-B')");
    // b.zip was never uploaded, so the request gets 409.
    EXPECT_FALSE(dm.EnviarEmail("T-B"));
}

TEST_F(ServidorTest, ConcurrentUploadsAndQueriesKeepEveryFileApart) {
    banco_->ExecutarComoDono("INSERT INTO XTBVERSOES (NOME, CONTROLE) VALUES ('PELORIM', 3)");
    constexpr int kN = 50;
    // File i holds 20000 + i * 997 bytes of letter 'A' + i % 26; for example, i = 3 gives 22991
    // bytes of 'D', so any mix-up between uploads changes the content.
    for (int i = 0; i < kN; ++i) {
        WriteFile(pasta_ / ("f" + std::to_string(i) + ".zip"),
                  std::string(20000 + i * 997, static_cast<char>('A' + i % 26)));
    }
    // Atomic because all 50 threads increment it concurrently.
    std::atomic<int> falhas{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kN; ++i) {
        threads.emplace_back([&, i] {
            Tdm dm(Cliente());
            if (!dm.conecta().EnviarArquivo(pasta_ / ("f" + std::to_string(i) + ".zip")))
                ++falhas;
            platform::RecordSet rs({{"controle", platform::FieldType::Integer}});
            if (!dm.BuscarDados("select controle from XTBVERSOES", rs) ||
                rs.AsInteger("controle") != 3) {
                ++falhas;
            }
            if (!dm.GravarDados(
                    Insercao("f" + std::to_string(i) + ".zip", "T" + std::to_string(i))))
                ++falhas;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(falhas.load(), 0);
    for (int i = 0; i < kN; ++i) {
        const std::string nome = "f" + std::to_string(i) + ".zip";
        // Each stored upload must match its own source, and each row must name its own file.
        EXPECT_EQ(ReadFile(pasta_ / "uploads" / nome), ReadFile(pasta_ / nome)) << nome;
        auto remessa = banco_->BuscarRemessa("T" + std::to_string(i));
        ASSERT_TRUE(remessa.has_value());
        EXPECT_EQ(remessa->nome, nome);
    }
}

// An SMTP sink on loopback: Python's debugging server prints what it receives.
TEST(ServidorSmtpTest, DeliversToTheRelay) {
    TempDir pasta;
    int porta_smtp = 0;
    {
        // A free port: bind, read it, close.
        const std::string p = platform::RunAndCapture(
            {"python3", "-c",
             "import socket;s=socket.socket();s.bind(('127.0.0.1',0));print(s.getsockname()[1])"},
            pasta.path());
        porta_smtp = std::stoi(p);
    }
    const std::string saida = (pasta / "smtp.log").string();
    pid_t pid = -1;
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addopen(&acoes, 1, saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The relay's stdout goes to smtp.log, and its stderr is duplicated onto the same file.
    posix_spawn_file_actions_adddup2(&acoes, 1, 2);
    const std::string endereco = "127.0.0.1:" + std::to_string(porta_smtp);
    // "-u" leaves the output unbuffered, so the log already holds the message when the test reads
    // it.
    std::vector<std::string> args = {"python3", "-u", "-W", "ignore",          "-m",
                                     "smtpd",   "-n", "-c", "DebuggingServer", endereco};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawnp(&pid, "python3", &acoes, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&acoes);
    // This gives the relay time to start listening before the service connects to it.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));

    platform::firebird::testing::UsePrivateLockFolder();
    Configuracao config;
    config.token = kToken;
    config.smtp = "smtp://" + endereco;
    config.remetente = "servico@exemplo.com.br";
    BancoFirebird banco(pasta / "dados.fdb");
    Servidor http(pasta.path(), config, banco);
    const int porta = http.ServirEmSegundoPlano("127.0.0.1", 0);

    WriteFile(pasta / "m.zip", "arquivo do mes");
    ConfiguracaoServico cliente;
    cliente.servidorApi = "127.0.0.1:" + std::to_string(porta);
    cliente.tokenApi = kToken;
    Tdm dm(cliente);
    EXPECT_TRUE(dm.conecta().EnviarArquivo(pasta / "m.zip"));
    EXPECT_TRUE(dm.GravarDados(Insercao("m.zip", "T-SMTP")));
    EXPECT_TRUE(dm.EnviarEmail("T-SMTP"));
    // The service stops first and the relay gets a moment to write; it is then terminated and
    // reaped before the log is read.
    http.Parar();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    const std::string log = ReadFile(saida);
    EXPECT_NE(log.find("To: contador@exemplo.com.br"), std::string::npos) << log;
    EXPECT_NE(log.find("Subject: XMLs JANEIRO de 2016"), std::string::npos);
    // With a relay configured, the outbox copy is removed once it has been handed over.
    EXPECT_FALSE(fs::exists(pasta / "saida" / "T-SMTP.eml"));
}

TEST(ServidorConfigTest, TokenMustBePresentWellFormedAndPrivate) {
    TempDir pasta;
    ::unsetenv("SERVIDOR_TOKEN");
    // With no file and the environment override cleared, the missing token throws.
    EXPECT_THROW(LerConfiguracao(pasta.path()), platform::Error);
    // "ABC" is malformed, so it throws even from a file readable only by its owner.
    WriteFile(pasta / "servidor.conf", "[servidor]\ntoken=ABC\n");
    ::chmod((pasta / "servidor.conf").c_str(), 0600);
    EXPECT_THROW(LerConfiguracao(pasta.path()), platform::Error);
    WriteFile(pasta / "servidor.conf",
              std::string("[servidor]\ntoken=") + kToken + "\nlimite_upload_mb=5\n");
    ::chmod((pasta / "servidor.conf").c_str(), 0644);
    try {
        LerConfiguracao(pasta.path());
        ADD_FAILURE() << "accepted a token others can read";
    } catch (const platform::Error& e) {
        // The refusal of a file others can read must not repeat the token in its message.
        EXPECT_EQ(std::string(e.what()).find(kToken), std::string::npos);
    }
    ::chmod((pasta / "servidor.conf").c_str(), 0600);
    // At mode 0600 the file is accepted, and limite_upload_mb = 5 becomes 5 << 20 bytes.
    const Configuracao c = LerConfiguracao(pasta.path());
    EXPECT_EQ(c.token, kToken);
    EXPECT_EQ(c.limite_upload_bytes, 5u << 20);
}

}  // namespace
}  // namespace servidor

namespace servidor {
namespace {

// The program itself: it tells its address, serves, and ends cleanly on SIGTERM although the
// database library installs its own signal handlers.
TEST(ServidorProgramaTest, ServesAndEndsOnSigterm) {
    platform::firebird::testing::UsePrivateLockFolder();
    TempDir pasta;
    WriteFile(pasta / "servidor.conf", std::string("[servidor]\ntoken=") + kToken + "\n");
    ::chmod((pasta / "servidor.conf").c_str(), 0600);
    const std::string programa = (platform::ExecutableFolder() / "servidor").string();
    const std::string saida = (pasta / "saida.txt").string();
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    // The child's stdout goes to saida.txt, where the test polls for the address line.
    posix_spawn_file_actions_addopen(&acoes, 1, saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args = {programa, "--pasta", pasta.path().string(), "--porta", "0"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, programa.c_str(), &acoes, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&acoes);

    std::string linha;
    // The test polls up to 200 times at 50 ms each, about 10 s, for the first complete line.
    for (int i = 0; i < 200 && linha.find('\n') == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        linha = ReadFile(saida);
    }
    ASSERT_EQ(linha.rfind("servidor: http://127.0.0.1:", 0), 0u) << linha;
    const std::string url = linha.substr(std::string("servidor: ").size(),
                                         linha.find('\n') - std::string("servidor: ").size());
    // A 404 for a missing update file shows the program is serving.
    EXPECT_EQ(platform::RunAndCapture(
                  {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", url + "/zorv/atl/nada"},
                  pasta.path()),
              "404");

    // A clean exit with status 0 shows that the signal-waiting thread stopped the server.
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace servidor
