#pragma once

// What the parts of the question screen share: where things stand on it.

#include <string>

#include "console/Console.h"
#include "shell/Program.h"

namespace questioneer::game {

inline constexpr int kTypedAnswerRow = 7;
// The typed answer may grow down to this row; below it stand the status rows.
inline constexpr int kLastAnswerRow = 21;
inline constexpr int kStatusRow = 22;
inline constexpr int kKeyBarRow = 23;

inline bool isOpenQuestion(const GameState& game) {
    return game.question.type == "N";
}

// Answer A is on row 5, B on row 7, ... E on row 13.
inline int answerRow(int index) {
    return 5 + 2 * index;
}

// The letter 'A'-'E' as the index of its answer, or -1.
inline int answerIndex(const std::string& letter) {
    if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'E') return -1;
    return letter[0] - 'A';
}

// The letter label and the answer text at column 4 of the answer's row, in
// the colours in force.
inline void writeAnswerLine(Console& c, const QuestionRecord& question, int index) {
    c.locate(answerRow(index), 4);
    c.write(std::string(1, static_cast<char>('A' + index)) + ". ");
    c.writeGlyphs(question.answers[static_cast<std::size_t>(index)]);
    c.writeLine();
}

}  // namespace questioneer::game
