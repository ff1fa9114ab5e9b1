/*
 * Provides local test servers for the HTTP client. RecordingServer runs a cpp-httplib server on a
 * loopback port picked by the system. It records each request's line, headers, and body or
 * multipart parts under a mutex, and answers with the canned reply of the longest matching path
 * prefix. RawServer accepts raw sockets on its own thread and runs a script for each connection on
 * a worker thread. RawConnection gives that script reads, writes, resets and waits that poll in 20
 * ms steps, so the stopping flag set by the destructor ends them.
 */
#include "platform/http/testing/test_servers.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

namespace platform::http::testing {
namespace {

// Compares ASCII text without regard to letter case, the way header names are matched; the cast to
// unsigned char keeps tolower defined for bytes above 0x7F.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Drops spaces, tabs and carriage returns at both ends, e.g. " text/plain\r" becomes "text/plain".
std::string Trim(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t' || text[b] == '\r'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r'))
        --e;
    return std::string(text.substr(b, e - b));
}

// The zeroed address has port 0, so bind picks a free loopback port and getsockname reads it back
// into port. When any step fails, it closes the socket and throws runtime_error.
int Listen(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on loopback");
    }
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

CannedReply ParseReply(std::string_view text) {
    CannedReply reply;
    std::size_t pos = 0;
    // Yields the next line without its '\n' and any trailing '\r', so both CRLF and bare-LF text
    // parse; returns nullopt at the end of the text.
    auto nextLine = [&]() -> std::optional<std::string_view> {
        if (pos >= text.size())
            return std::nullopt;
        std::size_t end = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return line;
    };
    const auto status = nextLine();
    if (!status || status->substr(0, 5) != "HTTP/" || status->find(' ') == std::string_view::npos)
        throw std::runtime_error("canned reply: no status line");
    // stoi reads the number after the first space and stops at the next non-digit, e.g. "HTTP/1.1
    // 404 Not Found" gives 404.
    reply.status = std::stoi(std::string(status->substr(status->find(' ') + 1)));
    for (;;) {
        const auto line = nextLine();
        // An empty line ends the headers; text without one has an empty body.
        if (!line || line->empty())
            break;
        const std::size_t colon = line->find(':');
        if (colon == std::string_view::npos)
            throw std::runtime_error("canned reply: header line without ':'");
        reply.headers.emplace_back(Trim(line->substr(0, colon)), Trim(line->substr(colon + 1)));
    }
    // The body is everything after the blank line, verbatim, so a canned body may hold CRLFs.
    reply.body = std::string(text.substr(pos));
    return reply;
}

CannedReply LoadReply(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    return ParseReply(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// Returns the first header with this name in any letter case, or nullopt when none matches, so
// callers can tell an absent header from an empty one.
std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (SameName(key, name))
            return value;
    }
    return std::nullopt;
}

// Counts repeats, so a test can check that a header was replaced rather than sent twice.
std::size_t RecordedRequest::HeaderCount(std::string_view name) const {
    std::size_t count = 0;
    for (const auto& header : headers)
        count += SameName(header.first, name) ? 1 : 0;
    return count;
}

struct RecordingServer::Impl {
    httplib::Server server;
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<RecordedRequest> requests;
    std::map<std::string, CannedReply> routes;

    // The query is what follows the first '?' in the raw target; it stays empty when there is
    // none.
    static RecordedRequest Head(const httplib::Request& req) {
        RecordedRequest r;
        r.method = req.method;
        r.target = req.target;
        r.path = req.path;
        if (const auto q = req.target.find('?'); q != std::string::npos)
            r.query = req.target.substr(q + 1);
        r.version = req.version;
        for (const auto& [key, value] : req.headers) {
            // Added by the server library itself, not sent by the client.
            if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" ||
                key == "LOCAL_PORT")
                continue;
            r.headers.emplace_back(key, value);
        }
        return r;
    }

    // Records the request even when no route matches, so Requests shows stray calls, which are
    // answered with 404 "no route". The longest matching prefix of the path wins, e.g. routes "/"
    // and "/up" give "/up" for the path "/up".
    void Answer(RecordedRequest request, httplib::Response& res) {
        std::lock_guard lock(mutex);
        const CannedReply* best = nullptr;
        std::size_t bestLength = 0;
        for (const auto& [prefix, reply] : routes) {
            if (request.path.compare(0, prefix.size(), prefix) == 0 &&
                (best == nullptr || prefix.size() >= bestLength)) {
                best = &reply;
                bestLength = prefix.size();
            }
        }
        requests.push_back(std::move(request));
        if (best == nullptr) {
            res.status = 404;
            res.body = "no route";
            return;
        }
        res.status = best->status;
        for (const auto& [key, value] : best->headers)
            res.set_header(key, value);
        res.body = best->body;
    }
};

