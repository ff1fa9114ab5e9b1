/*
 * Performs single HTTP exchanges through libcurl's easy interface, with a new handle for each
 * call. Post, PostFile, Get and Download build an Exchange, call Prepare for the options they
 * share, add their own body settings, and hand over to Perform. During curl_easy_perform, the
 * header, write and progress callbacks route through Exchange. Exchange turns curl's counters into
 * Begin, Progress and End calls on an optional observer for a send phase and then a receive phase,
 * enforces its own stall rule, and feeds the body to a sink or a string. Perform rethrows any
 * callback exception, then sorts the curl code and HTTP status into an Outcome, with token values
 * masked in error text.
 */
#include "platform/http/client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>

#include "platform/error.h"

namespace platform::http {
namespace {

// curl_global_init must run before any handle is made and is not thread-safe; call_once runs it
// once even when threads race.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// These let unique_ptr free curl objects on every path, including thrown exceptions.
struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

// An open file and the size it had when opened; the upload never sends more than that.
struct UploadFile {
    // sent counts the bytes given to curl; SeekFile resets it when curl rewinds.
    int fd = -1;
    curl_off_t size = 0;
    curl_off_t sent = 0;
    ~UploadFile() {
        if (fd >= 0)
            ::close(fd);
    }
};

// State of one exchange, shared with the curl callbacks. The callbacks run inside
// curl_easy_perform on the calling thread; an exception from the observer or the sink is caught
// there (it must not cross curl's C frames), ends the transfer, and is rethrown by Finish.
class Exchange {
  public:
    // observer and sink may be null; a stall of zero turns off Exchange's own stall check.
    Exchange(TransferObserver* observer, const Sink* sink, std::chrono::seconds stall)
        : observer_(observer), sink_(sink), stall_(stall) {}

    // Set by Prepare; the callbacks query curl through it.
    CURL* curl = nullptr;
    std::string body;          // the reply body, when there is no sink
    bool stalled = false;      // ended by the stall rule
    bool sinkRefused = false;  // ended because the sink returned false

    // curl hands size * count bytes; returning any other count makes curl end the transfer with a
    // write error.
    static size_t OnWrite(char* data, size_t size, size_t count, void* self) {
        return static_cast<Exchange*>(self)->Write(data, size * count);
    }
    // Called once per header line, including the blank line that ends each header block.
    static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
        return static_cast<Exchange*>(self)->HeaderLine(std::string_view(data, size * count));
    }
    // A nonzero return aborts the transfer. Upload and download counts are summed, so any change
    // in either restarts the stall clock; for example, 300 sent plus 0 received gives 300.
    static int OnProgress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t ultotal,
                          curl_off_t ulnow) {
        auto* exchange = static_cast<Exchange*>(self);
        if (exchange->Stalled(dlnow + ulnow))
            return 1;
        return exchange->SendProgress(ultotal, ulnow);
    }

    // Closes whatever phase is still open, then rethrows a callback's exception.
    void Finish() {
        // Guard skips the End calls if a callback already threw, so the observer hears nothing
        // after its own failure.
        Guard([&] {
            if (sendOpen_)
                EndPhase(Direction::Send, sendOpen_);
            if (receiveOpen_)
                EndPhase(Direction::Receive, receiveOpen_);
        });
        if (failure_)
            std::rethrow_exception(failure_);
    }

  private:
    // Runs f unless a callback already failed; keeps its exception for Finish.
    template <class F>
    bool Guard(F&& f) {
        // After the first failure every later callback is skipped, and false tells the caller to
        // report an abort to curl.
        if (failure_)
            return false;
        try {
            f();
            return true;
        } catch (...) {
            failure_ = std::current_exception();
            return false;
        }
    }

    // The flag is cleared before End runs, so a throwing End cannot lead to a second End for the
    // same phase.
    void EndPhase(Direction direction, bool& open) {
        open = false;
        if (observer_ != nullptr)
            observer_->End(direction);
    }

