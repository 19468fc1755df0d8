#pragma once

#include <cstdint>
#include <string>

#include "banktool/Deck.h"

namespace questioneer::banktool {

// An Anki package (.apkg deck, .colpkg collection): a zip holding the
// collection as SQLite, "collection.anki21b" (zstd-compressed),
// "collection.anki21" or "collection.anki2", the newest there. Its notes of a
// standard note type, front and back, are open questions; a cloze note is
// refused. The collection is unpacked into memory only (no name in the zip
// ever becomes a path) and read as a read-only database. Returns the number
// of media files, which are left out. Throws DeckError for a file that is
// not such a package. `fd` is the package, open for reading.
std::uint64_t readAnkiPackage(int fd, const DeckSink& sink);

}  // namespace questioneer::banktool
