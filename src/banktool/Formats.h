#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace questioneer::banktool {

// The formats import reads and export writes (apkg: import only).
enum class DeckFormat { Csv, Anki, Apkg, Mnemosyne, Kvtml, Quizlet };

// "csv", "anki", "apkg" (also "colpkg"), "mnemosyne", "kvtml", "quizlet".
std::optional<DeckFormat> formatNamed(std::string_view name);
const char* formatName(DeckFormat format);

// The format of a file from its name and its first bytes: a zip is an Anki
// package, XML a KDE vocabulary document, Anki's header lines its notes in
// text, tab-separated lines Mnemosyne's cards; CSV where nothing else fits.
DeckFormat guessFormat(std::string_view path, std::string_view firstBytes);

// What a separator option says: "tab", "comma", "semicolon", "newline", or
// the text itself with "\t" and "\n" for a tab and a line end.
std::string separatorText(std::string_view option);

}  // namespace questioneer::banktool
