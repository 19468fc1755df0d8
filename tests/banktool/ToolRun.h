#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <utility>

namespace questioneer {

// Runs the bank tool through the shell with these arguments: its standard
// output with standard error after it, and its exit code. `environment`
// goes before the command (TZ=UTC, say).
inline std::pair<std::string, int> runBankTool(const std::string& arguments,
                                               const std::string& environment = "") {
    const std::string command =
        environment + " " + std::string(QUESTIONEER_BANK_TOOL) + " " + arguments + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
        out.append(chunk, got);
    }
    const int status = pclose(pipe);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace questioneer
