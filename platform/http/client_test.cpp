/*
 * Checks the HTTP client against two local servers: a recording server that parses requests and
 * answers with canned replies chosen by path prefix, and a raw socket server whose per-connection
 * script can reset, go quiet, or send malformed or short replies. Each test builds its options
 * with Quick, so stall cases end after one second. A Journal observer records the Begin, Progress
 * and End calls, so their order and values can be compared with the Content-Length the server saw.
 * A token value placed in addresses shows that error text never carries it.
 */
#include "platform/http/client.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "platform/error.h"
#include "platform/http/testing/test_servers.h"
#include "platform/test_support.h"

namespace platform::http {
namespace {

using testing::CannedReply;
using testing::ParseReply;
using testing::RawConnection;
using testing::RawServer;
using testing::RecordingServer;

// Placed in the query of failing requests; each error text is then searched for it.
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

// Options with a one-second stall rule, so stall cases finish fast, and a bounded connect time
// instead of the library's default.
Options Quick() {
    Options options;
    options.connectTimeout = std::chrono::milliseconds(4000);
    options.stallTimeout = std::chrono::seconds(1);
    return options;
}

std::string RandomBytes(std::size_t n) {
    // A fixed seed makes every run produce the same bytes. Masking to 0xFF yields every byte
    // value, zeros included, which checks that bodies are handled as binary.
    std::mt19937 random(42);
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Remembers the observer's calls as text lines, e.g. "begin send 10", "progress send 10".
class Journal : public TransferObserver {
  public:
    // One recorded observer call; End carries no value and is stored with 0.
    struct Call {
        std::string what;
        Direction direction;
        std::int64_t value;
    };
    std::vector<Call> calls;
    void Begin(Direction d, std::int64_t total) override { calls.push_back({"begin", d, total}); }
    void Progress(Direction d, std::int64_t done) override {
        calls.push_back({"progress", d, done});
    }
    void End(Direction d) override { calls.push_back({"end", d, 0}); }
};

TEST(HttpPost, SendsTheBodyBytesHeadersAndVersionAsGiven) {
    RecordingServer server;
    server.Route("/", ParseReply("HTTP/1.1 200 OK\r\n\r\nreply bytes"));
    // The length is given explicitly, so the embedded zero byte and the 0xff byte are part of the
    // body rather than ending it.
    const std::string body("select 1\0\xff tail", 15);
    Options options = Quick();
    options.version = Version::Http10;
    // A Content-Encoding that names a multipart type shows headers go out unchanged. The given
    // Content-Type replaces the library's own, so exactly one arrives.
    options.headers = {{"Content-Type", "text/plain"}, {"Content-Encoding", "multipart/form-data"}};
    const std::string url =
        "http://" + server.host() + "/a/b?header=no&token=" + std::string(kToken);
    // The referer carries the token to show that request headers are sent as given; only error
    // text is masked.
    options.referer = url;

    const Result result = Post(url, body, options);

    EXPECT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, "reply bytes");
    const auto request = server.OnlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.version, "HTTP/1.0");
    EXPECT_EQ(request.path, "/a/b");
    EXPECT_EQ(request.query, "header=no&token=" + std::string(kToken));
    EXPECT_EQ(request.body, body);
    EXPECT_EQ(request.Header("Content-Type"), "text/plain");
    EXPECT_EQ(request.HeaderCount("Content-Type"), 1u);
    EXPECT_EQ(request.Header("Content-Encoding"), "multipart/form-data");
    EXPECT_EQ(request.Header("Referer"), url);
    EXPECT_EQ(request.Header("Content-Length"), std::to_string(body.size()));
}

TEST(HttpPost, StatusDecidesTheOutcomeAndRedirectsAreNotFollowed) {
    struct Case {
        std::string reply;
        Outcome outcome;
        long status;
    };
    // The 301 points at port 1 on loopback, so following it would fail or add a request; the
    // single recorded request shows neither happened.
    const std::vector<Case> cases = {
        {"HTTP/1.1 200 OK\r\n\r\nok", Outcome::Completed, 200},
        {"HTTP/1.1 204 No Content\r\n\r\n", Outcome::Completed, 204},
        {"HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\n\r\n", Outcome::Completed, 302},
        {"HTTP/1.1 301 Moved\r\nLocation: http://127.0.0.1:1/\r\n\r\n", Outcome::Completed, 301},
        {"HTTP/1.1 404 Not Found\r\n\r\nnope", Outcome::ErrorStatus, 404},
        {"HTTP/1.1 500 Internal Server Error\r\n\r\nboom", Outcome::ErrorStatus, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        RecordingServer server;
        server.Route("/", ParseReply(c.reply));
        const Result result = Post("http://" + server.host() + "/x", "", Quick());
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(server.Requests().size(), 1u);  // a redirect is never followed
        // Error text is empty exactly when the exchange completed, 3xx replies included.
        EXPECT_EQ(result.error.empty(), c.outcome == Outcome::Completed);
    }
}

TEST(HttpPost, PeersThatFailGiveAnOutcomeWithoutTheToken) {
    const std::string query = "/x?token=" + std::string(kToken);
    // A port with nothing listening, so the connection is refused and the outcome is
    // ConnectFailed.
    const int closed = testing::ClosedPort();
    {
        const Result r = Post("http://127.0.0.1:" + std::to_string(closed) + query, "a", Quick());
        EXPECT_EQ(r.outcome, Outcome::ConnectFailed);
        EXPECT_EQ(r.error.find(kToken), std::string::npos) << r.error;
        EXPECT_FALSE(r.error.empty());
    }
    struct Case {
        std::string name;
        RawServer::Script script;
        Outcome outcome;
    };
    // Each script plays one broken peer after reading the request. The two waiting scripts keep
    // the socket open without sending until the server is destroyed, so only the one-second stall
    // rule can end the exchange.
    const std::vector<Case> cases = {
        {"reset after the request",
         [](RawConnection& c) {
             c.ReadRequest();
             c.Reset();
         },
         Outcome::Failed},
        {"closed without a reply", [](RawConnection& c) { c.ReadRequest(); }, Outcome::Failed},
        {"not HTTP",
         [](RawConnection& c) {
             c.ReadRequest();
             c.Write("hello there\r\n\r\n");
         },
         Outcome::Failed},
        {"body shorter than announced",
         [](RawConnection& c) {
             // Announces 100 body bytes but sends 10 and closes, so the reply ends short.
             c.ReadRequest();
             c.Write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
         },
         Outcome::Failed},
        {"silent after the request",
         [](RawConnection& c) {
             c.ReadRequest();
             c.WaitForStop();
         },
         Outcome::Stalled},
        {"stalls inside the body",
         [](RawConnection& c) {
             c.ReadRequest();
             c.Write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
             c.WaitForStop();
         },
         Outcome::Stalled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(c.script);
        const Result r = Post("http://" + server.host() + query, "body", Quick());
        EXPECT_EQ(r.outcome, c.outcome) << r.error;
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error.find(kToken), std::string::npos) << r.error;
    }
}

TEST(HttpPostFile, StreamsTheFileAsOneMultipartPartAndReportsEveryPhase) {
    platform::testing::TempDir dir;
    // The size, 3 MB plus 17 bytes, is not a round number of megabytes.
    const std::string content = RandomBytes(3 * 1024 * 1024 + 17);
    // A space in the file name checks that the name reaches the part's filename unchanged.
    platform::testing::WriteFile(dir / "Mar 2016.zip", content);
    RecordingServer server;
    server.Route("/up", ParseReply("HTTP/1.1 200 OK\r\n\r\nstored"));
    Journal journal;
    Options options = Quick();
    options.version = Version::Http10;

    const Result result =
        PostFile("http://" + server.host() + "/up?token=x",
                 {"image", "Mar 2016.zip", dir / "Mar 2016.zip", "multipart/form-data", "binary"},
                 options, &journal);

    ASSERT_TRUE(result.ok()) << result.error;
    const auto request = server.OnlyRequest();
    EXPECT_EQ(request.version, "HTTP/1.0");
    EXPECT_EQ(
        request.Header("Content-Type").value_or("").rfind("multipart/form-data; boundary=", 0), 0u);
    ASSERT_EQ(request.parts.size(), 1u);
    EXPECT_EQ(request.parts[0].name, "image");
    EXPECT_EQ(request.parts[0].filename, "Mar 2016.zip");
    EXPECT_EQ(request.parts[0].contentType, "multipart/form-data");
    EXPECT_TRUE(request.parts[0].content == content);

    // Send phase: begins with the whole body's size, grows to it, ends; then the reply.
    const std::int64_t bodySize = std::stoll(request.Header("Content-Length").value_or("0"));
    const auto& calls = journal.calls;
    // At least begin, progress and end for Send, then begin, progress and end for Receive.
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(calls.front().what, "begin");
    EXPECT_EQ(calls.front().direction, Direction::Send);
    EXPECT_EQ(calls.front().value, bodySize);
    std::size_t i = 1;
    std::int64_t last = 0;
    // Walks the Send progress calls, which must rise strictly; the loop stops at the first call
    // that is not progress and leaves i on it.
    for (; i < calls.size() && calls[i].what == "progress"; ++i) {
        EXPECT_EQ(calls[i].direction, Direction::Send);
        EXPECT_GT(calls[i].value, last);
        last = calls[i].value;
    }
    // The last Send progress equals the whole multipart body, boundary and part headers included,
    // not just the file size.
    EXPECT_EQ(last, bodySize);
    EXPECT_GT(i, 2u) << "a 3 MB upload reports progress more than once";
    // Keeps calls[i] through calls[i + 2] in range before they are read.
    ASSERT_LT(i + 3, calls.size() + 1);
    EXPECT_EQ(calls[i].what, "end");
    EXPECT_EQ(calls[i].direction, Direction::Send);
    EXPECT_EQ(calls[i + 1].what, "begin");
    EXPECT_EQ(calls[i + 1].direction, Direction::Receive);
    // 6 is the length of the canned body "stored", announced by the recording server, so the
    // Receive phase begins with it.
    EXPECT_EQ(calls[i + 1].value, 6);
    EXPECT_EQ(calls.back().what, "end");
    EXPECT_EQ(calls.back().direction, Direction::Receive);
    // The call before the final End is the last Receive progress, which reaches the announced 6.
    EXPECT_EQ(calls[calls.size() - 2].value, 6);
}

TEST(HttpPostFile, PartCarriesItsTransferEncodingHeader) {
    platform::testing::TempDir dir;
    // Built with an explicit length because the content holds a zero byte.
    platform::testing::WriteFile(dir / "a.zip", std::string("PK\0\x01", 4));
    // A raw server is used because the recording server keeps only a part's name, filename and
    // content type; the raw bytes show every header line of the part.
    RawServer server([](RawConnection& c) {
        c.ReadRequest();
        c.Write("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
    });
    const Result result =
        PostFile("http://" + server.host() + "/up",
                 {"image", "a.zip", dir / "a.zip", "multipart/form-data", "binary"}, Quick());
    ASSERT_TRUE(result.ok()) << result.error;
    const std::string raw = server.Requests().at(0);
    EXPECT_NE(raw.find("Content-Disposition: form-data; name=\"image\"; filename=\"a.zip\"\r\n"
                       "Content-Type: multipart/form-data\r\n"
                       "Content-Transfer-Encoding: binary\r\n\r\n" +
                       std::string("PK\0\x01", 4)),
              std::string::npos)
        << raw;
}

TEST(HttpPostFile, FileThatCannotBeOpenedRaisesBeforeAnythingIsSent) {
    platform::testing::TempDir dir;
    RecordingServer server;
    // A missing file and a directory (not a regular file) must both raise.
    for (const auto& path : {dir / "missing.zip", dir.path()}) {
        EXPECT_THROW(PostFile("http://" + server.host() + "/up",
                              {"image", "x", path, "multipart/form-data", "binary"}, Quick()),
                     platform::Error);
    }
    // No request reached the server, so the failure came before anything was sent.
    EXPECT_TRUE(server.Requests().empty());
}

TEST(HttpPostFile, PeerThatStopsReadingStallsTheUpload) {
    platform::testing::TempDir dir;
    // 32 MB, so the upload cannot fit in the socket buffers of a peer that never reads, and
    // sending must stall.
    platform::testing::WriteFile(dir / "big.zip", RandomBytes(32 * 1024 * 1024));
    // Never reads the request, so the client's sends stop moving once the buffers fill.
    RawServer server([](RawConnection& c) { c.WaitForStop(); });
    Journal journal;
    const Result result = PostFile(
        "http://" + server.host() + "/up",
        {"image", "big.zip", dir / "big.zip", "multipart/form-data", "binary"}, Quick(), &journal);
    EXPECT_EQ(result.outcome, Outcome::Stalled);
    ASSERT_FALSE(journal.calls.empty());
    EXPECT_EQ(journal.calls.back().what, "end");  // a begun phase always ends
}

TEST(HttpPostFile, ObserverExceptionEndsTheExchangeAndReachesTheCaller) {
    platform::testing::TempDir dir;
    platform::testing::WriteFile(dir / "a.zip", RandomBytes(100000));
    RecordingServer server;
    server.Route("/", ParseReply("HTTP/1.1 200 OK\r\n\r\n"));
    // Throws on the first Progress; Begin is inherited from Journal and is still recorded.
    struct Throwing : Journal {
        void Progress(Direction, std::int64_t) override { throw std::logic_error("window gone"); }
    } observer;
    EXPECT_THROW(PostFile("http://" + server.host() + "/up",
                          {"image", "a.zip", dir / "a.zip", "", ""}, Quick(), &observer),
                 std::logic_error);
    ASSERT_EQ(observer.calls.size(), 1u);  // nothing more is asked of an observer that threw
    EXPECT_EQ(observer.calls[0].what, "begin");
}

TEST(HttpDownload, WritesACompletedBodyAndKeepsErrorPagesOut) {
    platform::testing::TempDir dir;
    const std::string package = RandomBytes(200000);
    RecordingServer server;
    CannedReply ok;
    // Only the body is set; status and headers keep CannedReply's defaults.
    ok.body = package;
    server.Route("/zorv/atl/Pelorim.zip", ok);
    server.Route("/zorv/atl/Gone.zip", ParseReply("HTTP/1.1 404 Not Found\r\n\r\nnot here"));

    Result r =
        Download("http://" + server.host() + "/zorv/atl/Pelorim.zip", dir / "p.zip", Quick());
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(platform::testing::ReadFile(dir / "p.zip") == package);
    EXPECT_EQ(server.Requests().back().method, "GET");

    // Existing content shows that Download truncates the file even when the reply is an error.
    platform::testing::WriteFile(dir / "g.zip", "old contents");
    r = Download("http://" + server.host() + "/zorv/atl/Gone.zip", dir / "g.zip", Quick());
    EXPECT_EQ(r.outcome, Outcome::ErrorStatus);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(platform::testing::ReadFile(dir / "g.zip"), "");  // truncated, error page not kept
}

TEST(HttpDownload, ShortBodyFailsAndKeepsWhatArrived) {
    platform::testing::TempDir dir;
    RawServer server([](RawConnection& c) {
        c.ReadRequest();
        // Promises 100 bytes, sends 10 and closes; Download must fail but leave those 10 bytes in
        // the file.
        c.Write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    });
    const Result r = Download("http://" + server.host() + "/p.zip", dir / "p.zip", Quick());
    EXPECT_EQ(r.outcome, Outcome::Failed);
    EXPECT_EQ(platform::testing::ReadFile(dir / "p.zip"), "0123456789");
}

TEST(HttpMaskToken, HidesEveryTokenValueAndNothingElse) {
    // Covers a name in another letter case, a fragment ending the value, an empty value left as it
    // is, and text without a token.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://h/consulta/putsql?header=no&token=0123abcd",
         "http://h/consulta/putsql?header=no&token=****"},
        {"http://h/consulta/fupload?token=abc&x=1#f", "http://h/consulta/fupload?token=****&x=1#f"},
        {"a TOKEN=abc b token=def", "a TOKEN=**** b token=****"},
        {"token=", "token="},
        {"no secret here", "no secret here"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(MaskToken(in), out);
}

}  // namespace
}  // namespace platform::http
