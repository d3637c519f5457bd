// zelvora-render's entry point.
#include <iostream>
#include <string_view>
#include <vector>

#include "tools/zelvora-render/render.h"

// Passes the arguments after the program name to the renderer and returns its exit status.
int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    return zelvora::render::run(args, std::cout, std::cerr);
}
