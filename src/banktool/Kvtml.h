#pragma once

#include <cstdint>
#include <string>

#include "banktool/Deck.h"

namespace questioneer::banktool {

// A KDE vocabulary document, .kvtml 2.0 (KWordQuiz, Parley): each entry's
// text in the first language asks, in the second answers (`reverse` swaps
// them). An entry whose answer has two to five choices (its
// <multiplechoice>) is a multiple choice, the answer among them, empty
// answers after them. Read as XML without the network and without any
// entity the document declares. Throws DeckError for a file that is not such
// a document.
void readKvtml(int fd, bool reverse, const DeckSink& sink);

// The document around the entries, and an entry a record.
std::string kvtmlHead();
void appendKvtmlEntry(std::string& out, const Cp437Text& cp437, const QuestionRecord& record,
                      std::uint64_t id);
std::string kvtmlTail();

}  // namespace questioneer::banktool
