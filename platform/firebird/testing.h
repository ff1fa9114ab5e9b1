// Real Firebird databases for tests: a fresh embedded database, and a private server.
//
// `UsePrivateLockFolder` points FIREBIRD_LOCK at a fresh folder owned by this process (removed
// at exit), so that test binaries running side by side never share lock files. Call it before
// the first attach; calling it again does nothing. `TempDatabase` calls it.
//
// `TempDatabase` creates an empty embedded database (default character set WIN1252) in a
// temporary folder that it removes with everything in it. It does not stay attached: the
// embedded engine opens a file exclusively, so the code under test attaches on its own.
//
// `PrivateServer` runs the Firebird server binary on a free loopback port with its own
// configuration, lock folder and security database, holding one user (SYSDBA) with a random
// password made for this run. It is stopped by its process id when the object goes; its folder
// is removed. Failure to start raises `platform::Error` with the server's log. `Available()`
// says whether the server and the isql tool are installed at all.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/firebird/firebird.h"

namespace platform::firebird::testing {

void UsePrivateLockFolder();

class TempDatabase {
  public:
    explicit TempDatabase(const std::string& file_name = "test.fdb");
    TempDatabase(const TempDatabase&) = delete;
    TempDatabase& operator=(const TempDatabase&) = delete;
    ~TempDatabase();

    const std::filesystem::path& folder() const { return folder_; }
    const std::filesystem::path& path() const { return path_; }
    ConnectParams Params() const;

  private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

class PrivateServer {
  public:
    PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;
    ~PrivateServer();

    static bool Available();

    int port() const { return port_; }
    const std::filesystem::path& folder() const { return folder_; }
    // "host/port:path", e.g. Address("localhost", "/tmp/x.fdb").
    std::string Address(const std::string& host, const std::filesystem::path& database) const;
    ConnectParams Params(const std::string& host, const std::filesystem::path& database) const;

  private:
    void Start();
    void Stop() noexcept;

    std::filesystem::path folder_;
    std::string password_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace platform::firebird::testing