    // The stall clock runs from the moment the request went out and restarts whenever a byte
    // moves either way (reply headers included).
    bool Stalled(curl_off_t moved) {
        const auto now = std::chrono::steady_clock::now();
        // Until curl reports request bytes sent, the transfer cannot stall; the time spent
        // connecting is left to the connect timeout.
        if (!requestSent_) {
            long sent = 0;
            curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &sent);
            if (sent > 0) {
                requestSent_ = true;
                lastActivity_ = now;
                moved_ = moved;
            }
            return false;
        }
        if (moved != moved_) {
            moved_ = moved;
            lastActivity_ = now;
            return false;
        }
        // With a 30 s stall and the byte sum stuck at 300 for 30 s, stalled becomes true and stays
        // true, so each later call keeps aborting.
        if (stall_.count() > 0 && now - lastActivity_ >= stall_)
            stalled = true;
        return stalled;
    }

    int SendProgress(curl_off_t total, curl_off_t now) {
        // The send phase is reported only before the reply begins, and a total of zero never opens
        // it.
        if (observer_ == nullptr || receiveStarted_)
            return failure_ ? 1 : 0;
        const bool ok = Guard([&] {
            if (!sendStarted_ && total > 0) {
                sendStarted_ = sendOpen_ = true;
                sendTotal_ = total;
                observer_->Begin(Direction::Send, total);
            }
            if (sendOpen_ && now > sent_) {
                // Progress is capped at the total. With a total of 1000, 400 reports 400, and 1000
                // reports 1000 and then ends the phase.
                sent_ = now < sendTotal_ ? now : sendTotal_;
                observer_->Progress(Direction::Send, sent_);
                if (sent_ >= sendTotal_)
                    EndPhase(Direction::Send, sendOpen_);
            }
        });
        return ok ? 0 : 1;
    }

    // The reply phase begins at the end of the final reply's headers (interim 1xx replies are
    // skipped), with the announced length.
    size_t HeaderLine(std::string_view line) {
        // Every header line counts as activity for the stall clock.
        lastActivity_ = std::chrono::steady_clock::now();
        if (line != "\r\n" && line != "\n")
            return line.size();
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // Interim blocks such as 100 Continue are skipped; the final block follows them.
        if (status >= 100 && status < 200)
            return line.size();
        // Recorded even without an observer, because Write uses it to decide whether the sink gets
        // the body.
        status_ = status;
        if (observer_ == nullptr || receiveStarted_)
            return line.size();
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        const bool ok = Guard([&] {
            if (sendOpen_)
                EndPhase(Direction::Send, sendOpen_);
            receiveStarted_ = receiveOpen_ = true;
            // An unknown length, which curl gives as -1, is reported as 0.
            observer_->Begin(Direction::Receive, length > 0 ? length : 0);
        });
        return ok ? line.size() : 0;
    }

    // Without a sink, the body piles up in body, as in Post and PostFile. With a sink, only 2xx
    // and 3xx bodies are passed on, and other bodies are dropped. received_ counts every byte
    // either way.
    size_t Write(const char* data, size_t n) {
        if (failure_)
            return 0;
        if (sink_ == nullptr) {
            body.append(data, n);
        } else if (status_ >= 200 && status_ < 400) {
            // An error reply's body is not the document asked for: it never reaches the sink.
            bool accepted = false;
            if (!Guard([&] { accepted = (*sink_)(std::string_view(data, n)); }))
                return 0;
            if (!accepted) {
                // Perform uses this flag to word the error.
                sinkRefused = true;
                return 0;
            }
        }
        received_ += static_cast<std::int64_t>(n);
        if (receiveOpen_ && !Guard([&] { observer_->Progress(Direction::Receive, received_); }))
            return 0;
        return n;
    }

    TransferObserver* observer_;
    const Sink* sink_;
    std::chrono::seconds stall_;
    bool requestSent_ = false;
    curl_off_t moved_ = 0;
    std::chrono::steady_clock::time_point lastActivity_;
    std::exception_ptr failure_;
    bool sendStarted_ = false, sendOpen_ = false;
    bool receiveStarted_ = false, receiveOpen_ = false;
    curl_off_t sendTotal_ = 0, sent_ = 0;
    std::int64_t received_ = 0;
    long status_ = 0;
};

