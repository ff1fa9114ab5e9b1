// Firebird access: a database connection, its transaction and queries with named parameters.
//
// A thin RAII layer over the client library's object interface. `Database` owns one attachment,
// `Transaction` one transaction on it, `Query` one prepared statement, its cursor and its
// message buffers. A Database must outlive the transactions made on it and a Transaction the
// queries made on it; when the order is broken anyway, the survivor is simply cut off (later use
// raises `Error`), nothing dangles. Disconnecting rolls back what is still active, committing or
// rolling back closes the cursors of the transaction's queries.
//
// Connection strings: "host:path" and "host/port:path" go to a server over TCP (the host text is
// passed on as it is, the path is the server's business, so "127.0.1:C:\dados\x.fdb" reaches a
// server that knows such a path); a bare local path ("/x/y.fdb", "y.fdb", "./y.fdb") opens the
// file with the embedded engine and never falls back to TCP. Dialect 3; the connection character
// set is a parameter (UTF8 by default: text inside the programs is UTF-8).
//
// The transaction is read-committed, record-version, no-wait; it starts on demand with the first
// statement and ends only when told (commit, commit retaining, rollback).
//
// Queries take SQL with named parameters (":NAME", any case, the same name may occur more than
// once) bound by name; parameters never set are null. A trailing ";" is dropped. Fields of the
// current row are read by name (any case): a null read as text or integer raises
// `platform::ConvertError`; CHAR values come without their trailing blanks; times
// and timestamps read as text in Firebird's own form ("2024-05-01 10:30:00.1230"). Blobs are read
// in segments of at most 65,535 bytes straight to a file and written from a file or from memory.
// Fields declared in advance are checked when the query opens: a missing column or an
// incompatible type fails the open with `Error`.
//
// Every failure raises `DatabaseError` (a `platform::Error`) carrying the server's status text;
// the password is never part of a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace Firebird {
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
}  // namespace Firebird

namespace platform {
class ProgramSettings;
}

namespace platform::firebird {

class DatabaseError : public Error {
  public:
    using Error::Error;
};

struct ConnectParams {
    std::string database;  // "host:path", "host/port:path" or a local path (embedded)
    std::string user = "SYSDBA";
    std::string password;  // never shown anywhere
    std::string charset = "UTF8";
};

struct Date {
    int year = 0;
    int month = 0;
    int day = 0;
    friend bool operator==(const Date&, const Date&) = default;
};

// True when the connection string names a local file (opened by the embedded engine).
bool IsLocalPath(std::string_view database);

// A local path inside the product folder ("C:\Mercanta\Dados\x.fdb") is mapped onto the host
// (see platform/paths.h), so the embedded engine finds the file there; every other connection
// string is returned unchanged.
std::string MapDatabaseName(std::string_view database);

// Parameters for `database` (mapped as above) with the program's `user_name` (default "SYSDBA")
// and `password` settings; the password is read as a secret.
ConnectParams ParamsFromSettings(const ProgramSettings& settings, std::string_view database);

// The client library replaces the SIGINT and SIGTERM handlers at the first attach and then
// swallows those signals. Every attach and create here keeps the handlers the process had
// before; this puts the default action (the process ends) in place, or `handler` when given.
// Callable before or after the first attach.
void InstallTerminationHandler(void (*handler)(int) = nullptr);

class Transaction;
class Query;

class Database {
  public:
    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    void Connect(const ConnectParams& params);
    // Creates the database file (dialect 3, page size 8192) and stays connected to it.
    // `default_charset` is the database's default character set ("" leaves NONE). Without
    // forced writes pages reach the disk when the system flushes them: much faster to fill, not
    // safe against a power failure (fine for sample and test databases).
    void Create(const ConnectParams& params, std::string_view default_charset = "WIN1252",
                bool forced_writes = true);
    // Rolls back what is still active, frees every statement, detaches. Never raises.
    void Disconnect() noexcept;
    bool Connected() const { return attachment_ != nullptr; }
    const std::string& DatabaseName() const { return name_; }

    Firebird::IAttachment* handle() const;  // raises Error when not connected

  private:
    friend class Transaction;
    void Attach(const ConnectParams& params, bool create, std::string_view default_charset,
                bool forced_writes);

    Firebird::IAttachment* attachment_ = nullptr;
    std::string name_;
    std::vector<Transaction*> transactions_;
};

class Transaction {
  public:
    explicit Transaction(Database& database);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();  // rolls back when still active

