/*
 * Opens bank files for reading, runs the bank check over them and words its problems for the user.
 * openBank hands out an owned descriptor; scanBank rewinds it before and after the check, so the
 * same descriptor can be read again from its start, and fitForRewrite uses that scan to decide
 * whether a bank may be changed as a whole.
 */
#include "banktool/BankFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "devices/DurableWrite.h"

namespace questioneer::banktool {

BankFile openBank(const std::string& path, Output io) {
    // Without waiting: a FIFO would block the opening.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        io.err << "questioneer-bank: cannot open " << path << ": " << std::strerror(errno) << "\n";
        return {};
    }
    // Owns the descriptor from here on, so the refusal below closes it too.
    BankFile file(fd);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        io.err << "questioneer-bank: " << path << " is not a question bank file\n";
        return {};
    }
    // The flag served only the opening; later reads get the usual blocking mode back.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return file;
}

void rewind(int fd) {
    lseek(fd, 0, SEEK_SET);
}

BankCounts scanBank(int fd, const std::function<void(const BankProblem&)>& onProblem) {
    rewind(fd);
    BankCounts counts = checkBank(fd, onProblem);
    rewind(fd);
    return counts;
}

std::string problemLine(const BankProblem& problem) {
    std::string line;
    // Record 0 means the problem belongs to no record, and the line then starts with the byte.
    if (problem.record > 0) line = "record " + std::to_string(problem.record) + ", ";
    return line + "byte " + std::to_string(problem.offset) + ": " + problem.what;
}

bool fitForRewrite(int fd, const std::string& bank, Output io, BankCounts& counts) {
    bool fit = true;
    counts = scanBank(fd, [&](const BankProblem& problem) {
        // The scan goes on after the first forbidding problem, so the counts still cover the bank,
        // but only that one is printed.
        if (!fit || rewritable(problem.kind)) return;
        fit = false;
        io.err << "questioneer-bank: " << bank << ": " << problemLine(problem) << "\n"
               << "questioneer-bank: the bank is left as it is; see questioneer-bank check "
                  "and repair\n";
    });
    return fit;
}

bool writeAll(int fd, std::string_view bytes) {
    try {
        durable::writeAll(fd, bytes, {});
        return true;
    } catch (const durable::WriteFailure& e) {
        errno = e.error();
        return false;
    }
}

}  // namespace questioneer::banktool
