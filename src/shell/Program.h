#pragma once

#include <string>
#include <vector>

#include "bank/QuestionFile.h"
#include "console/Console.h"
#include "devices/DeviceFiles.h"
#include "devices/ErrorTrap.h"
#include "study/StudyState.h"

namespace questioneer {

struct ColorScheme {
    int background = 0;
    int foreground = 0;
};

// The counters of one game, read by the statistics screen.
struct GameStats {
    float guessNumber = 0;
    float questionNumber = 0;
    float firstGuessCorrect = 0;
    float questionsCorrect = 0;
    float totalGuesses = 0;
};

// What the game keeps from one screen to the next. The data file entry
// screen and the clearing restart start it afresh (`p.game = {}`), which
// also switches the sound on.
struct GameState {
    GameStats stats;
    float guessesThisQuestion = 0;
    bool soundSwitch = true;
    // The record being asked; a record of unknown type leaves it as it was.
    QuestionRecord question;
    std::string typedAnswer;
};

// The directory and file spec chosen in the directory viewer.
struct ViewerState {
    std::string directory;
    std::string spec;
};

// The state of one printing run. While `active`, a print job is in progress:
// the teardown finishes it when the run is cut short by the end of the
// program or a restart.
struct PrintRun {
    bool active = false;
    int printNumber = 0;   // the number of the current question, 1-100
    int pageLines = 0;     // the lines counted on the current page
    int printedCount = 0;  // questions printed, and key lines written
    QuestionRecord question;
    // The current question's lines as they are printed.
    std::string questionLine;
    std::vector<std::string> answerLines;  // A-E for "Y", none for "N"
    std::string keyLine;
};

// Program-wide state, alive for the whole run, next to the shared services.
// Each group is reset by one assignment.
struct Program {
    Program(Console& console, DeviceFiles& files, ErrorTrap& trap)
        : console(console), files(files), trap(trap) {}

    Console& console;
    DeviceFiles& files;
    ErrorTrap& trap;

    ColorScheme colors;
    bool colorFileMissing = false;
    std::string bankName;
    ViewerState viewer;
    GameState game;
    PrintRun print;
    // The study modes; with no option given they change nothing.
    StudyState study;

    // The foreground on the background.
    void normalColors() { console.setColors(colors.foreground, colors.background); }
    // The background colour as text on the foreground colour.
    void inverseColors() { console.setColors(colors.background, colors.foreground); }
};

}  // namespace questioneer
