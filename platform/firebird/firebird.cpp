/*
 * Wraps the Firebird client interface in three linked objects. A `Database` owns the attachment, a
 * `Transaction` registers itself in its database's list, and a `Query` registers in its
 * transaction's list; the owners walk these raw-pointer lists on disconnect or destruction so
 * statements, cursors and transactions are freed before what they depend on. A `Query` turns
 * ":NAME" parameters into '?', stores values by name, prepares lazily, and on Open or ExecSQL
 * writes them into the input message converted to each column's type. Rows are read field by field
 * from the output message using the metadata offsets. Library failures become `DatabaseError` with
 * a context prefix; bad conversions become `ConvertError`.
 */
#include "platform/firebird/firebird.h"
#include "platform/program_settings.h"

#include "platform/paths.h"

#include <firebird/Interface.h>
#include <ibase.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace fb = Firebird;

namespace platform::firebird {

namespace {

// A segment buffer of 65,536 bytes or more makes getSegment loop forever.
constexpr unsigned kSegment = 65535;

// Fetched once through a function-local static, so the first call initialises it under the
// language's thread-safe rule.
fb::IMaster* Master() {
    static fb::IMaster* master = fb::fb_get_master_interface();
    return master;
}

// Asked of the master on each call rather than cached.
fb::IUtil* Util() {
    return Master()->getUtilInterface();
}

fb::IProvider* Provider() {
    // Kept for the life of the process: the client library tears its providers down at exit.
    static fb::IProvider* provider = Master()->getDispatcher();
    return provider;
}

// One status per call; ThrowStatusWrapper turns an error into FbException.
class Status {
  public:
    // Each try block builds its own `Status` so error state never carries over from an earlier
    // call.
    Status() : wrapper_(Master()->getStatus()) {}
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    // Returns the status object to the library when the wrapper leaves scope.
    ~Status() { wrapper_.dispose(); }
    fb::ThrowStatusWrapper* get() { return &wrapper_; }

