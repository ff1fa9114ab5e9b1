/*
 * Exercises the Firebird layer end to end: the named-parameter parser and the connection-string
 * rules as pure functions, then a fixture that creates a table with one column of each field kind
 * in a fresh embedded database and checks values, blobs, declared fields, cursor and transaction
 * lifetimes and error text through it. The signal test starts this same test binary again as a
 * child limited to one test, and the two sides coordinate through environment variables and a
 * ready file. The last test needs an installed server on loopback and skips itself otherwise.
 */
#include "platform/firebird/firebird.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/firebird/testing.h"
#include "platform/paths.h"
#include "platform/test_support.h"

// Needed to copy the parent's whole environment into the child's envp for posix_spawn.
extern char** environ;

namespace platform::firebird {
namespace {

using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;
using testing::PrivateServer;
using testing::TempDatabase;

// Each case gives the input SQL, the expected rewrite and the upper-cased names in order of
// occurrence. A repeated name is listed once per occurrence ("V" three times). Text inside quotes
// and comments keeps its ":no". A trailing ";" is trimmed together with the blanks around it.
// Names may hold digits, "_" and "$".
TEST(NamedParameters, AreReplacedOutsideLiteralsAndComments) {
    struct Case {
        const char* sql;
        const char* expected;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"select * from t where a between :di and :df and b = :MFE",
         "select * from t where a between ? and ? and b = ?",
         {"DI", "DF", "MFE"}},
        {"update t set x = :v where y = :V or z = :v;",
         "update t set x = ? where y = ? or z = ?",
         {"V", "V", "V"}},
        {"select ':no' , \":no\" from t -- :no\nwhere a = :yes /* :no */",
         "select ':no' , \":no\" from t -- :no\nwhere a = ? /* :no */",
         {"YES"}},
        {"select 'it''s :no' from t where a=:a1_$b  ;  \n",
         "select 'it''s :no' from t where a=?",
         {"A1_$B"}},
        {"substring(v.chave_doc FROM 23 for 9) where data >= :DI  and modelo = '59';",
         "substring(v.chave_doc FROM 23 for 9) where data >= ?  and modelo = '59'",
         {"DI"}},
        {"select a from t where a = ?", "select a from t where a = ?", {""}},
    };
    for (const Case& c : cases) {
        ParsedSql p = ParseNamedParameters(c.sql);
        EXPECT_EQ(p.sql, c.expected) << c.sql;
        EXPECT_EQ(p.names, c.names) << c.sql;
    }
}

// A single drive letter before the colon ("C:\...") still counts as a local path. Anything longer
// before the first colon ("127.0.1", "servidor") names a server, with or without "/port". An empty
// string counts as local.
TEST(ConnectionString, TellsLocalFilesFromServers) {
    struct Case {
        const char* text;
        bool local;
    };
    const Case cases[] = {
        {"/var/lib/x.fdb", true},
        {"x.fdb", true},
        {"./dados/x.fdb", true},
        {"C:\\Mercanta\\dados\\BDMercanta.fdb", true},
        {"localhost:/var/lib/x.fdb", false},
        {"127.0.1:C:\\Mercanta\\dados\\BDMercanta.fdb", false},
        {"localhost/3051:/tmp/x.fdb", false},
        {"servidor:BDMercanta", false},
        {"", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsLocalPath(c.text), c.local) << c.text;
}

// The path says "dados" but the folder on disk is "Dados", and the result uses the folder as it
// exists. A server address and paths outside the product folder ("/srv", "D:\") come back
// unchanged. The product folder is cleared at the end so later tests see no mapping.
TEST(ConnectionString, LocalPathsInTheProductFolderAreMapped) {
    TempDir dir;
    std::filesystem::create_directories(dir / "Dados");
    platform::SetProductFolder(dir.path());
    EXPECT_EQ(MapDatabaseName("C:\\Mercanta\\dados\\BDAuxiliar.FDB"),
              (dir / "Dados" / "BDAuxiliar.FDB").string());
    EXPECT_EQ(MapDatabaseName("127.0.1:C:\\Mercanta\\dados\\BDMercanta.fdb"),
              "127.0.1:C:\\Mercanta\\dados\\BDMercanta.fdb");
    EXPECT_EQ(MapDatabaseName("/srv/x.fdb"), "/srv/x.fdb");
    EXPECT_EQ(MapDatabaseName("D:\\x.fdb"), "D:\\x.fdb");
    platform::SetProductFolder({});
}

// A table with the types the programs meet, in a fresh embedded database.
class EmbeddedTest : public ::testing::Test {
  protected:
    // The commit makes the table visible to every transaction and leaves tr inactive, which the
    // on-demand test relies on.
    void SetUp() override {
        db.Connect(temp.Params());
        Run("create table T (ID integer not null, COD char(8), NOME varchar(50), "
            "VALOR numeric(18,3), DATA date, HORA time, ULT timestamp, DOC blob sub_type 0)");
        tr.Commit();
    }
    // The statement runs in tr, which stays active until a test commits or rolls it back.
    void Run(const std::string& sql) {
        Query q(tr);
        q.SetSql(sql);
        q.ExecSQL();
    }

    // Members are built in this order and destroyed in reverse, so tr ends before db and db before
    // the temporary database goes away.
    TempDatabase temp;
    Database db;
    Transaction tr{db};
};

// ":DATA" occurs twice in the insert, so one SetDate fills both DATA and ULT. Names are matched in
// any case ("id", "cod").
TEST_F(EmbeddedTest, ValuesRoundTripThroughNamedParameters) {
    Query ins(tr, "qrIns");
    ins.SetSql(
        "insert into T (ID, COD, NOME, VALOR, DATA, ULT) values (:ID, :COD, :NOME, :VALOR, :DATA, "
        ":DATA)");
    ins.SetInteger("id", 7);
    ins.SetString("cod", "AB");
    ins.SetString("NOME", "Ação é ótima");
    ins.SetInteger("VALOR", 12);
    ins.SetDate("DATA", {2016, 1, 31});
    EXPECT_EQ(ins.ExecSQL(), 1u);
    ins.SetInteger("ID", 8);
    ins.SetNull("COD");
    ins.SetNull("NOME");
    ins.SetNull("VALOR");
    // Reading back as {2016, 2, 1} shows this text is taken as day/month/year.
    ins.SetString("DATA", "01/02/2016");  // text dates are turned into dates
    ins.ExecSQL();

    Query q(tr, "qrT");
    q.SetSql("select * from T where DATA between :di and :df order by ID");
    q.SetString("di", "2016-01-01");
    q.SetDate("df", {2016, 12, 31});
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.AsInteger("id"), 7);
    EXPECT_EQ(q.AsString("COD"), "AB");  // CHAR comes without its padding
    EXPECT_EQ(q.AsString("NOME"), "Ação é ótima");
    // VALOR is numeric(18,3), so the integer 12 reads back with three decimals.
    EXPECT_EQ(q.AsString("VALOR"), "12.000");
    EXPECT_EQ(q.AsString("DATA"), "2016-01-31");
    // ULT is a timestamp bound from a date, so its time part is midnight.
    EXPECT_EQ(q.AsString("ULT"), "2016-01-31 00:00:00.0000");
    // HORA was never in the insert, so it is null.
    EXPECT_TRUE(q.IsNull("HORA"));
    q.Next();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.AsInteger("ID"), 8);
    EXPECT_EQ(q.AsDate("DATA"), (Date{2016, 2, 1}));
    EXPECT_TRUE(q.IsNull("NOME"));
    // A null column reads fine through IsNull but raises ConvertError as text or integer.
    EXPECT_THROW(q.AsString("NOME"), ConvertError);
    EXPECT_THROW(q.AsInteger("VALOR"), ConvertError);
    EXPECT_THROW(q.AsString("nao_existe"), Error);
    q.Next();
    EXPECT_TRUE(q.Eof());
    EXPECT_EQ(q.AsInteger("ID"), 8);  // the last row stays current

