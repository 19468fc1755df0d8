// Records judged questions in a history for ever: question k % 3000 on the
// k-th round, from the argument on, in a history of DIRECTORY whose journal
// is rewritten as a snapshot every 16 entries, so that a kill meets a
// snapshot being written as often as an entry being appended. After each
// record that reports done it appends "key asked" to DONE.LOG in the
// working directory. The kill test kills it at random moments.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "study/History.h"

int main(int argc, char** argv) {
    using namespace questioneer;
    if (argc != 3) return 2;
    const int done = open("DONE.LOG", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (done < 0) return 3;
    History history(argv[1], "/kill/test/bank.dat", 16);
    if (!history.load() || !history.error().empty()) return 4;
    for (std::uint64_t round = std::strtoull(argv[2], nullptr, 10);; ++round) {
        const std::uint64_t key = round % 3000;
        if (!history.record(judgement(key, round % 2 == 0, 1 + static_cast<int>(round % 3), 20000)))
            return 5;
        const std::string line =
            std::to_string(key) + " " + std::to_string(history.find(key)->asked) + "\n";
        if (write(done, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 6;
    }
}
