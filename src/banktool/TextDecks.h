#pragma once

#include <string>

#include "banktool/Deck.h"

namespace questioneer::banktool {

// Anki's notes in plain text: the header lines at the top ("#separator:",
// "#html:", "#columns:", "#notetype:", "#deck:", "#tags:" and the column
// numbers of "#notetype column:", "#deck column:", "#tags column:", "#guid
// column:"), then a note a line, its fields split by the separator (guessed
// from the first note where no header names it) and quoted with '"' where
// they hold separators or line ends. The first two columns that are not
// such a column are the front and the back; HTML is reduced to its text
// unless "#html:false" says there is none. A cloze note is refused.
void readAnkiText(int fd, const DeckSink& sink);
// Headers with which Anki imports the notes as Basic ones, then a note a
// question (front and back, tab-separated, as HTML).
std::string ankiTextHeader();
void appendAnkiNote(std::string& out, const OpenPair& pair);

// Mnemosyne's tab-separated text: question and answer; with three fields a
// word, its pronunciation and its meaning (the question is the word, the
// answer its meaning), with four also notes (left out). A byte order mark
// is passed over, "&#NNN;" entities decoded and "<br>" read as a blank.
void readMnemosyne(int fd, const DeckSink& sink);
void appendMnemosyneCard(std::string& out, const OpenPair& pair);

// Quizlet's export: term and definition split by `termSeparator`, rows by
// `rowSeparator` ("\n" for line ends), no quoting.
void readQuizlet(int fd, const std::string& termSeparator, const std::string& rowSeparator,
                 const DeckSink& sink);
void appendQuizletRow(std::string& out, const OpenPair& pair, const std::string& termSeparator,
                      const std::string& rowSeparator);

}  // namespace questioneer::banktool