    q.Close();
    // After Close there is no current row, so reading raises Error, not ConvertError.
    EXPECT_THROW(q.AsInteger("ID"), Error);
    // Moving the lower bound past the upper one gives an empty result for the reopened query.
    q.SetString("di", "2030-01-01");
    q.Open();
    EXPECT_TRUE(q.Eof());
    EXPECT_TRUE(q.IsNull("ID"));  // no row: every field is null
    EXPECT_THROW(q.AsString("NOME"), ConvertError);
}

TEST_F(EmbeddedTest, TextNotAnIntegerRaisesConversionError) {
    Run("insert into T (ID, COD) values (1, 'X1')");
    Query q(tr);
    q.SetSql("select COD from T");
    q.Open();
    // 'X1' is not a number, so the integer read fails in conversion rather than in the lookup.
    EXPECT_THROW(q.AsInteger("COD"), ConvertError);
}

// Each blob's bytes depend on its size, so files of different sizes never match by accident. ID is
// the size, so ordering by ID puts the null row (-1) first and then the sizes in ascending order.
TEST_F(EmbeddedTest, BlobsGoToFilesAndComeFromFilesWhole) {
    TempDir dir;
    // Sizes around the 65,535-byte segment: a buffer of 65,536 would hang the read.
    const std::size_t sizes[] = {0, 1, 65535, 65536, 3 * 65535 + 17};
    Query ins(tr);
    ins.SetSql("insert into T (ID, DOC) values (:ID, :DOC)");
    for (std::size_t size : sizes) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 131 + size) % 256);
        WriteFile(dir / ("in" + std::to_string(size)), bytes);
        ins.SetInteger("ID", static_cast<std::int64_t>(size));
        ins.SetBlobFromFile("DOC", dir / ("in" + std::to_string(size)));
        ins.ExecSQL();
    }
    ins.SetInteger("ID", -1);
    ins.SetNull("DOC");
    ins.ExecSQL();
    tr.Commit();

    Query q(tr);
    q.SetSql("select ID, DOC from T order by ID");
    q.Open();
    EXPECT_TRUE(q.IsNull("DOC"));
    EXPECT_EQ(q.SaveBlobToFile("DOC", dir / "null.out"), 0u);
    EXPECT_EQ(ReadFile(dir / "null.out"), "");
    for (q.Next(); !q.Eof(); q.Next()) {
        std::string id = q.AsString("ID");
        EXPECT_EQ(q.SaveBlobToFile("DOC", dir / ("out" + id)), std::stoull(id));
        EXPECT_EQ(ReadFile(dir / ("out" + id)), ReadFile(dir / ("in" + id))) << id;
        EXPECT_EQ(q.AsBlob("DOC"), ReadFile(dir / ("in" + id))) << id;
    }
    // After reopening, the null row is current again. Saving to a folder that does not exist still
    // raises, because the output file cannot be created even for an empty result.
    EXPECT_THROW(
        {
            q.Close();
            q.Open();
            q.SaveBlobToFile("DOC", dir / "missing-folder" / "x.xml");
        },
        Error);

    // The file is only read when the statement runs, so SetBlobFromFile accepts the missing path
    // and ExecSQL fails instead.
    Query bad(tr);
    bad.SetSql("insert into T (ID, DOC) values (99, :DOC)");
    bad.SetBlobFromFile("DOC", dir / "does-not-exist");
    EXPECT_THROW(bad.ExecSQL(), Error);
}

