// A stand-in product for the updater's tests: started in its folder, it writes "marca" there
// with its own name, so a test can see that the new executable was started.
#include <cstdio>

int main(int argc, char** argv) {
    std::FILE* f = std::fopen("marca.tmp", "w");
    if (f == nullptr)
        return 1;
    std::fprintf(f, "%s %d\n", argc > 0 ? argv[0] : "?", argc);
    std::fclose(f);
    return std::rename("marca.tmp", "marca") == 0 ? 0 : 1;
}
