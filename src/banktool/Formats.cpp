/*
 * Maps between deck formats and their names, guesses a file's format and decodes the separator
 * option. Both name lookups go through one table, while the guess runs its tests from the surest
 * sign to the weakest and falls back to CSV. Nothing here opens a file: the caller passes the path
 * and the first bytes.
 */
#include "banktool/Formats.h"

#include <array>
#include <utility>

namespace questioneer::banktool {

namespace {

// Order matters where a format has two names: formatName returns the first, so Apkg is shown as
// "apkg". It also hands out data() as a C string, which needs these to be whole literals.
constexpr std::array<std::pair<std::string_view, DeckFormat>, 7> kNames = {{
    {"csv", DeckFormat::Csv},
    {"anki", DeckFormat::Anki},
    {"apkg", DeckFormat::Apkg},
    {"colpkg", DeckFormat::Apkg},
    {"mnemosyne", DeckFormat::Mnemosyne},
    {"kvtml", DeckFormat::Kvtml},
    {"quizlet", DeckFormat::Quizlet},
}};

std::string lowered(std::string_view text) {
    std::string out(text);
    // Changes only A to Z, whatever the locale, so the bytes of UTF-8 letters stay as they are.
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

// Looks for the dot after the last slash, so "my.decks/list" has no extension and "a/Deck.CSV"
// gives "csv".
std::string extension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : lowered(name.substr(dot + 1));
}

}  // namespace

std::optional<DeckFormat> formatNamed(std::string_view name) {
    for (const auto& [n, format] : kNames) {
        if (n == lowered(name)) return format;
    }
    return std::nullopt;
}

const char* formatName(DeckFormat format) {
    for (const auto& [n, f] : kNames) {
        if (f == format) return n.data();
    }
    return "csv";
}

DeckFormat guessFormat(std::string_view path, std::string_view firstBytes) {
    const std::string ext = extension(path);
    if (ext == "apkg" || ext == "colpkg" || firstBytes.starts_with("PK\x03\x04")) {
        return DeckFormat::Apkg;
    }
    std::string_view text = firstBytes;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    const std::string_view head = start == std::string_view::npos ? "" : text.substr(start);
    if (ext == "kvtml" || head.starts_with("<?xml") || head.starts_with("<kvtml")) {
        return DeckFormat::Kvtml;
    }
    const std::string firstLine = lowered(text.substr(0, text.find('\n')));
    // Tested before the extension "csv", so an Anki export saved under that name is still
    // recognised by its header.
    for (const char* header : {"#separator:", "#html:", "#columns:", "#notetype:", "#deck:",
                               "#tags:", "#guid column:", "#notetype column:", "#deck column:"}) {
        if (firstLine.starts_with(header)) return DeckFormat::Anki;
    }
    if (ext == "csv" || firstLine.starts_with("type,question,")) return DeckFormat::Csv;
    // A tab is weak evidence, as CSV fields may hold one; hence it comes after the CSV signs.
    if (firstLine.find('\t') != std::string::npos) return DeckFormat::Mnemosyne;
    return DeckFormat::Csv;
}

std::string separatorText(std::string_view option) {
    const std::string name = lowered(option);
    if (name == "tab") return "\t";
    if (name == "comma") return ",";
    if (name == "semicolon") return ";";
    if (name == "newline") return "\n";
    std::string text;
    for (std::size_t i = 0; i < option.size(); ++i) {
        // Only \t and \n are replaced, and ++i steps over their letter. Another backslash, or one
        // at the very end, stays in the text.
        if (option[i] == '\\' && i + 1 < option.size() &&
            (option[i + 1] == 't' || option[i + 1] == 'n')) {
            text += option[++i] == 't' ? '\t' : '\n';
        } else {
            text += option[i];
        }
    }
    return text;
}

}  // namespace questioneer::banktool
