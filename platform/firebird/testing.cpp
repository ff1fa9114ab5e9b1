/*
 * Provides real Firebird databases for tests by creating temporary folders and running the
 * Firebird server and isql binaries as child processes whose logs go to files. Each child gets an
 * environment that points FIREBIRD at a private folder and FIREBIRD_LOCK at that folder's lock
 * subfolder, with caller credentials removed. PrivateServer::Start does its steps in order: it
 * copies the character-set files, writes firebird.conf for a free loopback port, builds a security
 * database, and adds the SYSDBA user with two isql runs. It then spawns the server and polls until
 * the port accepts connections, retrying on a new port up to five times. Stop sends SIGTERM first
 * and SIGKILL only after a grace period.
 */
#include "platform/firebird/testing.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

// The process's own environment, which EnvironmentFor copies for each child.
extern char** environ;

namespace platform::firebird::testing {

namespace fs = std::filesystem;

namespace {

const char* const kServer = "/usr/sbin/firebird";
const char* const kIsql = "/usr/bin/isql-fb";
const char* const kSecuritySql = "/usr/share/firebird/3.0/security.sql";
const char* const kIntl = "/usr/lib/x86_64-linux-gnu/firebird/3.0/intl";

// mkdtemp replaces the trailing six X characters and creates the folder with owner-only access;
// the returned path is that folder, and a failure throws with the errno text.
fs::path MakeTempFolder(const char* prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw Error(std::string("mkdtemp failed: ") + std::strerror(errno));
    return pattern;
}

// A function-local static gives one path for the whole process; it stays empty until
// UsePrivateLockFolder fills it, and that emptiness is its "not yet done" flag.
fs::path& LockFolder() {
    static fs::path folder;
    return folder;
}

// Runs at exit through atexit; the error_code overload keeps a removal failure from throwing
// during exit.
void RemoveLockFolder() {
    std::error_code ec;
    fs::remove_all(LockFolder(), ec);
}

// Makes 20 characters, each picked by rd() % 57 from an alphabet without I, O, l, 0 or 1. sizeof
// counts the terminating NUL, hence the - 1. The alphabet has no quote, so the password can sit
// inside an SQL string literal unescaped.
std::string RandomPassword() {
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::random_device rd;
    std::string out;
    for (int i = 0; i < 20; ++i)
        out.push_back(alphabet[rd() % (sizeof alphabet - 1)]);
    return out;
}

// Reads the file byte for byte; used to put isql and server logs into error messages.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The inner block closes the stream before the permissions change; an existing file is truncated.
void WriteAll(const fs::path& file, const std::string& text, fs::perms perms) {
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out)
            throw Error("cannot write " + file.string());
    }
    fs::permissions(file, perms);
}

// The environment of a tool or server bound to `folder`: its own configuration and lock folder.
std::vector<std::string> EnvironmentFor(const fs::path& folder) {
    // Inherited Firebird variables are dropped, including the FIREBIRD_LOCK that
    // UsePrivateLockFolder sets and any ISC_USER or ISC_PASSWORD, so the child sees only the
    // values added below.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view v(*e);
        if (v.starts_with("FIREBIRD=") || v.starts_with("FIREBIRD_LOCK=") ||
            v.starts_with("ISC_USER=") || v.starts_with("ISC_PASSWORD="))
            continue;
        env.emplace_back(v);
    }
    // FIREBIRD makes the child read the firebird.conf in this folder; the lock subfolder is the
    // one Start creates.
    env.push_back("FIREBIRD=" + folder.string());
    env.push_back("FIREBIRD_LOCK=" + (folder / "lock").string());
    return env;
}

// Standard input is /dev/null, and standard output is appended to a log created with mode 0600.
// Standard error is duplicated onto it, so both streams land in one log. posix_spawn does not
// search PATH, so argv[0] must be a full path; it returns an error number instead of setting
// errno.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const fs::path& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw Error("cannot start " + argv[0] + ": " + std::strerror(rc));
    return pid;
}

