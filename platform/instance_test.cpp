/*
 * Checks that the lock keeps out a second holder of the same name, is released on destruction, is
 * not kept by child processes, and reports an unusable folder.
 */
#include "platform/instance.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/test_support.h"

namespace platform {
namespace {

using testing::TempDir;

TEST(InstanceLockTest, OneHolderAtATime) {
    TempDir dir;
    {
        InstanceLock first("Pelorim", dir.path());
        ASSERT_TRUE(first.acquired()) << first.error();
        // This is the same process but a separate open, and flock conflicts per open file, so this
        // attempt fails without an error.
        InstanceLock second("Pelorim", dir.path());
        EXPECT_FALSE(second.acquired());
        EXPECT_TRUE(second.error().empty());
        InstanceLock other("Renzio", dir.path());
        EXPECT_TRUE(other.acquired());
    }
    InstanceLock again("Pelorim", dir.path());
    EXPECT_TRUE(again.acquired());
}

TEST(InstanceLockTest, ProgramsStartedByTheHolderDoNotKeepTheLock) {
    TempDir dir;
    std::thread child;
    {
        InstanceLock first("Pelorim", dir.path());
        ASSERT_TRUE(first.acquired());
        // A child that outlives the holder must not inherit the lock's descriptor.
        child = std::thread([] { std::system("sleep 1"); });
        // Gives the shell time to start sleep while the lock is still held.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Without close-on-exec, the sleeping child would still hold the lock here for about a second.
    InstanceLock next("Pelorim", dir.path());
    EXPECT_TRUE(next.acquired());
    child.join();
}

TEST(InstanceLockTest, UnusableFolderIsReported) {
    TempDir dir;
    testing::WriteFile(dir / "file", "");
    // The folder is a regular file, so open fails and the error text is set.
    InstanceLock lock("Pelorim", dir / "file");
    EXPECT_FALSE(lock.acquired());
    EXPECT_FALSE(lock.error().empty());
}

}  // namespace
}  // namespace platform
