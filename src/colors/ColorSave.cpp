#include "colors/ColorSave.h"

#include "devices/DeviceFiles.h"
#include "shell/FileNumbers.h"
#include "shell/Program.h"

namespace questioneer {

namespace {

constexpr const char* kColorFile = "COLOR.DAT";

}  // namespace

void saveColorScheme(Program& p) {
    // Not caught by the screen: a failure from here on is reported and ends
    // the program. While a failure is being handled every further one is
    // reported anyway, and removing the handler would end the program here.
    if (!p.trap.handling()) p.trap.disarmHandler();
    DeviceFiles& files = p.files;
    const int n = kColorSaveNumber;
    // The new colours are written aside and take the old file's place in
    // one step, so that a save that fails or is cut short part-way leaves
    // the colours saved before whole.
    files.openReplacement(kColorFile, n);
    try {
        files.writeItems(
            n, {static_cast<float>(p.colors.background), static_cast<float>(p.colors.foreground)},
            true);
        files.commit(n);
        files.closeFile(n);
    } catch (const DeviceError&) {
        files.abandon(n);
        throw;
    }
}

}  // namespace questioneer
