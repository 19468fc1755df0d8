#pragma once

#include <cstdint>
#include <string>

#include "banktool/Deck.h"

namespace questioneer::banktool {

// An Anki package (.apkg deck, .colpkg collection): a zip holding the
// collection as SQLite, "collection.anki21b" (zstd-compressed),
// "collection.anki21" or "collection.anki2", the newest there. Its notes of a
// standard note type, front and back, are open questions; a cloze note is
// refused. The collection is unpacked into a directory of its own made for
// it (and removed after), under a name of the tool's own, and read with the
// database opened read-only. Returns the number of media files, which are
// left out. Throws DeckError for a file that is not such a package.
std::uint64_t readAnkiPackage(const std::string& path, const DeckSink& sink);

}  // namespace questioneer::banktool
