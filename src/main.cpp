// Process entry of tessaly.
#include <string>
#include <vector>

#include "shell/lib.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return corvane::shell::run_main(std::move(args), {});
}
