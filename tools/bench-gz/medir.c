/* medir RESULTADO SAIDA PROGRAMA [ARG...]
 *
 * Runs PROGRAMA with its standard output sent to the file SAIDA ("-" leaves it alone), waits
 * for it and writes "<peak resident KB> <user+system seconds>" into the file RESULTADO. Exits
 * with the program's exit status (127 when it cannot be started).
 *
 * Why a separate small program: the peak resident set that wait4(2) reports for a child also
 * counts the memory image the child had before exec, and a child started with vfork (as
 * posix_spawn does) shares its parent's image. Started from this tiny program, the measured
 * tool carries at most this program's own small peak instead of the benchmark's. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "uso: medir RESULTADO SAIDA PROGRAMA [ARG...]\n");
        return 2;
    }
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    if (strcmp(argv[2], "-") != 0)
        posix_spawn_file_actions_addopen(&acoes, STDOUT_FILENO, argv[2],
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    if (posix_spawnp(&pid, argv[3], &acoes, NULL, argv + 3, environ) != 0)
        return 127;
    int status = 0;
    struct rusage uso;
    if (wait4(pid, &status, 0, &uso) != pid)
        return 127;
    FILE* resultado = fopen(argv[1], "w");
    if (resultado == NULL)
        return 127;
    fprintf(resultado, "%ld %.6f\n", uso.ru_maxrss,
            (double)(uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) +
                (double)(uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1e6);
    fclose(resultado);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
