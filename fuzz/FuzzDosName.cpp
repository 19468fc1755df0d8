// Names as a user may type them, mapped onto the host in a small directory
// tree: a name is resolved or fails with a DeviceError, and what it resolves
// to is an absolute path without "." or ".." components. A name that begins
// with "/" is a host path already (a bank named on the command line): it is
// kept exactly as given, dots and all.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Check.h"
#include "FuzzInput.h"
#include "Scratch.h"
#include "base/DeviceError.h"
#include "devices/DosName.h"

using namespace questioneer;

namespace {

bool plainAbsolute(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    return path.find("/./") == std::string::npos && path.find("/../") == std::string::npos &&
           !path.ends_with("/.") && !path.ends_with("/..");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A tree of its own to match names against: mixed case, a long name, a file.
    fuzz::enterScratchDirectory();
    mkdir("Quiz", 0755);
    mkdir("Quiz/sub", 0755);
    mkdir("QUIZ2", 0755);
    mkdir("verylongdirectory.name", 0755);
    for (const char* file : {"Quiz/History.dat", "notes.TXT", "README"}) {
        if (FILE* f = std::fopen(file, "w")) std::fclose(f);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string name = input.text();
    const std::string pattern = input.text();
    try {
        HostName host = resolveDosName(name);
        if (name.starts_with('/')) {
            FUZZ_CHECK(host.path == name);
        } else {
            FUZZ_CHECK(plainAbsolute(host.path));
        }
        struct stat st {};
        FUZZ_CHECK(host.exists == (lstat(host.path.c_str(), &st) == 0));
    } catch (const DeviceError&) {
    }
    try {
        HostPattern spec = resolveDosPattern(name);
        FUZZ_CHECK(plainAbsolute(spec.directory) || spec.directory == "/");
    } catch (const DeviceError&) {
    }
    (void)wildcardMatch(pattern, name);
    (void)wildcardMatch(name, pattern);
    return 0;
}