    // Raises Error when already active.
    void StartTransaction();
    bool InTransaction() const { return transaction_ != nullptr; }
    void Commit();
    void CommitRetaining();
    void Rollback();

    Database& database() const;
    Firebird::ITransaction* EnsureStarted();

  private:
    friend class Database;
    friend class Query;
    void CloseCursors() noexcept;
    void Orphan() noexcept;  // the database went away first

    Database* database_;
    Firebird::ITransaction* transaction_ = nullptr;
    std::vector<Query*> queries_;
};

enum class FieldKind { Integer, Text, Numeric, Date, Time, Timestamp, Blob };

struct FieldDecl {
    std::string name;
    FieldKind kind = FieldKind::Text;
    std::size_t width = 0;  // text fields, in characters (informative)
};

// ":NAME" → "?" outside literals, quoted names and comments; names upper-cased, in order of
// occurrence. A trailing ";" (and blanks) is removed.
struct ParsedSql {
    std::string sql;
    std::vector<std::string> names;
};
ParsedSql ParseNamedParameters(std::string_view sql);

class Query {
  public:
    // `name` appears in error messages ("qrVendas: Field 'XML' not found").
    explicit Query(Transaction& transaction, std::string name = {});
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    ~Query();

    // Closes the query and forgets the prepared statement and the parameter values.
    void SetSql(std::string sql);
    const std::string& Sql() const { return sql_; }
    void DeclareFields(std::vector<FieldDecl> fields) { declared_ = std::move(fields); }
    const std::vector<FieldDecl>& DeclaredFields() const { return declared_; }

    // Parameters, by name (any case). An unknown name raises Error.
    void SetString(std::string_view name, std::string_view value);
    void SetInteger(std::string_view name, std::int64_t value);
    void SetDate(std::string_view name, Date value);
    void SetNull(std::string_view name);
    void SetBlob(std::string_view name, std::string value);
    // The file is read when the statement runs; a missing file fails that run.
    void SetBlobFromFile(std::string_view name, std::filesystem::path file);
    std::vector<std::string> ParamNames();

    // Opening an open query does nothing. After Open the first row (if any) is current; past
    // the last row (Eof) that row stays readable; in an empty result every field is null.
    void Open();
    bool Active() const { return open_; }
    bool Eof() const { return eof_; }
    void Next();
    void Close() noexcept;
    // Runs a statement that returns no rows; the number of rows it changed.
    std::uint64_t ExecSQL();

    // Fields of the current row, by name (any case). Unknown name: Error. Not on a row: Error.
    bool HasField(std::string_view name);
    std::vector<std::string> FieldNames();
    // The kind of a result column, from the statement's own description.
    FieldKind KindOf(std::string_view name);
    // Whether the statement gives rows (it is then opened, otherwise run with ExecSQL).
    bool ReturnsRows();
    bool IsNull(std::string_view name) const;
    std::string AsString(std::string_view name) const;
    int AsInteger(std::string_view name) const;
    std::int64_t AsInt64(std::string_view name) const;
    Date AsDate(std::string_view name) const;
    std::string AsBlob(std::string_view name) const;
    // Writes the blob (empty file for null) to `file`, created or truncated; the byte count.
    std::uint64_t SaveBlobToFile(std::string_view name, const std::filesystem::path& file) const;

  private:
    friend class Database;
    friend class Transaction;
    struct Slot;
    struct Column;
    struct Value;

    void Prepare();
    void Unprepare() noexcept;
    void FillInput();
    void CheckDeclaredFields() const;
    void Fetch();
    const Column& FieldColumn(std::string_view name) const;
    const Column& RowColumn(std::string_view name) const;
    Value& Param(std::string_view name);
    std::string Where() const;
    Transaction& transaction() const;

    Transaction* transaction_;
    std::string name_;
    std::string sql_;
    std::vector<FieldDecl> declared_;
    ParsedSql parsed_;
    std::vector<Value> values_;  // by parameter name, in order of first occurrence

    Firebird::IStatement* statement_ = nullptr;
    Firebird::IMessageMetadata* in_meta_ = nullptr;
    Firebird::IMessageMetadata* out_meta_ = nullptr;
    std::vector<Slot> slots_;
    std::vector<Column> columns_;
    std::vector<unsigned char> in_buffer_;
    std::vector<unsigned char> out_buffer_;
    std::vector<unsigned char> fetch_buffer_;
    unsigned statement_type_ = 0;

    Firebird::IResultSet* cursor_ = nullptr;
    bool open_ = false;
    bool has_row_ = false;
    bool eof_ = true;
};

}  // namespace platform::firebird
