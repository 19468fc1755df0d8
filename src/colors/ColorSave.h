#pragma once

namespace questioneer {

class DeviceFiles;
struct Program;

// Stores the ColorScheme in force as the defaults of later runs: "COLOR.DAT"
// in the current directory becomes the one line "background,foreground".
// Its failures are not caught by the screen: they end the program with the
// report of an unhandled failure, and leave the former file as it was.
void saveColorScheme(Program& program);

// The file work of saveColorScheme: COLOR.DAT replaced whole under file
// number n, or (on a failure, which is thrown) left as it was.
void writeColorFile(DeviceFiles& files, int n, int background, int foreground);

}  // namespace questioneer
