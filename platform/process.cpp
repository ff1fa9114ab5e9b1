#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace platform {
namespace {

// Closes a descriptor once, whatever path the caller takes out.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }
    int get() const { return fd_; }
    int* out() { return &fd_; }
    void Close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

class SpawnActions {
  public:
    SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() {
        if (ok_)
            posix_spawn_file_actions_destroy(&actions_);
    }
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

}  // namespace

std::string RunAndCapture(const std::vector<std::string>& argv,
                          const std::filesystem::path& working_directory) {
    std::string output;
    if (argv.empty() || argv[0].empty())
        return output;

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return output;
    Fd read_end(ends[0]);
    Fd write_end(ends[1]);

    SpawnActions actions;
    if (!actions.ok())
        return output;
    // The child's stdout and stderr both become the write end; dup2 clears close-on-exec on
    // the copies, so only those two reach the program.
    if (posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO) != 0 ||
        posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDERR_FILENO) != 0 ||
        posix_spawn_file_actions_addchdir_np(actions.get(), working_directory.c_str()) != 0) {
        return output;
    }

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    const bool by_path = argv[0].find('/') == std::string::npos;
    const int rc = by_path
                       ? posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ)
                       : posix_spawn(&pid, args[0], actions.get(), nullptr, args.data(), environ);
    // From here on only the child holds the write end, so the pipe reports its end once the
    // child and whatever it started have finished writing.
    write_end.Close();
    if (rc != 0)
        return output;

    char chunk[256];
    for (;;) {
        const ssize_t n = ::read(read_end.get(), chunk, 255);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        chunk[n] = '\0';
        output.append(chunk, std::strlen(chunk));
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return output;
}

}  // namespace platform
