#include "arguments.hpp"

namespace quarn::cli {

// The bytes as the shell passed them: UTF-8 in a UTF-8 locale, taken as they are.
std::vector<std::string> commandLineArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return arguments;
}

} // namespace quarn::cli
