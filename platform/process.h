// Running another program and capturing what it prints.
//
// `RunAndCapture` starts a program from an argument vector (no command interpreter is ever
// involved, so nothing in the arguments is interpreted), in a given working directory, with its
// standard output and standard error joined in one pipe. It reads the pipe in chunks of at most
// 255 bytes until every holder of the pipe's write end has closed it (a child that leaves a
// grandchild writing keeps the read going), then waits for the program to end, without a time
// limit. A zero byte inside a chunk cuts that chunk there (the captured text is what a
// zero-terminated reading of each chunk gives); the next chunk is appended normally.
//
// Failure is silent by design: when the working directory does not exist or the program cannot
// be started, the result is empty and nothing is raised; the exit status is not reported.
// Standard input is passed on unchanged. The caller blocks until the program has finished.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// argv[0] is the program: a path, or a bare name looked up in PATH.
std::string RunAndCapture(const std::vector<std::string>& argv,
                          const std::filesystem::path& working_directory);

}  // namespace platform