// Never gives more than the size seen at open. With size 10, sent 8 and a request for 16384 bytes,
// want is 2. Returning 0 at the limit ends the part, so bytes added later are not sent.
size_t ReadFilePiece(char* buffer, size_t size, size_t count, void* arg) {
    auto* file = static_cast<UploadFile*>(arg);
    const curl_off_t left = file->size - file->sent;
    size_t want = size * count;
    if (static_cast<curl_off_t>(want) > left)
        want = static_cast<size_t>(left);
    if (want == 0)
        return 0;
    ssize_t got;
    do {
        got = ::read(file->fd, buffer, want);
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return CURL_READFUNC_ABORT;  // shrank or unreadable: never send a short part
    file->sent += got;
    return static_cast<size_t>(got);
}

// curl rewinds when it must send the part again. Only absolute positions are supported, and sent
// follows the offset so the size limit stays right.
int SeekFile(void* arg, curl_off_t offset, int origin) {
    auto* file = static_cast<UploadFile*>(arg);
    if (origin != SEEK_SET || ::lseek(file->fd, static_cast<off_t>(offset), SEEK_SET) < 0)
        return CURL_SEEKFUNC_CANTSEEK;
    file->sent = offset;
    return CURL_SEEKFUNC_OK;
}

// A curl timeout maps to Stalled; Perform changes it to ConnectFailed when no request bytes went
// out.
Outcome Classify(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return Outcome::ConnectFailed;
        case CURLE_OPERATION_TIMEDOUT:
            return Outcome::Stalled;
        default:
            return Outcome::Failed;
    }
}

// Everything but the body: the same for every kind of exchange.
std::unique_ptr<curl_slist, SlistDeleter> Prepare(CURL* curl, std::string_view url,
                                                  const Options& options, Exchange& exchange,
                                                  char* errors) {
    // curl copies string options, so the temporary string may end after this call.
    curl_easy_setopt(curl, CURLOPT_URL, std::string(url).c_str());
    // NOSIGNAL keeps curl from using signals for its timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are not followed; a 3xx reply counts as Completed.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // The environment's proxy settings are not used: requests go where the address says.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(
        curl, CURLOPT_HTTP_VERSION,
        options.version == Version::Http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    // A zero value leaves curl's default connect timeout in place.
    if (options.connectTimeout.count() > 0)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(options.connectTimeout.count()));
    if (options.stallTimeout.count() > 0) {
        // curl's own low-speed rule: less than 1 byte per second for this long ends the transfer
        // with CURLE_OPERATION_TIMEDOUT.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(options.stallTimeout.count()));
    }
    if (!options.referer.empty())
        curl_easy_setopt(curl, CURLOPT_REFERER, options.referer.c_str());
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const Header& h : options.headers) {
        // In curl, "Name;" sends a header with an empty value, while "Name:" would remove it.
        const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown == nullptr)
            throw std::bad_alloc();
        (void)headers.release();
        headers.reset(grown);
    }
    if (headers)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    // The buffer must outlive curl_easy_perform; each caller keeps it on its own stack.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Exchange::OnWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Exchange::OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Exchange::OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);
    // Progress callbacks run only when NOPROGRESS is 0.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    exchange.curl = curl;
    // The list must stay alive until the transfer ends; each caller holds it in a local.
    return headers;
}

std::unique_ptr<CURL, CurlDeleter> NewHandle() {
    GlobalInit();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        throw Error("Cannot create an HTTP client");
    return curl;
}

// Finish may throw after curl returns, before a Result exists. Curl failures keep curl's text,
// with the error buffer's detail appended, except for stalls and sink refusals, which get fixed
// wording. Statuses from 200 to 399 count as Completed; for example, 404 gives "the server
// answered with status 404".
Result Perform(CURL* curl, Exchange& exchange, const char* errors) {
    const CURLcode code = curl_easy_perform(curl);
    exchange.Finish();
    Result result;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    result.body = std::move(exchange.body);
    if (code != CURLE_OK) {
        result.outcome = exchange.stalled ? Outcome::Stalled : Classify(code);
        long requestBytes = 0;  // nothing sent: the time ran out while connecting
        curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &requestBytes);
        if (result.outcome == Outcome::Stalled && requestBytes == 0)
            result.outcome = Outcome::ConnectFailed;
        std::string text = curl_easy_strerror(code);
        if (result.outcome == Outcome::Stalled) {
            text = "no data moved within the time allowed";
        } else if (exchange.sinkRefused) {
            text = "the reply could not be stored";
        } else if (errors[0] != '\0') {
            text += ": ";
            text += errors;
        }
        result.error = MaskToken(text);
        return result;
    }
    if (result.status >= 200 && result.status < 400) {
        result.outcome = Outcome::Completed;
    } else {
        result.outcome = Outcome::ErrorStatus;
        result.error = "the server answered with status " + std::to_string(result.status);
    }
    return result;
}

}  // namespace