  private:
    fb::ThrowStatusWrapper wrapper_;
};

// Formats the status vector into a fixed 4,096-byte buffer and clamps the reported length to it.
// Trailing newlines and NULs are removed so the text reads well after a context prefix.
std::string StatusText(const fb::FbException& e) {
    char buffer[4096];
    unsigned n = Util()->formatStatus(buffer, sizeof buffer, e.getStatus());
    std::string text(buffer, std::min<std::size_t>(n, sizeof buffer));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0'))
        text.pop_back();
    return text;
}

// `context` ends in ": " by convention, as in "Commit failed: ", so the library text follows
// directly.
[[noreturn]] void Raise(const std::string& context, const fb::FbException& e) {
    throw DatabaseError(context + StatusText(e));
}

// Folds ASCII a–z only; other bytes, including UTF-8 sequences, are left unchanged.
std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Case-insensitive for ASCII letters only; used to match field names against column aliases.
bool SameName(std::string_view a, std::string_view b) {
    return Upper(a) == Upper(b);
}

// Runs `f` (an attach or create) and puts back the SIGINT/SIGTERM handlers the process had
// before: the client library would otherwise swallow both signals for the rest of the run.
template <class F>
void KeepingSignals(F&& f) {
    // The current handlers are saved before `f` can replace them.
    struct sigaction old_int {};
    struct sigaction old_term {};
    ::sigaction(SIGINT, nullptr, &old_int);
    ::sigaction(SIGTERM, nullptr, &old_term);
    // The destructor restores both handlers even when `f` throws, as a failed attach does through
    // `FbException`.
    struct Restore {
        struct sigaction* i;
        struct sigaction* t;
        ~Restore() {
            ::sigaction(SIGINT, i, nullptr);
            ::sigaction(SIGTERM, t, nullptr);
        }
    } restore{&old_int, &old_term};
    f();
}

// `memcpy` is used because a field's offset in a message buffer need not suit the alignment of
// `T`.
template <class T>
T Load(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void Store(unsigned char* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Text for error messages: scaled integer types print as NUMERIC, and an unknown type shows its
// number.
std::string TypeName(unsigned type, int scale) {
    switch (type) {
        case SQL_TEXT:
            return "CHAR";
        case SQL_VARYING:
            return "VARCHAR";
        case SQL_SHORT:
            return scale ? "NUMERIC" : "SMALLINT";
        case SQL_LONG:
            return scale ? "NUMERIC" : "INTEGER";
        case SQL_INT64:
            return scale ? "NUMERIC" : "BIGINT";
        case SQL_FLOAT:
            return "FLOAT";
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return "DOUBLE PRECISION";
        case SQL_TYPE_DATE:
            return "DATE";
        case SQL_TYPE_TIME:
            return "TIME";
        case SQL_TIMESTAMP:
            return "TIMESTAMP";
        case SQL_BLOB:
            return "BLOB";
        case SQL_BOOLEAN:
            return "BOOLEAN";
        default:
            return "type " + std::to_string(type);
    }
}

// Names used in type-mismatch messages; the text kind is spelled "String".
const char* KindName(FieldKind kind) {
    switch (kind) {
        case FieldKind::Integer:
            return "Integer";
        case FieldKind::Text:
            return "String";
        case FieldKind::Numeric:
            return "Numeric";
        case FieldKind::Date:
            return "Date";
        case FieldKind::Time:
            return "Time";
        case FieldKind::Timestamp:
            return "Timestamp";
        case FieldKind::Blob:
            return "Blob";
    }
    return "?";
}

// Decides whether a declared field kind accepts a column type. Integer takes only unscaled 16- and
// 32-bit columns, so a BIGINT column does not match. Numeric takes every integer width at any
// scale, plus the floating types.
bool Compatible(FieldKind kind, unsigned type, int scale) {
    switch (kind) {
        case FieldKind::Integer:
            return (type == SQL_SHORT || type == SQL_LONG) && scale == 0;
        case FieldKind::Text:
            return type == SQL_TEXT || type == SQL_VARYING;
        case FieldKind::Numeric:
            return type == SQL_SHORT || type == SQL_LONG || type == SQL_INT64 ||
                   type == SQL_FLOAT || type == SQL_DOUBLE || type == SQL_D_FLOAT;
        case FieldKind::Date:
            return type == SQL_TYPE_DATE;
        case FieldKind::Time:
            return type == SQL_TYPE_TIME;
        case FieldKind::Timestamp:
            return type == SQL_TIMESTAMP;
        case FieldKind::Blob:
            return type == SQL_BLOB;
    }
    return false;
}

// A plain loop; 10^n fits in a signed 64-bit value for n up to 18.
std::int64_t Pow10(int n) {
    std::int64_t p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

// Turns a stored integer and its scale into decimal text. Raw 1234 at scale -2 gives "12.34". Raw
// 5 at scale -3 gives "5", padded to "0005", then "0.005".
std::string FormatScaled(std::int64_t value, int scale) {
    if (scale >= 0)
        return std::to_string(value * Pow10(scale));
    bool negative = value < 0;
    // Magnitude as unsigned so that the most negative value survives.
    std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // Digits of the magnitude only; the sign is added at the end.
    std::string digits = std::to_string(magnitude);
    auto places = static_cast<std::size_t>(-scale);
    // Pads with zeros so at least one digit stands before the point.
    if (digits.size() <= places)
        digits.insert(0, places - digits.size() + 1, '0');
    digits.insert(digits.size() - places, ".");
    return negative ? "-" + digits : digits;
}

// Strips spaces (not tabs) at both ends and drops one leading '+', which `from_chars` would
// reject, while '-' passes through. Empty text, trailing junk or a value outside int64 gives
// nullopt: " +42 " gives 42, "4 2" gives nothing.
std::optional<std::int64_t> ParseInteger(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return v;
}

// A decimal text ("12.5", "-3", "0,25") scaled to `places` decimals, exactly; nullopt when it is
// not a number or holds more decimals than the column keeps.
std::optional<std::int64_t> ParseDecimal(std::string_view text, int places) {
    // Traced for "12.5" at 2 places: whole "12", fraction "5", and the fraction loop builds 5 then
    // 50, giving 12 × 100 + 50 = 1250.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    // Either '.' or ',' is the separator, whichever comes first.
    auto point = text.find_first_of(".,");
    std::string_view whole = text.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // Extra decimals are rejected, not rounded: "1.234" at 2 places gives nullopt.
    if (fraction.size() > static_cast<std::size_t>(places))
        return std::nullopt;
    // The sign is taken from the text because "-0.5" parses its whole part to 0, which would
    // otherwise lose it: 0 × 10 - 5 gives -5 at 1 place.
    bool negative = !whole.empty() && whole.front() == '-';
    // An empty whole part (".5") or a lone "-" ("-.5") counts as 0.
    auto w = ParseInteger(whole.empty() || whole == "-" ? std::string_view("0") : whole);
    if (!w ||
        (!fraction.empty() && fraction.find_first_not_of("0123456789") != std::string_view::npos))
        return std::nullopt;
    std::int64_t factor = Pow10(places);
    // Checks the multiplication fits before doing it.
    if (*w > std::numeric_limits<std::int64_t>::max() / factor ||
        *w < std::numeric_limits<std::int64_t>::min() / factor)
        return std::nullopt;
    std::int64_t frac = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(places); ++i)
        frac = frac * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    return *w * factor + ((negative || *w < 0) ? -frac : frac);
}

// "HH:MM" or "HH:MM:SS" (the time part after a date and a blank is also accepted).
std::optional<ISC_TIME> ParseTime(std::string_view text) {
    // Everything up to the first blank is dropped, so a date-and-time text yields its time part.
    auto blank = text.find(' ');
    if (blank != std::string_view::npos)
        text = text.substr(blank + 1);
    unsigned parts[3] = {0, 0, 0};
    int n = 0;
    // At most three parts are read; a fourth leaves text behind and is rejected below.
    while (!text.empty() && n < 3) {
        auto colon = text.find(':');
        std::string_view piece = text.substr(0, colon);
        unsigned v = 0;
        // Parsing into `unsigned` rejects a minus sign.
        auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
        if (piece.empty() || ec != std::errc() || end != piece.data() + piece.size())
            return std::nullopt;
        parts[n++] = v;
        text = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    }
    // A single part is rejected; hours must be 0–23 and minutes and seconds 0–59, with missing
    // seconds as 0.
    if (n < 2 || !text.empty() || parts[0] > 23 || parts[1] > 59 || parts[2] > 59)
        return std::nullopt;
    // Fractions of a second are always 0.
    return Util()->encodeTime(parts[0], parts[1], parts[2], 0);
}

// "YYYY-MM-DD" or "DD/MM/YYYY", optionally followed by a time that is ignored.
std::optional<Date> ParseDate(std::string_view text) {
    // Whole-string integer parse; a partial match or an empty piece fails.
    auto number = [](std::string_view s) -> std::optional<int> {
        int v = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (s.empty() || ec != std::errc() || end != s.data() + s.size())
            return std::nullopt;
        return v;
    };
    // Anything after the first blank is ignored.
    text = text.substr(0, text.find(' '));
    Date d;
    // Year-first form with '-' separators at fixed positions.
    if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        auto y = number(text.substr(0, 4)), m = number(text.substr(5, 2)),
             dd = number(text.substr(8, 2));
        if (!y || !m || !dd)
            return std::nullopt;
        d = {*y, *m, *dd};
    } else if (text.size() == 10 && text[2] == '/' && text[5] == '/') {
        auto dd = number(text.substr(0, 2)), m = number(text.substr(3, 2)),
             y = number(text.substr(6, 4));
        if (!y || !m || !dd)
            return std::nullopt;
        d = {*y, *m, *dd};
    } else {
        return std::nullopt;
    }
    // Checks ranges only: month 1–12, day 1–31, year at least 1.
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31 || d.year < 1)
        return std::nullopt;
    return d;
}

// `% 100` keeps the field to two digits whatever is passed.
std::string TwoDigits(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02u", v % 100);
    return b;
}

// Year-month-day text, the first form `ParseDate` accepts, so a date written this way reads back.
std::string FormatDate(ISC_DATE date) {
    unsigned y = 0, m = 0, d = 0;
    Util()->decodeDate(date, &y, &m, &d);
    char b[16];
    std::snprintf(b, sizeof b, "%04u-%02u-%02u", y % 10000, m % 100, d % 100);
    return b;
}

// `f` counts ten-thousandths of a second, so 2500 prints as ".2500" after the seconds.
std::string FormatTime(ISC_TIME time) {
    unsigned h = 0, m = 0, s = 0, f = 0;
    Util()->decodeTime(time, &h, &m, &s, &f);
    // Firebird's own text form keeps the ten-thousandths of a second.
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%04u", f % 10000);
    return TwoDigits(h) + ":" + TwoDigits(m) + ":" + TwoDigits(s) + fraction;
}

// Fields are cast to unsigned; dates that come from text have passed the range checks of
// `ParseDate`.
ISC_DATE EncodeDate(Date d) {
    return Util()->encodeDate(static_cast<unsigned>(d.year), static_cast<unsigned>(d.month),
                              static_cast<unsigned>(d.day));
}

// Owns a C `FILE*` and closes it on destruction unless `Close` already did.
class File {
  public:
    File(const std::filesystem::path& path, const char* mode)
        : f_(std::fopen(path.c_str(), mode)) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() {
        if (f_)
            std::fclose(f_);
    }
    std::FILE* get() const { return f_; }
    // Lets the caller see `fclose`'s result, which reports write errors held in the buffer until
    // close; call it only when `get()` is non-null.
    int Close() {
        int r = std::fclose(f_);
        f_ = nullptr;
        return r;
    }

