// The game's durable writes, one a run, for the fault-injection test: a
// save into a bank, the COLOR.DAT save and a kept printout, through the
// program's own code. Exit code 0: done; 4: the failure was reported (its
// message on standard error).
#include <cstring>
#include <iostream>
#include <string>

#include "bank/QuestionFile.h"
#include "base/DeviceError.h"
#include "colors/ColorSave.h"
#include "devices/DeviceFiles.h"
#include "platform/KeptPrintout.h"

namespace {

using namespace questioneer;

int save(const char* bank) {
    DeviceFiles files;
    try {
        appendQuestion(files, bank, QuestionRecord{"N", "WHO SAVED THIS?", {}, "THE SAVER"});
    } catch (const DeviceError& e) {
        std::cerr << errorMessage(e.kind) << " in " << e.place << "\n";
        return 4;
    }
    return 0;
}

int colors() {
    DeviceFiles files;
    try {
        writeColorFile(files, 1, 2, 14);
    } catch (const DeviceError& e) {
        std::cerr << errorMessage(e.kind) << " in " << e.place << "\n";
        return 4;
    }
    return 0;
}

// The printout the test expects whole in the kept file.
std::string printout() {
    std::string text;
    for (int i = 1; i <= 40; ++i) text += "  " + std::to_string(i) + ".  A QUESTION\r\n";
    return text;
}

int keptPrintout() {
    const std::string whole = printout();
    KeptPrintout kept;
    for (std::size_t at = 0; at < whole.size(); at += 256) kept.append(whole.substr(at, 256));
    if (!kept.secure(whole)) {
        std::cerr << kept.why() << "\n";
        kept.discard();
        return 4;
    }
    std::cout << kept.keep() << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "save") == 0) return save(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "colors") == 0) return colors();
    if (argc == 2 && std::strcmp(argv[1], "printout") == 0) return keptPrintout();
    if (argc == 2 && std::strcmp(argv[1], "expected-printout") == 0) {
        std::cout << printout();
        return 0;
    }
    return 2;
}