// The first case declares every column with its matching kind ("doc" in lower case too) and opens.
// The others check the error text by substring and that a failed open leaves the query inactive.
TEST_F(EmbeddedTest, DeclaredFieldsAreCheckedWhenTheQueryOpens) {
    struct Case {
        std::vector<FieldDecl> fields;
        const char* error;  // nullptr: opens
    };
    const Case cases[] = {
        {{{"ID", FieldKind::Integer},
          {"COD", FieldKind::Text, 8},
          {"NOME", FieldKind::Text, 50},
          {"VALOR", FieldKind::Numeric},
          {"DATA", FieldKind::Date},
          {"HORA", FieldKind::Time},
          {"ULT", FieldKind::Timestamp},
          {"doc", FieldKind::Blob}},
         nullptr},
        {{{"ID", FieldKind::Integer}, {"XML_PATH", FieldKind::Text, 256}},
         "qrT: Field 'XML_PATH' not found"},
        {{{"NOME", FieldKind::Integer}},
         "qrT: Type mismatch for field 'NOME', expecting: Integer actual: VARCHAR"},
        {{{"DOC", FieldKind::Text}}, "qrT: Type mismatch for field 'DOC', expecting: String"},
    };
    for (const Case& c : cases) {
        Query q(tr, "qrT");
        q.SetSql("select * from T");
        q.DeclareFields(c.fields);
        if (!c.error) {
            EXPECT_NO_THROW(q.Open());
            continue;
        }
        try {
            q.Open();
            ADD_FAILURE() << "opened although " << c.error;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            EXPECT_FALSE(q.Active());
        }
    }
}

// After Next, row 2 is current. The second Open does nothing, so the cursor is not restarted at
// row 1.
TEST_F(EmbeddedTest, OpeningAnOpenQueryKeepsItsRow) {
    Run("insert into T (ID) values (1)");
    Run("insert into T (ID) values (2)");
    Query q(tr);
    q.SetSql("select ID from T order by ID");
    q.Open();
    q.Next();
    q.Open();
    EXPECT_EQ(q.AsInteger("ID"), 2);
}

