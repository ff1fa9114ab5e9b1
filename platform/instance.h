// One running instance per user and name.
//
// `InstanceLock` takes an exclusive lock on a file named after the given name in the user's
// runtime folder (XDG_RUNTIME_DIR, else the temporary folder with the user id in the name).
// The kernel drops the lock when the process ends, however it ends, so a crashed instance never
// blocks the next start. The lock file itself is left in place. The descriptor is not inherited
// by programs this process starts.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

class InstanceLock {
  public:
    // Tries to take the lock; never blocks. `folder` overrides the runtime folder (tests).
    explicit InstanceLock(const std::string& name, const std::filesystem::path& folder = {});
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    // False when another process holds the lock, or when the lock file cannot be opened
    // (then `error` says why).
    bool acquired() const { return fd_ >= 0; }
    // Non-empty when the lock could not even be attempted (folder or file unusable).
    const std::string& error() const { return error_; }

  private:
    int fd_ = -1;
    std::string error_;
};

}  // namespace platform
