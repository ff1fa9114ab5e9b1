/*
 * Takes a non-blocking exclusive flock on a lock file, so only one open of a given name holds it
 * at a time. The held descriptor is the lock itself, and closing it in the destructor releases it.
 * On any failure the constructor leaves fd_ at -1, and it sets error_ only when the failure is
 * something other than a busy lock.
 */
#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

std::filesystem::path RuntimeFolder() {
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    return std::filesystem::temp_directory_path();
}

}  // namespace

InstanceLock::InstanceLock(const std::string& name, const std::filesystem::path& folder) {
    const std::filesystem::path dir = folder.empty() ? RuntimeFolder() : folder;
    // Outside a per-user runtime folder the file name carries the user id, so two users of
    // one machine each get their own instance.
    const bool per_user_dir = !folder.empty() || std::getenv("XDG_RUNTIME_DIR") != nullptr;
    const std::string file =
        per_user_dir ? name + ".lock" : name + "-" + std::to_string(::getuid()) + ".lock";
    const std::filesystem::path path = dir / file;
    // O_NOFOLLOW makes open fail when the lock path is a symbolic link. O_CLOEXEC keeps programs
    // started later from holding a copy of the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error_ = "cannot open " + path.string() + ": " + std::strerror(errno);
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means another open of the file holds the lock. error_ stays empty in that
        // case, so callers can tell a busy lock from a broken one.
        if (errno != EWOULDBLOCK)
            error_ = "cannot lock " + path.string() + ": " + std::strerror(errno);
        ::close(fd);
        return;
    }
    fd_ = fd;
}

InstanceLock::~InstanceLock() {
    // Closing the only descriptor of this open drops the flock.
    if (fd_ >= 0)
        ::close(fd_);
}

}  // namespace platform
