// Saves records to BANK.DAT in the working directory, numbered from the
// first argument on, for ever or as many as a second argument says, and
// after each save that reports done appends its number to DONE.LOG. The
// kill test kills it at random moments; the tests of other hosts' disks run
// it with a preloaded library. Exit code 4: a save failed.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "SoakRecords.h"
#include "base/DeviceError.h"
#include "devices/DeviceFiles.h"

int main(int argc, char** argv) {
    using namespace questioneer;
    if (argc != 2 && argc != 3) return 2;
    const std::uint64_t count = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : UINT64_MAX;
    const int done = open("DONE.LOG", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (done < 0) return 3;
    DeviceFiles files;
    const std::uint64_t first = std::strtoull(argv[1], nullptr, 10);
    for (std::uint64_t id = first; id - first < count; ++id) {
        try {
            appendQuestion(files, "BANK.DAT", soak::soakRecord(id));
        } catch (const DeviceError&) {
            return 4;
        }
        const std::string line = std::to_string(id) + "\n";
        if (write(done, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 5;
    }
}
