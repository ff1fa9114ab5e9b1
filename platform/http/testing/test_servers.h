// HTTP servers on loopback for tests: one that records every request and answers with canned
// replies, and raw-socket peers that misbehave (reset, stall, send bytes of their choosing).
//
// `RecordingServer` is a real HTTP server (cpp-httplib) on 127.0.0.1 and an ephemeral port. It
// keeps each request as received — method, target, path, query, HTTP version, headers, body
// bytes, and for multipart forms each part — and answers with the `CannedReply` routed to the
// longest matching path prefix (404 when none matches). Canned replies are usually data files:
// see `LoadReply` for their format, so each protocol case is one file.
//
// `RawServer` accepts connections on 127.0.0.1 and hands each to a script that reads and writes
// bytes itself; it is for what a well-behaved server never does. `ClosedPort` gives a port on
// which nothing listens.
//
// Both servers run their own threads and stop in their destructors; a script blocked in
// `RawConnection::WaitForStop` is released then. Failures to start raise std::runtime_error.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace platform::http::testing {

// A reply to serve. Data-file form (LoadReply/ParseReply):
//   HTTP/1.1 200 OK            <- status line; the reason text is ignored
//   Content-Type: text/plain   <- any number of header lines
//                              <- an empty line (CRLF or LF)
//   body bytes, exactly as they stand, up to the end of the file (no newline is added or
//   removed: a file without a final newline gives a body without one)
struct CannedReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};
CannedReply ParseReply(std::string_view text);
CannedReply LoadReply(const std::filesystem::path& file);

struct RecordedPart {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};

struct RecordedRequest {
    std::string method;
    std::string target;   // the request target as sent: path and query, not decoded
    std::string path;     // decoded path
    std::string query;    // the raw text after '?', "" when none
    std::string version;  // "HTTP/1.0", "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;  // names as sent, order by name
    std::string body;  // body bytes (empty for a multipart form: see parts)
    std::vector<RecordedPart> parts;

    // Value of the first header of that name (any case), nullopt when absent.
    std::optional<std::string> Header(std::string_view name) const;
    std::size_t HeaderCount(std::string_view name) const;
};

class RecordingServer {
  public:
    RecordingServer();
    ~RecordingServer();
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    int port() const { return port_; }
    // "127.0.0.1:<port>", the host part of an address that reaches this server.
    std::string host() const;

    // Requests whose path begins with `prefix` get `reply` (the longest prefix wins).
    void Route(std::string prefix, CannedReply reply);

    std::vector<RecordedRequest> Requests() const;
    // The single request received so far; fails the calling test when there is not exactly one.
    RecordedRequest OnlyRequest() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

// One accepted connection of a RawServer.
class RawConnection {
  public:
    RawConnection(int fd, const std::atomic<bool>& stopping,
                  std::function<void(const std::string&)> record);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Reads the request head and as much body as its Content-Length announces; returns the raw
    // bytes ("" when the peer closed first).
    std::string ReadRequest();
    void Write(std::string_view bytes);
    // Closes the connection with a TCP reset instead of an orderly close.
    void Reset();
    // Neither reads nor writes any more until the server stops or the peer closes: the peer
    // sees a connection that has gone quiet (and, while sending, one that stops taking bytes).
    void WaitForStop();

  private:
    int fd_;
    const std::atomic<bool>& stopping_;
    std::function<void(const std::string&)> record_;
};

class RawServer {
  public:
    using Script = std::function<void(RawConnection&)>;
    explicit RawServer(Script script);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return port_; }
    std::string host() const;
    // Raw bytes of every request read by a script through ReadRequest.
    std::vector<std::string> Requests() const;

  private:
    void Serve();

    Script script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// A loopback port on which nothing listens (connections are refused).
int ClosedPort();

}  // namespace platform::http::testing
