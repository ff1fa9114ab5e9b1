/*
 * Runs real programs through RunAndCapture to check stream joining, the working directory, literal
 * arguments, long and zero-containing output, late writers and silent failures.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include "platform/test_support.h"

namespace platform {
namespace {

using testing::TempDir;

TEST(RunAndCaptureTest, JoinsStdoutAndStderrInOrder) {
    TempDir dir;
    // Both streams write into one pipe, so their lines come out in the order they were written.
    EXPECT_EQ(RunAndCapture({"/bin/sh", "-c", "echo out; echo err >&2; echo end"}, dir.path()),
              "out\nerr\nend\n");
}

TEST(RunAndCaptureTest, RunsInTheWorkingDirectory) {
    TempDir dir;
    testing::WriteFile(dir / "marker.txt", "");
    EXPECT_EQ(RunAndCapture({"ls"}, dir.path()), "marker.txt\n");
}

TEST(RunAndCaptureTest, ArgumentsAreNeverInterpreted) {
    TempDir dir;
    const std::string hostile = "a; rm -rf x $(id) `id` | > *";
    testing::WriteFile(dir / "x", "keep");
    // The text reaches printf as a single argument with no shell involved, so nothing in it runs
    // and x survives.
    EXPECT_EQ(RunAndCapture({"printf", "%s", hostile}, dir.path()), hostile);
    EXPECT_TRUE(std::filesystem::exists(dir / "x"));
}

TEST(RunAndCaptureTest, ReadsLongOutputWhole) {
    TempDir dir;
    const std::string out =
        RunAndCapture({"/bin/sh", "-c", "head -c 300000 /dev/zero | tr '\\0' a"}, dir.path());
    EXPECT_EQ(out, std::string(300000, 'a'));
}

TEST(RunAndCaptureTest, AZeroByteCutsItsChunk) {
    TempDir dir;
    // One write of 5 bytes arrives as one chunk; the text after the zero is lost.
    EXPECT_EQ(RunAndCapture({"printf", "ab\\000cd"}, dir.path()), "ab");
}

TEST(RunAndCaptureTest, WaitsForEveryWriterOfThePipe) {
    TempDir dir;
    // The background subshell keeps a copy of the write end, so reading goes on until "late"
    // arrives.
    EXPECT_EQ(RunAndCapture({"/bin/sh", "-c", "(sleep 0.3; echo late) & echo early"}, dir.path()),
              "early\nlate\n");
}

TEST(RunAndCaptureTest, FailuresGiveEmptyOutput) {
    TempDir dir;
    // A missing working directory makes the start fail, just as a missing program or an empty argv
    // does.
    EXPECT_EQ(RunAndCapture({"echo", "x"}, dir / "missing"), "");
    EXPECT_EQ(RunAndCapture({"/nonexistent/program"}, dir.path()), "");
    EXPECT_EQ(RunAndCapture({"no-such-program-here"}, dir.path()), "");
    EXPECT_EQ(RunAndCapture({}, dir.path()), "");
    // A program that fails still gives what it printed.
    EXPECT_EQ(RunAndCapture({"/bin/sh", "-c", "echo bad; exit 3"}, dir.path()), "bad\n");
}

}  // namespace
}  // namespace platform
