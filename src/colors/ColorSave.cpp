#include "colors/ColorSave.h"

#include "devices/DeviceFiles.h"
#include "shell/FileNumbers.h"
#include "shell/Program.h"

namespace questioneer {

namespace {

constexpr const char* kColorFile = "COLOR.DAT";

}  // namespace

void writeColorFile(DeviceFiles& files, int n, int background, int foreground) {
    // The new colours are written aside and take the old file's place in
    // one step, so that a save that fails or is cut short part-way leaves
    // the colours saved before whole.
    files.openReplacement(kColorFile, n);
    try {
        files.writeItems(n, {static_cast<float>(background), static_cast<float>(foreground)}, true);
        files.commit(n);
        files.closeFile(n);
    } catch (const DeviceError&) {
        files.abandon(n);
        throw;
    }
}

void saveColorScheme(Program& p) {
    // Not caught by the screen: a failure from here on is reported and ends
    // the program. While a failure is being handled every further one is
    // reported anyway, and removing the handler would end the program here.
    if (!p.trap.handling()) p.trap.disarmHandler();
    writeColorFile(p.files, kColorSaveNumber, p.colors.background, p.colors.foreground);
}

}  // namespace questioneer