// Retries waitpid when a signal interrupts it. A child killed by a signal gives 128 plus the
// signal number; for example, SIGKILL (9) gives 137.
int Wait(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs isql against a script; the script may hold the test password, so it is private and
// removed right after.
void RunIsql(const fs::path& folder, const std::string& script, const std::string& what) {
    // The script lives in the private folder and is written owner-only, because it may hold the
    // password.
    fs::path file = folder / "script.sql";
    fs::path log = folder / "isql.log";
    WriteAll(file, script, fs::perms::owner_read | fs::perms::owner_write);
    pid_t pid = Spawn({kIsql, "-q", "-b", "-i", file.string()}, EnvironmentFor(folder), log);
    int rc = Wait(pid);
    // Removed before the exit code is checked, so the script is gone on failure too.
    fs::remove(file);
    // The log is appended to by every isql run in this folder, so the message may include earlier
    // runs' output.
    if (rc != 0)
        throw Error("isql failed to " + what + ": " + ReadAll(log));
}

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back. The socket
// is closed before returning, so another process can still take the port before the server binds
// it; Start retries for that reason.
int FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw Error("no free loopback port");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool Listening(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

// Only the first call acts; later calls return at once, so setenv and atexit run once per process.
void UsePrivateLockFolder() {
    if (!LockFolder().empty())
        return;
    LockFolder() = MakeTempFolder("pelorim-fblock-");
    ::setenv("FIREBIRD_LOCK", LockFolder().c_str(), 1);
    std::atexit(RemoveLockFolder);
}

// Params fills only the database path, so Create receives the local file with no server address;
// db is a local that ends with the constructor.
TempDatabase::TempDatabase(const std::string& file_name) {
    UsePrivateLockFolder();
    folder_ = MakeTempFolder("pelorim-fdb-");
    path_ = folder_ / file_name;
    Database db;
    db.Create(Params());
}

// The error_code overload keeps the destructor from throwing; the database file goes with the
// folder.
TempDatabase::~TempDatabase() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

ConnectParams TempDatabase::Params() const {
    ConnectParams p;
    p.database = path_.string();
    return p;
}

// Checks each outside file Start relies on: the server and isql must be executable, and the
// security script and character-set library must exist.
bool PrivateServer::Available() {
    return ::access(kServer, X_OK) == 0 && ::access(kIsql, X_OK) == 0 && fs::exists(kSecuritySql) &&
           fs::exists(fs::path(kIntl) / "libfbintl.so");
}

// A destructor does not run when its constructor throws, so this catch stops any spawned server,
// removes the folder, and rethrows.
PrivateServer::PrivateServer() {
    folder_ = MakeTempFolder("pelorim-fbserver-");
    try {
        Start();
    } catch (...) {
        Stop();
        std::error_code ec;
        fs::remove_all(folder_, ec);
        throw;
    }
}

PrivateServer::~PrivateServer() {
    Stop();
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

void PrivateServer::Start() {
    // This is the lock folder that EnvironmentFor hands to every child.
    fs::create_directories(folder_ / "lock");
    fs::create_directories(folder_ / "intl");
    // The server refuses a symlinked character-set library: copy it.
    fs::copy_file(fs::path(kIntl) / "libfbintl.so", folder_ / "intl" / "libfbintl.so");
    // The configuration file next to the library is optional and is copied only if present.
    if (fs::exists(fs::path(kIntl) / "fbintl.conf"))
        fs::copy_file(fs::path(kIntl) / "fbintl.conf", folder_ / "intl" / "fbintl.conf");
    const fs::path security = folder_ / "security3.fdb";
    // The password is made before isql runs because the second script embeds it.
    password_ = RandomPassword();
    // The lambda reads port_ through the reference capture, so each call writes the current port,
    // for example "RemoteServicePort = 40123". The server binds only to loopback and uses the
    // private security3.fdb.
    auto write_config = [&] {
        WriteAll(folder_ / "firebird.conf",
                 "RemoteServicePort = " + std::to_string(port_) +
                     "\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = " + security.string() +
                     "\n",
                 fs::perms::owner_read | fs::perms::owner_write);
    };
    // The configuration comes first: without it the tools would work on the system's own
    // security database.
    port_ = FreeLoopbackPort();
    // The file is owner-only because it names the security database.
    write_config();

    // A local path with no host is used, before any server runs; the system security script
    // follows the create statement in the same script, building the new database's tables.
    RunIsql(folder_, "create database '" + security.string() + "';\n" + ReadAll(kSecuritySql),
            "create the security database");
    // Connects as SYSDBA with no password and creates that user with the random password through
    // the Srp plugin; the commit makes it last.
    RunIsql(folder_,
            "connect '" + security.string() +
                "' user 'SYSDBA';\n"
                "create user SYSDBA password '" +
                password_ + "' using plugin Srp;\ncommit;\n",
            "create the test user");

    // At most five tries. The first uses the port already written, and each later try picks a new
    // port and rewrites the configuration before spawning.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) {
            port_ = FreeLoopbackPort();
            write_config();
        }
        pid_ = Spawn({kServer}, EnvironmentFor(folder_), folder_ / "server.log");
        // Each try waits up to 10 seconds, polling every 10 ms.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // Returning leaves pid_ set and the server running; Stop ends it later.
            if (Listening(port_))
                return;
            int status = 0;
            // WNOHANG reaps the server if it has already exited; pid_ is cleared so Stop does not
            // signal a reaped process id.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;  // lost the port to someone else, or a real failure: try again
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Stop does nothing when pid_ is already -1 after an early exit.
        Stop();
    }
    // The log is appended to on each try, so it holds the output of all five.
    throw Error("the private Firebird server did not start: " + ReadAll(folder_ / "server.log"));
}

// noexcept because the destructor and the constructor's catch block call it. SIGTERM comes first,
// then up to 500 polls of 10 ms (5 seconds). A negative waitpid means the child is gone or was
// reaped, and that also ends the wait. Only then come SIGKILL and a blocking wait.
void PrivateServer::Stop() noexcept {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_ || r < 0) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    Wait(pid_);
    pid_ = -1;
}

// With port 3050, Address("localhost", "/tmp/x.fdb") gives "localhost/3050:/tmp/x.fdb".
std::string PrivateServer::Address(const std::string& host, const fs::path& database) const {
    return host + "/" + std::to_string(port_) + ":" + database.string();
}

// SYSDBA is the only user that Start creates in the private security database.
ConnectParams PrivateServer::Params(const std::string& host, const fs::path& database) const {
    ConnectParams p;
    p.database = Address(host, database);
    p.user = "SYSDBA";
    p.password = password_;
    return p;
}

}  // namespace platform::firebird::testing