  private:
    std::FILE* f_;
};

}  // namespace

// Separates a local path from "host:path". No colon, an empty host, a single drive letter, or a
// host starting with '/' or '.' or holding '\' means local. "server:/data/x.fdb" is remote, while
// "/srv/a:b" is local because its "host" starts with '/'.
bool IsLocalPath(std::string_view database) {
    auto colon = database.find(':');
    if (colon == std::string_view::npos)
        return true;
    std::string_view host = database.substr(0, colon);
    if (host.empty())
        return true;
    // A drive letter ("C:\dados\x.fdb") is a local path, not a host named C.
    if (host.size() == 1 &&
        ((host[0] >= 'A' && host[0] <= 'Z') || (host[0] >= 'a' && host[0] <= 'z')))
        return true;
    if (host.front() == '/' || host.front() == '.' || host.find('\\') != std::string_view::npos)
        return true;
    return false;
}

// Local names that start with the prefix in `product`, compared ignoring ASCII case, go through
// `platform::MapPath`; every other name is returned unchanged.
std::string MapDatabaseName(std::string_view database) {
    constexpr std::string_view product = "c:\\mercanta\\";
    if (!IsLocalPath(database) || database.size() < product.size() ||
        Upper(database.substr(0, product.size())) != Upper(product))
        return std::string(database);
    return platform::MapPath(database).string();
}

// The user defaults to "SYSDBA"; a missing secret gives an empty password, which `Attach` then
// leaves out. The charset stays empty and is not sent.
ConnectParams ParamsFromSettings(const ProgramSettings& settings, std::string_view database) {
    ConnectParams params;
    params.database = MapDatabaseName(database);
    params.user = settings.Get("user_name", "SYSDBA");
    params.password = settings.Secret("password").value_or("");
    return params;
}

// A null handler restores the default action; the same handler serves SIGINT and SIGTERM with an
// empty mask. `KeepingSignals` reinstates whatever is installed here after each attach or create.
void InstallTerminationHandler(void (*handler)(int)) {
    struct sigaction action {};
    if (handler)
        action.sa_handler = handler;
    else
        action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Named parameters

ParsedSql ParseNamedParameters(std::string_view sql) {
    // `names` gets one entry for each '?' in `sql`, in order: the upper-cased name for ":NAME", or
    // an empty string for a positional '?'. A name used twice appears twice. For example, "WHERE
    // ID = :id_1" becomes "WHERE ID = ?" with names ["ID_1"].
    ParsedSql out;
    out.sql.reserve(sql.size());
    // A name starts with a letter or '_' and continues with letters, digits, '_' or '$'.
    auto is_start = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    };
    auto is_part = [&](char c) { return is_start(c) || (c >= '0' && c <= '9') || c == '$'; };
    std::size_t i = 0;
    while (i < sql.size()) {
        char c = sql[i];
        // Quoted text is copied untouched, so ":x" inside 'a:x' or "a:x" is not a parameter.
        if (c == '\'' || c == '"') {
            // A literal or a quoted name runs to the matching quote; a doubled quote stays inside.
            std::size_t j = i + 1;
            while (j < sql.size()) {
                if (sql[j] == c) {
                    // A doubled quote is an escaped quote and does not end the literal.
                    if (j + 1 < sql.size() && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unterminated literal runs to the end of the text.
            std::size_t end = std::min(j + 1, sql.size());
            out.sql.append(sql.substr(i, end - i));
            i = end;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            std::size_t end = sql.find('\n', i);
            end = end == std::string_view::npos ? sql.size() : end;
            out.sql.append(sql.substr(i, end - i));
            i = end;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            // An unterminated block comment runs to the end of the text.
            std::size_t end = sql.find("*/", i + 2);
            end = end == std::string_view::npos ? sql.size() : end + 2;
            out.sql.append(sql.substr(i, end - i));
            i = end;
        } else if (c == ':' && i + 1 < sql.size() && is_start(sql[i + 1])) {
            std::size_t j = i + 1;
            while (j < sql.size() && is_part(sql[j]))
                ++j;
            out.names.push_back(Upper(sql.substr(i + 1, j - i - 1)));
            out.sql.push_back('?');
            i = j;
        } else {
            if (c == '?')
                out.names.emplace_back();  // positional: stays null
            out.sql.push_back(c);
            ++i;
        }
    }
    // Removes trailing bytes at or below ' ' by unsigned value, then a single ';' and the blanks
    // before it: "SELECT 1 ;\n" becomes "SELECT 1". Only one semicolon is removed.
    auto trim = [&] {
        while (!out.sql.empty() && static_cast<unsigned char>(out.sql.back()) <= ' ')
            out.sql.pop_back();
    };
    trim();
    if (!out.sql.empty() && out.sql.back() == ';') {
        out.sql.pop_back();
        trim();
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Database

Database::~Database() {
    // `Disconnect` frees statements and transactions while the attachment still exists; `Orphan`
    // then keeps later Transaction destructors from touching this object's list.
    Disconnect();
    for (Transaction* t : transactions_)
        t->Orphan();
}

// Forced writes apply only when creating, so the value passed here has no effect.
void Database::Connect(const ConnectParams& params) {
    Attach(params, false, {}, true);
}

void Database::Create(const ConnectParams& params, std::string_view default_charset,
                      bool forced_writes) {
    Attach(params, true, default_charset, forced_writes);
}

// One attachment per `Database`; `name_` is set only after a successful attach or create.
void Database::Attach(const ConnectParams& params, bool create, std::string_view default_charset,
                      bool forced_writes) {
    if (attachment_)
        throw DatabaseError("Database '" + name_ + "' is already connected");
    Status st;
    // Kept null until built, so the catch disposes only a builder that exists.
    fb::IXpbBuilder* dpb = nullptr;
    const std::string context =
        std::string(create ? "Cannot create database '" : "Cannot connect to database '") +
        params.database + "': ";
    try {
        dpb = Util()->getXpbBuilder(st.get(), fb::IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(st.get(), isc_dpb_user_name, params.user.c_str());
        if (!params.password.empty())
            dpb->insertString(st.get(), isc_dpb_password, params.password.c_str());
        if (!params.charset.empty())
            dpb->insertString(st.get(), isc_dpb_lc_ctype, params.charset.c_str());
        // Dialect 3, the same dialect `Prepare` passes to the statement.
        dpb->insertInt(st.get(), isc_dpb_sql_dialect, 3);
        // Without an explicit provider a failed local open quietly turns into a TCP attempt.
        dpb->insertString(st.get(), isc_dpb_config,
                          IsLocalPath(params.database) ? "Providers=Engine12" : "Providers=Remote");
        if (create) {
            // Page size and forced writes are sent only when creating a new database.
            dpb->insertInt(st.get(), isc_dpb_page_size, 8192);
            dpb->insertInt(st.get(), isc_dpb_force_write, forced_writes ? 1 : 0);
            if (!default_charset.empty())
                dpb->insertString(st.get(), isc_dpb_set_db_charset,
                                  std::string(default_charset).c_str());
        }
        // The attach or create runs inside `KeepingSignals` so the process keeps its own SIGINT
        // and SIGTERM handlers.
        KeepingSignals([&] {
            unsigned length = dpb->getBufferLength(st.get());
            const unsigned char* buffer = dpb->getBuffer(st.get());
            attachment_ =
                create
                    ? Provider()->createDatabase(st.get(), params.database.c_str(), length, buffer)
                    : Provider()->attachDatabase(st.get(), params.database.c_str(), length, buffer);
        });
    } catch (const fb::FbException& e) {
        // The status text is read before the builder is disposed.
        std::string text = StatusText(e);
        if (dpb)
            dpb->dispose();
        throw DatabaseError(context + text);
    }
    dpb->dispose();
    name_ = params.database;
}

// For each registered transaction, its queries are unprepared (closing cursors and freeing
// statements) and a live transaction is rolled back. The attachment is then detached. Wherever the
// orderly call throws, `release()` drops the handle instead, so the method never throws. The
// objects stay registered and can be used again after a new connect.
void Database::Disconnect() noexcept {
    for (Transaction* t : transactions_) {
        for (Query* q : t->queries_)
            q->Unprepare();
        if (t->transaction_) {
            try {
                Status st;
                t->transaction_->rollback(st.get());
            } catch (const fb::FbException&) {
                t->transaction_->release();
            }
            t->transaction_ = nullptr;
        }
    }
    if (attachment_) {
        try {
            Status st;
            attachment_->detach(st.get());
        } catch (const fb::FbException&) {
            attachment_->release();
        }
        attachment_ = nullptr;
    }
}

// Every operation that needs the attachment goes through here, so using an unconnected database
// fails with one message.
fb::IAttachment* Database::handle() const {
    if (!attachment_)
        throw DatabaseError("Database not connected");
    return attachment_;
}

// ---------------------------------------------------------------------------------------------
// Transaction

Transaction::Transaction(Database& database) : database_(&database) {
    // The database keeps only a raw pointer; the destructor removes it again.
    database.transactions_.push_back(this);
}

// Closes cursors, then unprepares each query and detaches it, so its later `transaction()` calls
// throw and its destructor skips the list removal. Uncommitted work is rolled back.
Transaction::~Transaction() {
    CloseCursors();
    for (Query* q : queries_) {
        q->Unprepare();
        q->transaction_ = nullptr;
    }
    if (transaction_) {
        try {
            Status st;
            transaction_->rollback(st.get());
        } catch (const fb::FbException&) {
            transaction_->release();
        }
    }
    if (database_)
        std::erase(database_->transactions_, this);
}

// Called by the `Database` destructor; afterwards `database()` throws and the destructor leaves
// the freed list alone.
void Transaction::Orphan() noexcept {
    database_ = nullptr;
}

Database& Transaction::database() const {
    if (!database_)
        throw DatabaseError("Transaction has no database");
    return *database_;
}

// Starting twice is an error; use `EnsureStarted` for an implicit start.
void Transaction::StartTransaction() {
    if (transaction_)
        throw DatabaseError("Transaction is active");
    fb::IAttachment* attachment = database().handle();
    // Read-write, read committed with record versions, and no wait: a lock conflict fails at once
    // instead of blocking.
    static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                        isc_tpb_rec_version, isc_tpb_nowait};
    Status st;
    try {
        transaction_ = attachment->startTransaction(st.get(), sizeof tpb, tpb);
    } catch (const fb::FbException& e) {
        Raise("Cannot start transaction: ", e);
    }
}

// Starts the transaction on first use, so preparing, opening, executing or reading a blob needs no
// explicit start.
fb::ITransaction* Transaction::EnsureStarted() {
    if (!transaction_)
        StartTransaction();
    return transaction_;
}

void Transaction::CloseCursors() noexcept {
    for (Query* q : queries_)
        q->Close();
}

// Cursors are closed first because commit ends them. `transaction_` is cleared only on success, so
// after a failed commit the transaction is still active and can be rolled back.
void Transaction::Commit() {
    if (!transaction_)
        throw DatabaseError("Transaction is not active");
    CloseCursors();
    Status st;
    try {
        transaction_->commit(st.get());
        transaction_ = nullptr;
    } catch (const fb::FbException& e) {
        Raise("Commit failed: ", e);
    }
}

// Keeps the transaction context, so open cursors are left alone.
void Transaction::CommitRetaining() {
    if (!transaction_)
        throw DatabaseError("Transaction is not active");
    Status st;
    try {
        transaction_->commitRetaining(st.get());
    } catch (const fb::FbException& e) {
        Raise("Commit failed: ", e);
    }
}

// Same order as `Commit`: cursors first, and the handle is cleared only when the rollback
// succeeds.
void Transaction::Rollback() {
    if (!transaction_)
        throw DatabaseError("Transaction is not active");
    CloseCursors();
    Status st;
    try {
        transaction_->rollback(st.get());
        transaction_ = nullptr;
    } catch (const fb::FbException& e) {
        Raise("Rollback failed: ", e);
    }
}

// ---------------------------------------------------------------------------------------------
// Query

struct Query::Slot {
    // Layout of one input parameter in `in_buffer_`: `offset` is where the value goes and
    // `null_offset` where its ISC_SHORT null flag goes.
    unsigned type = 0;
    unsigned length = 0;
    unsigned offset = 0;
    unsigned null_offset = 0;
    int scale = 0;
};

// Layout of one output column in `out_buffer_`, plus the alias used for lookups by name.
struct Query::Column {
    std::string name;
    unsigned type = 0;
    unsigned length = 0;
    unsigned offset = 0;
    unsigned null_offset = 0;
    int scale = 0;
};

// A value stored by parameter name; only the member matching `kind` is meaningful. A BlobFile's
// path is opened only when the input is filled.
struct Query::Value {
    enum class Kind { Null, Text, Integer, Date, Blob, BlobFile };
    std::string name;
    Kind kind = Kind::Null;
    std::string text;  // Text and Blob
    std::int64_t integer = 0;
    Date date;
    std::filesystem::path file;
};

Query::Query(Transaction& transaction, std::string name)
    : transaction_(&transaction), name_(std::move(name)) {
    // The transaction keeps a raw pointer; the destructor removes it.
    transaction.queries_.push_back(this);
}

Query::~Query() {
    Unprepare();
    if (transaction_)
        std::erase(transaction_->queries_, this);
}

// Throws once the owning transaction has been destroyed.
Transaction& Query::transaction() const {
    if (!transaction_)
        throw DatabaseError(Where() + "query has no transaction");
    return *transaction_;
}

// Prefix for messages, such as "name: ", or nothing when the query has no name.
std::string Query::Where() const {
    return name_.empty() ? std::string() : name_ + ": ";
}

// Drops any prepared statement and rebuilds `values_`: one Null entry per distinct named
// parameter, in first-appearance order, so ":A, :B, :a" gives A and B. Positional '?' get no
// entry, and earlier values are lost.
void Query::SetSql(std::string sql) {
    Unprepare();
    sql_ = std::move(sql);
    parsed_ = ParseNamedParameters(sql_);
    values_.clear();
    for (const std::string& n : parsed_.names) {
        if (n.empty())
            continue;
        bool known = std::any_of(values_.begin(), values_.end(),
                                 [&](const Value& v) { return v.name == n; });
        if (!known) {
            values_.emplace_back();
            values_.back().name = n;
        }
    }
}

// Names come out upper-cased, as stored.
std::vector<std::string> Query::ParamNames() {
    std::vector<std::string> names;
    for (const Value& v : values_)
        names.push_back(v.name);
    return names;
}

// Lookup ignores ASCII case because the stored names are upper-cased too.
Query::Value& Query::Param(std::string_view name) {
    std::string key = Upper(name);
    for (Value& v : values_)
        if (v.name == key)
            return v;
    throw DatabaseError(Where() + "Parameter '" + std::string(name) + "' not found");
}

// The setters only record a value and its kind; conversion to the column type happens in
// `FillInput`, so a bad value surfaces at Open or ExecSQL.
void Query::SetString(std::string_view name, std::string_view value) {
    Value& v = Param(name);
    v.kind = Value::Kind::Text;
    v.text.assign(value);
}

void Query::SetInteger(std::string_view name, std::int64_t value) {
    Value& v = Param(name);
    v.kind = Value::Kind::Integer;
    v.integer = value;
}

void Query::SetDate(std::string_view name, Date value) {
    Value& v = Param(name);
    v.kind = Value::Kind::Date;
    v.date = value;
}

void Query::SetNull(std::string_view name) {
    Param(name).kind = Value::Kind::Null;
}

// Taken by value and moved, so the caller can hand over a large buffer without a copy.
void Query::SetBlob(std::string_view name, std::string value) {
    Value& v = Param(name);
    v.kind = Value::Kind::Blob;
    v.text = std::move(value);
}

// Only the path is kept; the file is opened and read each time the input is filled.
void Query::SetBlobFromFile(std::string_view name, std::filesystem::path file) {
    Value& v = Param(name);
    v.kind = Value::Kind::BlobFile;
    v.file = std::move(file);
}

// The cursor is closed first because it belongs to the statement. The metadata and layouts are
// then dropped; the buffers stay until the next `Prepare` resizes them.
void Query::Unprepare() noexcept {
    Close();
    if (statement_) {
        try {
            Status st;
            statement_->free(st.get());
        } catch (const fb::FbException&) {
            statement_->release();
        }
        statement_ = nullptr;
    }
    if (in_meta_)
        in_meta_->release();
    if (out_meta_)
        out_meta_->release();
    in_meta_ = out_meta_ = nullptr;
    slots_.clear();
    columns_.clear();
}

// Does nothing while a statement exists. Otherwise it prepares in the started transaction with
// dialect 3 and records the layout of every input and output field. Any failure unprepares again,
// so a later call starts clean.
void Query::Prepare() {
    if (statement_)
        return;
    Transaction& tr = transaction();
    fb::IAttachment* attachment = tr.database().handle();
    fb::ITransaction* tra = tr.EnsureStarted();
    Status st;
    try {
        statement_ = attachment->prepare(st.get(), tra, 0, parsed_.sql.c_str(), 3,
                                         fb::IStatement::PREPARE_PREFETCH_METADATA);
        statement_type_ = statement_->getType(st.get());
        in_meta_ = statement_->getInputMetadata(st.get());
        // One `Slot` per input parameter, in the order of the '?' marks.
        unsigned count = in_meta_->getCount(st.get());
        for (unsigned i = 0; i < count; ++i) {
            Slot s;
            s.type = in_meta_->getType(st.get(), i);
            s.length = in_meta_->getLength(st.get(), i);
            s.offset = in_meta_->getOffset(st.get(), i);
            s.null_offset = in_meta_->getNullOffset(st.get(), i);
            s.scale = in_meta_->getScale(st.get(), i);
            slots_.push_back(s);
        }
        // Sized to the input message and zeroed, so null flags start at 0.
        in_buffer_.assign(in_meta_->getMessageLength(st.get()), 0);
        out_meta_ = statement_->getOutputMetadata(st.get());
        count = out_meta_->getCount(st.get());
        for (unsigned i = 0; i < count; ++i) {
            Column c;
            c.name = out_meta_->getAlias(st.get(), i);
            c.type = out_meta_->getType(st.get(), i);
            c.length = out_meta_->getLength(st.get(), i);
            c.offset = out_meta_->getOffset(st.get(), i);
            c.null_offset = out_meta_->getNullOffset(st.get(), i);
            c.scale = out_meta_->getScale(st.get(), i);
            columns_.push_back(std::move(c));
        }
        out_buffer_.assign(out_meta_->getMessageLength(st.get()), 0);
    } catch (const fb::FbException& e) {
        // The status text is read before `Unprepare` releases the statement.
        std::string text = StatusText(e);
        Unprepare();
        throw DatabaseError(Where() + text);
    }
    // Each '?' counted by the parser must match one input of the prepared statement, since
    // `FillInput` pairs `slots_[i]` with `parsed_.names[i]`.
    if (slots_.size() != parsed_.names.size()) {
        Unprepare();
        throw DatabaseError(Where() + "parameter count does not match the statement");
    }
}

// Writes each parameter into `in_buffer_`: the null flag first, then the value converted to that
// slot's type. Positional '?' are always null because they have no stored value. Errors name the
// parameter.
void Query::FillInput() {
    if (slots_.empty())
        return;
    fb::ITransaction* tra = transaction().EnsureStarted();
    fb::IAttachment* attachment = transaction().database().handle();
    unsigned char* buffer = in_buffer_.data();
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const Slot& s = slots_[i];
        static const Value null_value;
        const Value& v = parsed_.names[i].empty() ? null_value : Param(parsed_.names[i]);
        const std::string pname = "Parameter '" + parsed_.names[i] + "': ";
        auto bad = [&](const std::string& why) -> DatabaseError {
            return DatabaseError(Where() + pname + why);
        };
        // -1 marks the parameter null and 0 not null.
        Store<ISC_SHORT>(buffer + s.null_offset, v.kind == Value::Kind::Null ? -1 : 0);
        // A null value, or a slot of type SQL_NULL, needs only the flag.
        if (v.kind == Value::Kind::Null || s.type == SQL_NULL)
            continue;
        unsigned char* p = buffer + s.offset;
        switch (s.type) {
            case SQL_TEXT:
            case SQL_VARYING: {
                // Integers become decimal text and dates year-month-day text; a file is refused.
                std::string text;
                if (v.kind == Value::Kind::Text || v.kind == Value::Kind::Blob)
                    text = v.text;
                else if (v.kind == Value::Kind::Integer)
                    text = std::to_string(v.integer);
                else if (v.kind == Value::Kind::Date)
                    text = FormatDate(EncodeDate(v.date));
                else
                    throw bad("a file cannot be given as text");
                // The limit is the slot's declared length in bytes.
                if (text.size() > s.length)
                    throw bad("value too long (" + std::to_string(text.size()) +
                              " bytes, at most " + std::to_string(s.length) + ")");
                // CHAR is space-padded to its full length; VARCHAR stores a 2-byte length followed
                // by the bytes.
                if (s.type == SQL_TEXT) {
                    std::memset(p, ' ', s.length);
                    std::memcpy(p, text.data(), text.size());
                } else {
                    Store<ISC_USHORT>(p, static_cast<ISC_USHORT>(text.size()));
                    std::memcpy(p + 2, text.data(), text.size());
                }
                break;
            }
            // With a negative scale, text goes through `ParseDecimal` exactly: "12.5" into a
            // 2-place column gives 1250. An Integer value is multiplied instead: 12 gives 1200.
            // Other kinds leave `n` empty and are rejected.
            case SQL_SHORT:
            case SQL_LONG:
            case SQL_INT64: {
                std::optional<std::int64_t> n;
                bool already_scaled = false;
                if (v.kind == Value::Kind::Integer)
                    n = v.integer;
                else if (v.kind == Value::Kind::Text && s.scale < 0) {
                    n = ParseDecimal(v.text, -s.scale);
                    if (!n)
                        throw bad("'" + v.text + "' is not a valid number");
                    already_scaled = true;
                } else if (v.kind == Value::Kind::Text)
                    n = ParseInteger(v.text);
                if (!n)
                    throw bad("'" + v.text + "' is not a valid integer value");
                std::int64_t scaled = *n;
                if (s.scale < 0 && !already_scaled) {
                    std::int64_t factor = Pow10(-s.scale);
                    if (scaled > std::numeric_limits<std::int64_t>::max() / factor ||
                        scaled < std::numeric_limits<std::int64_t>::min() / factor)
                        throw bad("value out of range");
                    scaled *= factor;
                }
                // The scaled value must fit the slot's width before it is stored.
                if (s.type == SQL_SHORT) {
                    if (scaled < std::numeric_limits<ISC_SHORT>::min() ||
                        scaled > std::numeric_limits<ISC_SHORT>::max())
                        throw bad("value out of range");
                    Store<ISC_SHORT>(p, static_cast<ISC_SHORT>(scaled));
                } else if (s.type == SQL_LONG) {
                    if (scaled < std::numeric_limits<ISC_LONG>::min() ||
                        scaled > std::numeric_limits<ISC_LONG>::max())
                        throw bad("value out of range");
                    Store<ISC_LONG>(p, static_cast<ISC_LONG>(scaled));
                } else {
                    Store<ISC_INT64>(p, scaled);
                }
                break;
            }
            // Only an Integer value is accepted and converted to the slot's floating type.
            case SQL_FLOAT:
            case SQL_DOUBLE: {
                if (v.kind != Value::Kind::Integer)
                    throw bad("a number is expected");
                if (s.type == SQL_FLOAT)
                    Store<float>(p, static_cast<float>(v.integer));
                else
                    Store<double>(p, static_cast<double>(v.integer));
                break;
            }
            // A timestamp gets a time only when the text holds a blank; otherwise the time is 0,
            // the start of the day.
            case SQL_TYPE_DATE:
            case SQL_TIMESTAMP: {
                std::optional<Date> d;
                if (v.kind == Value::Kind::Date)
                    d = v.date;
                else if (v.kind == Value::Kind::Text)
                    d = ParseDate(v.text);
                if (!d)
                    throw bad("'" + v.text + "' is not a valid date");
                ISC_DATE encoded = EncodeDate(*d);
                if (s.type == SQL_TYPE_DATE) {
                    Store<ISC_DATE>(p, encoded);
                } else {
                    ISC_TIME time = 0;
                    if (v.kind == Value::Kind::Text && v.text.find(' ') != std::string::npos) {
                        auto t = ParseTime(v.text);
                        if (!t)
                            throw bad("'" + v.text + "' is not a valid timestamp");
                        time = *t;
                    }
                    ISC_TIMESTAMP ts{encoded, time};
                    Store<ISC_TIMESTAMP>(p, ts);
                }
                break;
            }
            // Only text is accepted, in the forms `ParseTime` reads.
            case SQL_TYPE_TIME: {
                std::optional<ISC_TIME> t;
                if (v.kind == Value::Kind::Text)
                    t = ParseTime(v.text);
                if (!t)
                    throw bad("'" + v.text + "' is not a valid time");
                Store<ISC_TIME>(p, *t);
                break;
            }
            // Creates a blob in the transaction, writes the bytes in segments of at most
            // `kSegment`, closes it and stores its id in the slot. Text values are accepted as
            // blob content alongside Blob and BlobFile.
            case SQL_BLOB: {
                ISC_QUAD id{};
                Status st;
                fb::IBlob* blob = nullptr;
                try {
                    std::unique_ptr<File> file;
                    if (v.kind == Value::Kind::BlobFile) {
                        file = std::make_unique<File>(v.file, "rb");
                        if (!file->get())
                            throw bad("cannot open file \"" + v.file.string() +
                                      "\": " + std::strerror(errno));
                    } else if (v.kind != Value::Kind::Blob && v.kind != Value::Kind::Text) {
                        throw bad("blob content expected");
                    }
                    blob = attachment->createBlob(st.get(), tra, &id, 0, nullptr);
                    if (file) {
                        std::vector<char> chunk(kSegment);
                        for (;;) {
                            std::size_t got =
                                std::fread(chunk.data(), 1, chunk.size(), file->get());
                            if (got > 0)
                                blob->putSegment(st.get(), static_cast<unsigned>(got),
                                                 chunk.data());
                            // A short read ends the loop; `ferror` tells a read error from end of
                            // file.
                            if (got < chunk.size()) {
                                if (std::ferror(file->get()))
                                    throw bad("cannot read file \"" + v.file.string() + "\"");
                                break;
                            }
                        }
                    } else {
                        std::string_view rest = v.text;
                        while (!rest.empty()) {
                            std::size_t n = std::min<std::size_t>(rest.size(), kSegment);
                            blob->putSegment(st.get(), static_cast<unsigned>(n), rest.data());
                            rest.remove_prefix(n);
                        }
                    }
                    // The blob is cleared after closing so the handlers do not release it a second
                    // time.
                    blob->close(st.get());
                    blob = nullptr;
                } catch (const fb::FbException& e) {
                    std::string text = StatusText(e);
                    if (blob)
                        blob->release();
                    throw bad(text);
                } catch (...) {
                    if (blob)
                        blob->release();
                    throw;
                }
                Store<ISC_QUAD>(p, id);
                break;
            }
            default:
                throw bad("unsupported parameter type " + TypeName(s.type, s.scale));
        }
    }
}

// Each declared field must exist among the columns, matched ignoring ASCII case, with a type
// `Compatible` accepts for its kind.
void Query::CheckDeclaredFields() const {
    for (const FieldDecl& d : declared_) {
        auto it = std::find_if(columns_.begin(), columns_.end(),
                               [&](const Column& c) { return SameName(c.name, d.name); });
        if (it == columns_.end())
            throw DatabaseError(Where() + "Field '" + d.name + "' not found");
        if (!Compatible(d.kind, it->type, it->scale))
            throw DatabaseError(Where() + "Type mismatch for field '" + d.name + "', expecting: " +
                                KindName(d.kind) + " actual: " + TypeName(it->type, it->scale));
    }
}

// Does nothing if already open. Order: prepare, refuse statements that return no rows, check
// declared fields, start the transaction, fill the input, open the cursor, then fetch the first
// row so `has_row_` and `eof_` describe it at once.
void Query::Open() {
    if (open_)
        return;
    Prepare();
    if (statement_type_ != isc_info_sql_stmt_select &&
        statement_type_ != isc_info_sql_stmt_select_for_upd)
        throw DatabaseError(Where() + "the statement returns no rows; it is run, not opened");
    CheckDeclaredFields();
    fb::ITransaction* tra = transaction().EnsureStarted();
    FillInput();
    Status st;
    try {
        cursor_ = statement_->openCursor(st.get(), tra, in_meta_, in_buffer_.data(), out_meta_, 0);
    } catch (const fb::FbException& e) {
        Raise(Where(), e);
    }
    open_ = true;
    eof_ = false;
    has_row_ = false;
    Fetch();
}

// Each row is fetched into `fetch_buffer_` and swapped in only when one arrives, so at the end the
// last row stays in `out_buffer_`. An error sets `eof_` so `Next` stops fetching.
void Query::Fetch() {
    Status st;
    try {
        // Fetched aside, so that past the last row the last row stays readable.
        fetch_buffer_.resize(out_buffer_.size());
        int r = cursor_->fetchNext(st.get(), fetch_buffer_.data());
        if (r == fb::IStatus::RESULT_NO_DATA) {
            eof_ = true;
        } else {
            out_buffer_.swap(fetch_buffer_);
            has_row_ = true;
        }
    } catch (const fb::FbException& e) {
        eof_ = true;
        Raise(Where(), e);
    }
}

// Past the end it does nothing rather than throwing.
void Query::Next() {
    if (!open_)
        throw DatabaseError(Where() + "Cannot perform this operation on a closed dataset");
    if (!eof_)
        Fetch();
}

// Never throws: if closing the cursor fails, the handle is released instead. A closed query reads
// as at end with no row.
void Query::Close() noexcept {
    if (cursor_) {
        try {
            Status st;
            cursor_->close(st.get());
        } catch (const fb::FbException&) {
            cursor_->release();
        }
        cursor_ = nullptr;
    }
    open_ = false;
    eof_ = true;
    has_row_ = false;
}

// Closes any cursor and refuses row-returning statements. Output columns, when the statement has
// any, are written into `out_buffer_`. Returns the count of affected records.
std::uint64_t Query::ExecSQL() {
    Close();
    Prepare();
    if (statement_type_ == isc_info_sql_stmt_select ||
        statement_type_ == isc_info_sql_stmt_select_for_upd)
        throw DatabaseError(Where() + "the statement returns rows; it is opened, not run");
    fb::ITransaction* tra = transaction().EnsureStarted();
    FillInput();
    Status st;
    try {
        bool output = !columns_.empty();
        statement_->execute(st.get(), tra, in_meta_, in_buffer_.data(),
                            output ? out_meta_ : nullptr, output ? out_buffer_.data() : nullptr);
        return statement_->getAffectedRecords(st.get());
    } catch (const fb::FbException& e) {
        Raise(Where(), e);
    }
}

// Prepares first, so field questions work before `Open`.
bool Query::HasField(std::string_view name) {
    Prepare();
    return std::any_of(columns_.begin(), columns_.end(),
                       [&](const Column& c) { return SameName(c.name, name); });
}

std::vector<std::string> Query::FieldNames() {
    Prepare();
    std::vector<std::string> names;
    for (const Column& c : columns_)
        names.push_back(c.name);
    return names;
}

// Scaled integers are Numeric and unscaled ones Integer; CHAR, VARCHAR, BOOLEAN and any other type
// report Text.
FieldKind Query::KindOf(std::string_view name) {
    Prepare();
    const Column& c = FieldColumn(name);
    switch (c.type) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            return c.scale == 0 ? FieldKind::Integer : FieldKind::Numeric;
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return FieldKind::Numeric;
        case SQL_TYPE_DATE:
            return FieldKind::Date;
        case SQL_TYPE_TIME:
            return FieldKind::Time;
        case SQL_TIMESTAMP:
            return FieldKind::Timestamp;
        case SQL_BLOB:
            return FieldKind::Blob;
        default:
            return FieldKind::Text;
    }
}

bool Query::ReturnsRows() {
    Prepare();
    return statement_type_ == isc_info_sql_stmt_select ||
           statement_type_ == isc_info_sql_stmt_select_for_upd;
}

// The first column whose alias matches, ignoring ASCII case, wins.
const Query::Column& Query::FieldColumn(std::string_view name) const {
    for (const Column& c : columns_)
        if (SameName(c.name, name))
            return c;
    throw DatabaseError(Where() + "Field '" + std::string(name) + "' not found");
}

// The name is checked before the open state, so an unknown field reports "not found" even on a
// closed query.
const Query::Column& Query::RowColumn(std::string_view name) const {
    const Column& c = FieldColumn(name);
    if (!open_)
        throw DatabaseError(Where() + "Cannot perform this operation on a closed dataset");
    return c;
}

bool Query::IsNull(std::string_view name) const {
    const Column& c = RowColumn(name);
    // An empty result has no row: every field reads as null.
    return !has_row_ || Load<ISC_SHORT>(out_buffer_.data() + c.null_offset) != 0;
}

// Null throws `ConvertError`. CHAR loses trailing spaces; VARCHAR's stored length is capped at the
// declared length; scaled integers go through `FormatScaled`. Floats print in the shortest form
// `to_chars` gives, a timestamp as date, blank, time, BOOLEAN as "True"/"False", and a BLOB is
// read whole.
std::string Query::AsString(std::string_view name) const {
    if (IsNull(name))
        throw ConvertError("Could not convert variant of type (Null) into type (String)");
    const Column& c = RowColumn(name);
    const unsigned char* p = out_buffer_.data() + c.offset;
    switch (c.type) {
        case SQL_TEXT: {
            std::string s(reinterpret_cast<const char*>(p), c.length);
            while (!s.empty() && s.back() == ' ')
                s.pop_back();
            return s;
        }
        case SQL_VARYING: {
            auto n = std::min<unsigned>(Load<ISC_USHORT>(p), c.length);
            return std::string(reinterpret_cast<const char*>(p + 2), n);
        }
        case SQL_SHORT:
            return FormatScaled(Load<ISC_SHORT>(p), c.scale);
        case SQL_LONG:
            return FormatScaled(Load<ISC_LONG>(p), c.scale);
        case SQL_INT64:
            return FormatScaled(Load<ISC_INT64>(p), c.scale);
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            double d = c.type == SQL_FLOAT ? Load<float>(p) : Load<double>(p);
            char b[64];
            auto r = std::to_chars(b, b + sizeof b, d);
            return std::string(b, r.ptr);
        }
        case SQL_TYPE_DATE:
            return FormatDate(Load<ISC_DATE>(p));
        case SQL_TYPE_TIME:
            return FormatTime(Load<ISC_TIME>(p));
        case SQL_TIMESTAMP: {
            auto ts = Load<ISC_TIMESTAMP>(p);
            return FormatDate(ts.timestamp_date) + " " + FormatTime(ts.timestamp_time);
        }
        case SQL_BOOLEAN:
            return *p ? "True" : "False";
        case SQL_BLOB:
            return AsBlob(name);
        default:
            throw ConvertError(Where() + "Field '" + c.name + "' cannot be read as text (" +
                               TypeName(c.type, c.scale) + ")");
    }
}

// Scaled values are divided by the power of ten and truncate toward zero: raw 1299 at scale -2
// gives 12. Text columns are parsed; other types throw `ConvertError`.
std::int64_t Query::AsInt64(std::string_view name) const {
    if (IsNull(name))
        throw ConvertError("Could not convert variant of type (Null) into type (Integer)");
    const Column& c = RowColumn(name);
    const unsigned char* p = out_buffer_.data() + c.offset;
    std::int64_t raw = 0;
    switch (c.type) {
        case SQL_SHORT:
            raw = Load<ISC_SHORT>(p);
            break;
        case SQL_LONG:
            raw = Load<ISC_LONG>(p);
            break;
        case SQL_INT64:
            raw = Load<ISC_INT64>(p);
            break;
        case SQL_TEXT:
        case SQL_VARYING: {
            std::string text = AsString(name);
            auto n = ParseInteger(text);
            if (!n)
                throw ConvertError("'" + text + "' is not a valid integer value");
            return *n;
        }
        default:
            throw ConvertError(Where() + "Field '" + c.name + "' cannot be read as an integer (" +
                               TypeName(c.type, c.scale) + ")");
    }
    return c.scale < 0 ? raw / Pow10(-c.scale) : raw * Pow10(c.scale);
}

// Fails rather than wrapping when the value does not fit in `int`.
int Query::AsInteger(std::string_view name) const {
    std::int64_t v = AsInt64(name);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw ConvertError("'" + std::to_string(v) + "' is not a valid integer value");
    return static_cast<int>(v);
}

// A timestamp yields its date, and the time is dropped.
Date Query::AsDate(std::string_view name) const {
    if (IsNull(name))
        throw ConvertError("Could not convert variant of type (Null) into type (Date)");
    const Column& c = RowColumn(name);
    const unsigned char* p = out_buffer_.data() + c.offset;
    ISC_DATE date = 0;
    if (c.type == SQL_TYPE_DATE)
        date = Load<ISC_DATE>(p);
    else if (c.type == SQL_TIMESTAMP)
        date = Load<ISC_TIMESTAMP>(p).timestamp_date;
    else
        throw ConvertError(Where() + "Field '" + c.name + "' is not a date");
    unsigned y = 0, m = 0, d = 0;
    Util()->decodeDate(date, &y, &m, &d);
    return Date{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

namespace {

// Streams one blob to `sink` in segments; the blob is released whatever happens.
template <class Sink>
void ReadBlob(fb::IAttachment* attachment, fb::ITransaction* tra, ISC_QUAD id, Sink&& sink,
              const std::string& where) {
    // One buffer per thread, reused across calls.
    thread_local std::vector<char> segment(kSegment);
    Status st;
    fb::IBlob* blob = nullptr;
    try {
        blob = attachment->openBlob(st.get(), tra, &id, 0, nullptr);
        for (;;) {
            unsigned got = 0;
            // RESULT_SEGMENT marks a piece of a larger segment and RESULT_OK a whole one; any
            // other result, such as no more data, ends the read.
            int r = blob->getSegment(st.get(), kSegment, segment.data(), &got);
            if (r != fb::IStatus::RESULT_OK && r != fb::IStatus::RESULT_SEGMENT)
                break;
            sink(segment.data(), got);
        }
        blob->close(st.get());
        blob = nullptr;
    } catch (const fb::FbException& e) {
        std::string text = StatusText(e);
        if (blob)
            blob->release();
        throw DatabaseError(where + text);
    } catch (...) {
        if (blob)
            blob->release();
        throw;
    }
}

}  // namespace

// A null field gives an empty string instead of `ConvertError`; a non-blob column falls back to
// `AsString`.
std::string Query::AsBlob(std::string_view name) const {
    if (IsNull(name))
        return {};
    const Column& c = RowColumn(name);
    if (c.type != SQL_BLOB)
        return AsString(name);
    std::string out;
    ReadBlob(
        transaction().database().handle(), transaction().EnsureStarted(),
        Load<ISC_QUAD>(out_buffer_.data() + c.offset),
        [&](const char* data, unsigned n) { out.append(data, n); }, Where());
    return out;
}

// The column must be a blob. The file is created even when the field is null, leaving it empty and
// returning 0. The return value counts bytes written, and `Close` is checked so write errors held
// in the buffer still surface.
std::uint64_t Query::SaveBlobToFile(std::string_view name,
                                    const std::filesystem::path& file) const {
    const Column& c = RowColumn(name);
    if (c.type != SQL_BLOB)
        throw DatabaseError(Where() + "Field '" + c.name + "' is not a blob");
    bool null = IsNull(name);
    File out(file, "wb");
    if (!out.get())
        throw Error("Cannot create file \"" + file.string() + "\": " + std::strerror(errno));
    std::uint64_t total = 0;
    if (!null) {
        ReadBlob(
            transaction().database().handle(), transaction().EnsureStarted(),
            Load<ISC_QUAD>(out_buffer_.data() + c.offset),
            [&](const char* data, unsigned n) {
                if (std::fwrite(data, 1, n, out.get()) != n)
                    throw Error("Cannot write file \"" + file.string() +
                                "\": " + std::strerror(errno));
                total += n;
            },
            Where());
    }
    if (out.Close() != 0)
        throw Error("Cannot write file \"" + file.string() + "\": " + std::strerror(errno));
    return total;
}

}  // namespace platform::firebird