RecordingServer::RecordingServer() : impl_(std::make_unique<Impl>()) {
    Impl& impl = *impl_;
    auto withBody = [&impl](const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& reader) {
        RecordedRequest r = Impl::Head(req);
        if (req.is_multipart_form_data()) {
            // For multipart bodies, the first callback starts a new part at each part header and
            // the second appends bytes, so content always goes to the latest part.
            reader(
                [&](const httplib::MultipartFormData& part) {
                    r.parts.push_back({part.name, part.filename, part.content_type, {}});
                    return true;
                },
                [&](const char* data, size_t n) {
                    r.parts.back().content.append(data, n);
                    return true;
                });
        } else {
            reader([&](const char* data, size_t n) {
                r.body.append(data, n);
                return true;
            });
        }
        impl.Answer(std::move(r), res);
    };
    auto withoutBody = [&impl](const httplib::Request& req, httplib::Response& res) {
        impl.Answer(Impl::Head(req), res);
    };
    // Every path reaches the same handlers; the prefix routing happens in Answer.
    impl.server.Post(".*", withBody);
    impl.server.Put(".*", withBody);
    impl.server.Get(".*", withoutBody);
    impl.server.Delete(".*", withoutBody);
    // 2^31 bytes, so multi-megabyte uploads are not refused.
    impl.server.set_payload_max_length(std::size_t{1} << 31);
    // The handlers' references to impl stay valid because Impl lives on the heap behind impl_.
    port_ = impl.server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("cannot start the recording server");
    impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
    // Waits until the server thread is accepting, so a test's first request is not refused.
    while (!impl.server.is_running())
        std::this_thread::yield();
}

// stop makes listen_after_bind return, which the join waits for.
RecordingServer::~RecordingServer() {
    impl_->server.stop();
    impl_->thread.join();
}

std::string RecordingServer::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

void RecordingServer::Route(std::string prefix, CannedReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[std::move(prefix)] = std::move(reply);
}

std::vector<RecordedRequest> RecordingServer::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

RecordedRequest RecordingServer::OnlyRequest() const {
    auto requests = Requests();
    EXPECT_EQ(requests.size(), 1u) << "requests received";
    // Returns an empty request when none came, so the test can go on after the failed expectation.
    return requests.empty() ? RecordedRequest{} : requests.front();
}

RawConnection::RawConnection(int fd, const std::atomic<bool>& stopping,
                             std::function<void(const std::string&)> record)
    : fd_(fd), stopping_(stopping), record_(std::move(record)) {}

RawConnection::~RawConnection() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Reads until the blank line after the head plus Content-Length bytes; e.g. a head ending at
// offset 100 with Content-Length 15 gives wanted = 100 + 4 + 15 = 119. Without Content-Length only
// the head is awaited. Whatever arrived is recorded.
std::string RawConnection::ReadRequest() {
    std::string data;
    std::size_t wanted = std::string::npos;
    char buffer[65536];
    while (wanted == std::string::npos || data.size() < wanted) {
        pollfd p{fd_, POLLIN, 0};
        // A 20 ms poll lets the stopping flag end the wait for a client that sends nothing.
        if (::poll(&p, 1, 20) == 0) {
            if (stopping_)
                break;
            continue;
        }
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        // The peer closed or the socket failed: keep what was read.
        if (got <= 0)
            break;
        data.append(buffer, static_cast<std::size_t>(got));
        if (wanted == std::string::npos) {
            const std::size_t end = data.find("\r\n\r\n");
            if (end == std::string::npos)
                continue;
            std::size_t length = 0;
            const std::string head = data.substr(0, end);
            for (std::size_t line = 0; line < head.size();) {
                std::size_t next = head.find("\r\n", line);
                if (next == std::string::npos)
                    next = head.size();
                const std::string text = head.substr(line, next - line);
                if (const auto colon = text.find(':');
                    colon != std::string::npos && SameName(text.substr(0, colon), "Content-Length"))
                    length = std::stoul(text.substr(colon + 1));
                line = next + 2;
            }
            wanted = end + 4 + length;
        }
    }
    record_(data);
    return data;
}

void RawConnection::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE; on
        // any error the rest of the bytes is dropped.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void RawConnection::Reset() {
    // Linger on with a zero time makes close send a reset instead of an orderly close.
    linger option{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    ::close(fd_);
    // Marks the socket closed, so the destructor does not close it again.
    fd_ = -1;
}

void RawConnection::WaitForStop() {
    // Nothing more is read: a peer still sending finds the connection full and silent.
    while (!stopping_) {
        // POLLRDHUP reports that the peer shut its sending side.
        pollfd p{fd_, POLLRDHUP, 0};
        if (::poll(&p, 1, 20) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
            return;  // the peer gave up
    }
}

RawServer::RawServer(Script script) : script_(std::move(script)) {
    // Listening starts before the acceptor thread, so host() and connections work as soon as the
    // constructor returns.
    listener_ = Listen(port_);
    acceptor_ = std::thread([this] { Serve(); });
}

RawServer::~RawServer() {
    // Serve and WaitForStop check the flag every 20 ms, so they return and their threads can be
    // joined.
    stopping_ = true;
    acceptor_.join();
    // workers_ is changed only by the acceptor thread, which has already been joined.
    for (auto& worker : workers_)
        worker.join();
    ::close(listener_);
}

void RawServer::Serve() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // One thread per connection, so a waiting script does not block further accepts.
        workers_.emplace_back([this, fd] {
            RawConnection connection(fd, stopping_, [this](const std::string& request) {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            });
            script_(connection);
        });
    }
}

std::string RawServer::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> RawServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// A port that was just listening and is now closed, so connecting to it is refused.
int ClosedPort() {
    int port = 0;
    ::close(Listen(port));
    return port;
}

}  // namespace platform::http::testing
