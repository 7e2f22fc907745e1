// A subcommand run in the test's own process, its output and errors caught.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace shelltest {

struct Result {
    int status;
    std::string out, err;
};

inline Result Yastor(const std::vector<std::string>& args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    const int status = shell::RunSubcommand(args, in, out, err);
    return {status, out.str(), err.str()};
}

}  // namespace shelltest
