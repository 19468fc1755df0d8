#pragma once

#include <string>

#include "console/Console.h"
#include "devices/DeviceFiles.h"
#include "devices/ErrorTrap.h"
#include "shell/Next.h"

namespace questioneer {

struct ColorScheme {
    int background = 0;
    int foreground = 0;
};

// The counters of one game.
struct GameStats {
    float guessNumber = 0;
    float questionNumber = 0;
    float firstGuessCorrect = 0;
    float questionsCorrect = 0;
    float totalGuesses = 0;
};

// Program-wide state, alive for the whole run, next to the shared services.
struct Program {
    Program(Console& console, DeviceFiles& files, ErrorTrap& trap)
        : console(console), files(files), trap(trap) {}

    Console& console;
    DeviceFiles& files;
    ErrorTrap& trap;

    ColorScheme colors;
    bool colorFileMissing = false;
    std::string bankName;
    std::string viewerDirectory;
    std::string viewerSpec;
    bool soundSwitch = false;
    GameStats stats;

    // The foreground on the background.
    void normalColors() { console.setColors(colors.foreground, colors.background); }
    // The background colour as text on the foreground colour.
    void inverseColors() { console.setColors(colors.background, colors.foreground); }
};

}  // namespace questioneer