Result Post(std::string_view url, std::string_view body, const Options& options,
            TransferObserver* observer) {
    auto curl = NewHandle();
    Exchange exchange(observer, nullptr, options.stallTimeout);
    char errors[CURL_ERROR_SIZE] = {};
    auto headers = Prepare(curl.get(), url, options, exchange, errors);
    curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
    // curl keeps only the pointer, so body must stay alive through Perform. The explicit size
    // allows data that has NUL bytes or no terminator.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    return Perform(curl.get(), exchange, errors);
}

Result PostFile(std::string_view url, const FilePart& part, const Options& options,
                TransferObserver* observer) {
    // Declared before the curl handle and the mime tree, so the descriptor is closed after both
    // are freed.
    UploadFile file;
    file.fd = ::open(part.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0)
        throw Error("Cannot open " + part.path.string() + ": " + std::strerror(errno));
    struct stat info {};
    // Only regular files are sent, because their size is fixed when the upload starts.
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw Error("Cannot upload " + part.path.string() + ": not a regular file");
    file.size = static_cast<curl_off_t>(info.st_size);

    auto curl = NewHandle();
    Exchange exchange(observer, nullptr, options.stallTimeout);
    char errors[CURL_ERROR_SIZE] = {};
    auto headers = Prepare(curl.get(), url, options, exchange, errors);

    std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(curl.get()));
    curl_mimepart* field = curl_mime_addpart(mime.get());
    if (!mime || field == nullptr)
        throw std::bad_alloc();
    curl_mime_name(field, part.field.c_str());
    curl_mime_filename(field, part.fileName.c_str());
    if (!part.contentType.empty())
        curl_mime_type(field, part.contentType.c_str());
    if (!part.transferEncoding.empty())
        curl_mime_encoder(field, part.transferEncoding.c_str());
    // No free callback is given because UploadFile owns the descriptor.
    curl_mime_data_cb(field, file.size, &ReadFilePiece, &SeekFile, nullptr, &file);
    curl_easy_setopt(curl.get(), CURLOPT_MIMEPOST, mime.get());
    return Perform(curl.get(), exchange, errors);
}

Result Get(std::string_view url, const Sink& sink, const Options& options,
           TransferObserver* observer) {
    auto curl = NewHandle();
    // A sink is always present here, so result.body stays empty.
    Exchange exchange(observer, &sink, options.stallTimeout);
    char errors[CURL_ERROR_SIZE] = {};
    auto headers = Prepare(curl.get(), url, options, exchange, errors);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
    return Perform(curl.get(), exchange, errors);
}

Result Download(std::string_view url, const std::filesystem::path& destination,
                const Options& options, TransferObserver* observer) {
    // The destination is truncated before the request. After a failed exchange it keeps whatever
    // was written.
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    if (!out)
        throw Error("Cannot create " + destination.string() + ": " + std::strerror(errno));
    const Sink sink = [&out](std::string_view piece) {
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        return static_cast<bool>(out);
    };
    Result result = Get(url, sink, options, observer);
    out.close();
    // A write error that shows only at close turns a successful exchange into Failed.
    if (result.ok() && !out) {
        result.outcome = Outcome::Failed;
        result.error = "Cannot write " + destination.string();
    }
    return result;
}

// Finds "token=" in any letter case, keeps the key, and replaces the value, up to the next &, # or
// whitespace, with "****". Every match is masked, and an empty value is left as is; for example,
// "a?Token=abc&b=1" becomes "a?Token=****&b=1".
std::string MaskToken(std::string_view text) {
    static constexpr std::string_view kKey = "token=";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        bool match = text.size() - i >= kKey.size();
        for (std::size_t k = 0; match && k < kKey.size(); ++k)
            match = std::tolower(static_cast<unsigned char>(text[i + k])) == kKey[k];
        if (!match) {
            out += text[i++];
            continue;
        }
        out.append(text.substr(i, kKey.size()));
        i += kKey.size();
        std::size_t end = i;
        while (end < text.size() && text[end] != '&' && text[end] != '#' &&
               !std::isspace(static_cast<unsigned char>(text[end])))
            ++end;
        if (end > i)
            out += "****";
        i = end;
    }
    return out;
}

}  // namespace platform::http
