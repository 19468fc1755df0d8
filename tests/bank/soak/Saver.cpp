// Saves records to BANK.DAT in the working directory for ever, numbered from
// the argument on, and after each save that reports done appends its number
// to DONE.LOG. The kill test kills it at random moments.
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
    if (argc != 2) return 2;
    const int done = open("DONE.LOG", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (done < 0) return 3;
    DeviceFiles files;
    for (std::uint64_t id = std::strtoull(argv[1], nullptr, 10);; ++id) {
        try {
            appendQuestion(files, "BANK.DAT", soak::soakRecord(id));
        } catch (const DeviceError&) {
            return 4;
        }
        const std::string line = std::to_string(id) + "\n";
        if (write(done, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 5;
    }
}