// other is a second transaction on the same attachment. It sees tr's changes only once they are
// committed.
TEST_F(EmbeddedTest, TransactionStartsOnDemandAndEndsOnlyWhenTold) {
    Transaction other(db);
    EXPECT_FALSE(tr.InTransaction());
    Run("insert into T (ID) values (1)");
    EXPECT_TRUE(tr.InTransaction());
    EXPECT_THROW(tr.StartTransaction(), Error);

    // Opening the count query starts t on demand when t is inactive.
    auto count = [](Transaction& t) {
        Query q(t);
        q.SetSql("select count(*) as N from T");
        q.Open();
        return q.AsInt64("N");
    };
    EXPECT_EQ(count(other), 0);  // not committed yet
    // CommitRetaining makes the insert permanent but keeps tr active.
    tr.CommitRetaining();
    EXPECT_TRUE(tr.InTransaction());
    EXPECT_EQ(count(other), 1);  // read committed: sees it without restarting

    // No wait: a conflicting update fails at once instead of blocking.
    Run("update T set NOME = 'a' where ID = 1");
    // tr holds an uncommitted update of row 1, so this update by other conflicts with it.
    Query upd(other);
    upd.SetSql("update T set NOME = 'b' where ID = 1");
    EXPECT_THROW(upd.ExecSQL(), DatabaseError);

    // The rollback only undoes the uncommitted update; the insert was already committed by
    // CommitRetaining, so the count stays 1. count(tr) restarts tr.
    tr.Rollback();
    EXPECT_FALSE(tr.InTransaction());
    EXPECT_THROW(tr.Commit(), Error);
    EXPECT_EQ(count(tr), 1);
}

// The commit ends tr and closes q's cursor, but the prepared statement survives.
TEST_F(EmbeddedTest, CommitClosesTheOpenCursors) {
    Run("insert into T (ID) values (1)");
    Query q(tr);
    q.SetSql("select ID from T");
    q.Open();
    tr.Commit();
    EXPECT_FALSE(q.Active());
    q.Open();  // the statement stays prepared and runs in a new transaction
    EXPECT_EQ(q.AsInteger("ID"), 1);
}

// The message is prefixed with the query's name and carries the server's text, which names the bad
// column.
TEST_F(EmbeddedTest, ServerErrorsCarryTheStatusText) {
    Query q(tr, "qrX");
    q.SetSql("select NAO_EXISTE from T");
    try {
        q.Open();
        FAIL();
    } catch (const DatabaseError& e) {
        std::string what = e.what();
        EXPECT_NE(what.find("qrX: "), std::string::npos) << what;
        EXPECT_NE(what.find("NAO_EXISTE"), std::string::npos) << what;
    }
    Query p(tr);
    p.SetSql("select * from T where ID = :ID");
    // An unknown parameter name fails at once, when it is set.
    EXPECT_THROW(p.SetString("OUTRO", "1"), Error);
    // "abc" is accepted when set and only fails when the statement runs against the integer ID.
    p.SetString("ID", "abc");
    EXPECT_THROW(p.Open(), Error);
}

TEST(Embedded, MissingFileFailsWithoutTryingTheNetwork) {
    testing::UsePrivateLockFolder();
    TempDir dir;
    Database db;
    ConnectParams params;
    params.database = (dir / "nao-existe.fdb").string();
    try {
        db.Connect(params);
        FAIL();
    } catch (const DatabaseError& e) {
        std::string what = e.what();
        EXPECT_NE(what.find("nao-existe.fdb"), std::string::npos) << what;
        // Only the embedded engine was asked: no word of a network connection.
        EXPECT_EQ(what.find("establish a connection"), std::string::npos) << what;
        EXPECT_EQ(what.find("3050"), std::string::npos) << what;
    }
    // A failed Connect leaves the Database unconnected.
    EXPECT_FALSE(db.Connected());
}

// The Database is destroyed while its transaction and query still exist. The query's cursor is
// closed, and later use raises Error instead of touching freed handles, both before and after the
// transaction is also destroyed.
TEST(Embedded, WrongOrderOfDestructionCutsOffInsteadOfDangling) {
    TempDatabase temp;
    auto db = std::make_unique<Database>();
    db->Connect(temp.Params());
    auto tr = std::make_unique<Transaction>(*db);
    Query q(*tr);
    q.SetSql("select 1 as UM from RDB$DATABASE");
    q.Open();
    db.reset();
    EXPECT_FALSE(q.Active());
    EXPECT_THROW(q.Open(), Error);
    tr.reset();
    EXPECT_THROW(q.Open(), Error);
}

