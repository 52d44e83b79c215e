// Process entry of tessaly.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tessaly %s\n", TESSALY_VERSION);
        return 0;
    }
    std::fprintf(stderr, "tessaly: this build only answers --version so far\n");
    return 2;
}
