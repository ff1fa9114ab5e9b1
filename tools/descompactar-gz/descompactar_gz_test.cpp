/*
 * Runs the built descompactar-gz tool as a child process and checks its exit status, its combined
 * standard output and error, and the files it writes. Rodar spawns the program named by
 * DESCOMPACTAR_GZ with the given arguments, waits for it, then reads the captured text back from a
 * file in the test's TempDir. The cases are a package copied without error, a missing package, a
 * truncated package and a wrong argument count.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/test_support.h"

extern char** environ;

namespace {

using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

struct Saida {
    int status = -1;
    std::string texto;  // standard output and standard error
};

// Runs the tool with its output in a file, and reports its exit status.
Saida Rodar(const std::vector<std::string>& argumentos, const TempDir& dir) {
    const std::string arquivo = (dir / "tool.out").string();
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addopen(&acoes, STDOUT_FILENO, arquivo.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard error is pointed at the file after it is opened on standard output, so both streams
    // end up in texto.
    posix_spawn_file_actions_adddup2(&acoes, STDOUT_FILENO, STDERR_FILENO);
    std::vector<std::string> args = {DESCOMPACTAR_GZ};
    args.insert(args.end(), argumentos.begin(), argumentos.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Saida s;
    if (posix_spawn(&pid, DESCOMPACTAR_GZ, &acoes, nullptr, argv.data(), environ) == 0) {
        int w = 0;
        // status stays -1 when the spawn fails or the child does not exit normally, for example
        // when a signal ends it.
        if (::waitpid(pid, &w, 0) == pid && WIFEXITED(w))
            s.status = WEXITSTATUS(w);
    }
    posix_spawn_file_actions_destroy(&acoes);
    s.texto = ReadFile(arquivo);
    std::filesystem::remove(arquivo);
    return s;
}

TEST(DescompactarGzTool, SilentOnSuccess) {
    TempDir dir;
    WriteFile(dir / "pagina.zip", "<html>404</html>");  // not gzip: copied unchanged
    std::filesystem::create_directory(dir / "saida");
    const Saida s = Rodar({(dir / "pagina.zip").string(), (dir / "saida/").string()}, dir);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.texto, "");
    EXPECT_EQ(ReadFile(dir / "saida/pagina"), "<html>404</html>");
}

TEST(DescompactarGzTool, FailurePrintsCodeAndMessage) {
    TempDir dir;
    const std::string falta = (dir / "falta.zip").string();
    Saida s = Rodar({falta, (dir / "").string()}, dir);
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.texto, "EGZipError 2 Error opening " + falta + "\n");

    // A package holding only three bytes makes the tool fail with code 4 while reading, not with
    // code 2 on opening.
    WriteFile(dir / "cortado.zip", std::string("\x1f\x8b\x08", 3));
    s = Rodar({(dir / "cortado.zip").string(), (dir / "").string()}, dir);
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.texto, "EGZipError 4 Error reading from " + (dir / "cortado.zip").string() + "\n");
}

TEST(DescompactarGzTool, WrongArgumentsShowTheUsage) {
    TempDir dir;
    const Saida s = Rodar({"so-um"}, dir);
    EXPECT_EQ(s.status, 2);
    EXPECT_NE(s.texto.find("descompactar-gz PACOTE PASTA/"), std::string::npos);
}

}  // namespace
