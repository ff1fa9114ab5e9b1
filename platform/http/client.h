// A small HTTP client over libcurl: one exchange per call, nothing shared between calls.
//
// Three kinds of exchange: a POST of a body held in memory, a multipart upload of one file (the
// file is streamed from disk in pieces, never read whole into memory) and a GET whose reply body
// goes to a sink or a file. Redirects are never followed; a reply with a 2xx or 3xx status
// completes the exchange, any other status fails it. Each exchange builds and releases its own
// curl handle, so calls are independent and may run on several threads at once.
//
// Failure: a failed exchange is not an exception. It comes back as a `Result` whose outcome
// says what went wrong (no connection, stalled reply, broken exchange, error status) with a
// description fit for a log; the description never holds the address's query (where tokens
// travel) and is passed through MaskToken besides. Exceptions are kept for the caller's own
// faults: a file to upload that cannot be opened raises platform::Error, and an exception
// thrown by a TransferObserver ends the exchange and reaches the caller unchanged.
//
// Stall rule: when no byte moves in either direction for `Options::stallTimeout`, the exchange
// ends as `Outcome::Stalled`, so a peer that accepts a request and then goes quiet cannot block
// the program for ever.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::http {

struct Header {
    std::string name;
    std::string value;
};

enum class Version { Http10, Http11 };

struct Options {
    Version version = Version::Http11;
    // Time allowed to establish the connection; zero leaves the library's default (300 s).
    std::chrono::milliseconds connectTimeout{0};
    // No byte moving for this long ends the exchange; zero disables the rule.
    std::chrono::seconds stallTimeout{60};
    // Extra request headers, sent as given; a header named here replaces the library's own.
    std::vector<Header> headers;
    // Sent as the Referer header when not empty.
    std::string referer;
};

// Which way the bytes of a transfer phase go: the request body out, the reply body in.
enum class Direction { Send, Receive };

// Told about the phases of an exchange, in the order they happen, on the calling thread:
// Begin(Send, body size) … Progress(Send, bytes so far) … End(Send), then Begin(Receive, the
// announced length or 0 when none) … Progress(Receive, bytes so far) … End(Receive). A phase
// that begins always ends, also when the exchange fails, unless the observer itself threw (it
// is not called again then); an exchange without a request body has no Send phase. Progress values
// never go down and never pass the announced size of a Send.
class TransferObserver {
  public:
    virtual ~TransferObserver() = default;
    virtual void Begin(Direction direction, std::int64_t total) = 0;
    virtual void Progress(Direction direction, std::int64_t done) = 0;
    virtual void End(Direction direction) = 0;
};

enum class Outcome {
    Completed,      // a 2xx or 3xx reply was read to its end
    ErrorStatus,    // the reply's status was an error (4xx, 5xx or anything not 2xx/3xx)
    ConnectFailed,  // no connection: refused, unreachable, name not found, connect time-out
    Stalled,        // no byte moved for the stall time-out
    Failed,         // the exchange broke: reset, malformed or short reply, write error
};

struct Result {
    Outcome outcome = Outcome::Failed;
    long status = 0;    // the reply's HTTP status, 0 when no status line arrived
    std::string body;   // reply body as received (Post and PostFile only)
    std::string error;  // empty when completed; never holds a token
    bool ok() const { return outcome == Outcome::Completed; }
};

// POSTs `body` exactly as given (no form encoding).
Result Post(std::string_view url, std::string_view body, const Options& options,
            TransferObserver* observer = nullptr);

// One file part of a multipart/form-data upload. The part's Content-Type is `contentType`
// and, when `transferEncoding` is not empty, it carries a Content-Transfer-Encoding header with
// that value (the bytes are sent unchanged either way).
struct FilePart {
    std::string field;
    std::string fileName;
    std::filesystem::path path;
    std::string contentType;
    std::string transferEncoding;
};

// POSTs a multipart form holding one file part. The file is opened before anything is sent; a
// file that cannot be opened (or is not a regular file) raises platform::Error. Its size is
// taken when it is opened: a file that shrinks meanwhile fails the exchange, one that grows is
// sent as it was.
Result PostFile(std::string_view url, const FilePart& part, const Options& options,
                TransferObserver* observer = nullptr);

// Receives the reply body of a GET in pieces; returning false ends the exchange as Failed.
using Sink = std::function<bool(std::string_view piece)>;

// GETs `url`, handing the body of a completed reply to `sink` (the body of an error reply is
// not handed on). A body shorter than its announced length fails the exchange.
Result Get(std::string_view url, const Sink& sink, const Options& options,
           TransferObserver* observer = nullptr);

// GET into a file, which is created or truncated first (raising platform::Error when it cannot
// be). What arrived stays in the file also when the exchange fails.
Result Download(std::string_view url, const std::filesystem::path& destination,
                const Options& options, TransferObserver* observer = nullptr);

// The text with the value of every "token=" parameter (any letter case) replaced by "****", up to
// the next '&', '#', whitespace or the end. Use it on every address that is logged or shown.
std::string MaskToken(std::string_view text);

}  // namespace platform::http