// The child half of the signal test: attaches, says so, then waits to be ended.
TEST(SignalChild, AttachThenWait) {
    // Without both variables, as in a normal run, the test is skipped.
    const char* db = std::getenv("PELORIM_FB_SIGNAL_DB");
    const char* ready = std::getenv("PELORIM_FB_SIGNAL_READY");
    if (!db || !ready)
        GTEST_SKIP() << "only run as the child of TerminationSignal tests";
    Database database;
    ConnectParams params;
    params.database = db;
    // The attach comes first, because the attach is what replaces the handlers; installing
    // afterwards must still restore the default action.
    database.Connect(params);
    if (std::getenv("PELORIM_FB_SIGNAL_INSTALL"))
        InstallTerminationHandler();
    WriteFile(ready, "ok");
    std::this_thread::sleep_for(std::chrono::seconds(20));
    // This line is reached only if SIGTERM did not end the process. _Exit(0) ends normally,
    // without destructors, so the parent sees no signal and the test fails.
    std::_Exit(0);  // the signal was swallowed
}

// Both variants must end by SIGTERM. Without install, the attach must have kept the default
// handlers; with install, InstallTerminationHandler called after the attach puts them back.
TEST(TerminationSignal, EndsTheProgramAfterAnAttach) {
    for (bool install : {false, true}) {
        TempDatabase temp;
        TempDir dir;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        env.push_back("PELORIM_FB_SIGNAL_DB=" + temp.path().string());
        env.push_back("PELORIM_FB_SIGNAL_READY=" + (dir / "ready").string());
        if (install)
            env.push_back("PELORIM_FB_SIGNAL_INSTALL=1");
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // The child is this very executable, found through Linux's /proc.
        std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=SignalChild.AttachThenWait";
        char* argv[] = {self.data(), filter.data(), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        // Polls up to 1000 × 10 ms = 10 s for the ready file, so the signal is sent only after the
        // child's attach.
        for (int i = 0; i < 1000 && !std::filesystem::exists(dir / "ready"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(std::filesystem::exists(dir / "ready"));
        ::kill(pid, SIGTERM);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
            << "install=" << install << " status=" << status;
    }
}

// A real server on a loopback port, reached the ways the programs name it.
TEST(PrivateServerTest, ConnectsOverLoopbackByNameAndByThreePartAddress) {
    if (!PrivateServer::Available())
        GTEST_SKIP() << "Firebird server not installed";
    PrivateServer server;
    TempDir dir;
    // The directory is opened to every user so the server process can create and write the
    // database file in it.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    const auto file = dir / "remoto.fdb";
    {
        Database db;
        // Created through the name "localhost", then reopened below through the three-part address
        // "127.0.1".
        db.Create(server.Params("localhost", file));
        Transaction tr(db);
        Query q(tr);
        q.SetSql("create table T (ID integer, DOC blob sub_type 0)");
        q.ExecSQL();
        tr.Commit();
        q.SetSql("insert into T values (:ID, :DOC)");
        q.SetInteger("ID", 1);
        // A 200,000-byte blob from memory takes four segments of at most 65,535 bytes, the last
        // one partial.
        q.SetBlob("DOC", std::string(200000, 'x'));
        q.ExecSQL();
        tr.Commit();
    }
    {
        Database db;
        db.Connect(server.Params("127.0.1", file));
        Transaction tr(db);
        Query q(tr);
        q.SetSql("select * from T");
        q.Open();
        EXPECT_EQ(q.AsInteger("ID"), 1);
        EXPECT_EQ(q.SaveBlobToFile("DOC", dir / "doc"), 200000u);
        EXPECT_EQ(ReadFile(dir / "doc"), std::string(200000, 'x'));
    }
    // The message must name the password problem without ever containing the password text.
    ConnectParams wrong = server.Params("localhost", file);
    wrong.password = "senha-errada-123";
    try {
        Database db;
        db.Connect(wrong);
        FAIL();
    } catch (const DatabaseError& e) {
        std::string what = e.what();
        EXPECT_EQ(what.find("senha-errada-123"), std::string::npos);
        EXPECT_NE(what.find("password"), std::string::npos) << what;
    }
}

}  // namespace
}  // namespace platform::firebird
