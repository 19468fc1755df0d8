/*
 * Reads KDE vocabulary documents into notes and writes questions out as such documents. Reading
 * feeds the file to libxml2 in pieces; the parser's callbacks gather one entry at a time in a
 * Document and hand it to the sink at its end tag. Errors and exceptions met in a callback are
 * stored there, and readKvtml throws them once the parser has returned. For writing, the caller
 * puts together kvtmlHead, one appendKvtmlEntry for each question and kvtmlTail, in that order.
 */
#include "banktool/Kvtml.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <system_error>
#include <vector>

namespace questioneer::banktool {

namespace {

// The functions of libxml2 the reader uses, from the library opened with the
// first document.
struct XmlLibrary {
    // The types come from the library's own headers, so calls through these pointers are checked
    // by the compiler like direct ones.
    decltype(&::xmlInitParser) xmlInitParser = nullptr;
    decltype(&::xmlCreatePushParserCtxt) xmlCreatePushParserCtxt = nullptr;
    decltype(&::xmlCtxtUseOptions) xmlCtxtUseOptions = nullptr;
    decltype(&::xmlParseChunk) xmlParseChunk = nullptr;
    decltype(&::xmlStopParser) xmlStopParser = nullptr;
    decltype(&::xmlSAX2GetLineNumber) xmlSAX2GetLineNumber = nullptr;
    decltype(&::xmlGetPredefinedEntity) xmlGetPredefinedEntity = nullptr;
    decltype(&::xmlFreeDoc) xmlFreeDoc = nullptr;
    decltype(&::xmlFreeParserCtxt) xmlFreeParserCtxt = nullptr;
};

// readKvtml calls this before it makes a parser, so a library that cannot be had is found out
// before any callback runs.
const XmlLibrary& libxml() {
    using L = XmlLibrary;
    return deckLibrary(
        "a KDE vocabulary document", QUESTIONEER_LIBXML2_SONAME,
        Symbol{"xmlInitParser", &L::xmlInitParser},
        Symbol{"xmlCreatePushParserCtxt", &L::xmlCreatePushParserCtxt},
        Symbol{"xmlCtxtUseOptions", &L::xmlCtxtUseOptions},
        Symbol{"xmlParseChunk", &L::xmlParseChunk}, Symbol{"xmlStopParser", &L::xmlStopParser},
        Symbol{"xmlSAX2GetLineNumber", &L::xmlSAX2GetLineNumber},
        Symbol{"xmlGetPredefinedEntity", &L::xmlGetPredefinedEntity},
        Symbol{"xmlFreeDoc", &L::xmlFreeDoc}, Symbol{"xmlFreeParserCtxt", &L::xmlFreeParserCtxt});
}

// No network, no DTD loaded, no entity replaced: only what the file holds.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
// The bytes asked for in one read, 65536; the count has to fit the int that xmlParseChunk takes.
constexpr std::size_t kPiece = std::size_t{1} << 16;

struct Translation {
    std::string id;
    std::string text;
    std::vector<std::string> choices;
    bool hasChoices = false;
};

// What the parser has seen of the document so far: it is read as a stream
// of events, so that memory stays that of one entry.
struct Document {
    // Not owned: readKvtml holds the parser and sets this once it exists, for the callbacks that
    // stop it or ask for a line.
    xmlParserCtxtPtr parser = nullptr;
    const DeckSink* sink = nullptr;
    bool reverse = false;
    std::vector<std::string> path;  // the open elements
    std::vector<std::string> languages;
    std::vector<Translation> translations;  // of the entry being read
    // Slots from here on are left over from earlier entries and kept for their memory. Their
    // contents are stale, so a search must end at this count.
    std::size_t used = 0;                   // of `translations`
    std::uint64_t entryLine = 0;
    // Points into `translations`, so it must not outlive a growth of that vector. It is set after
    // the slot has been added, and dropped at the next end tag.
    std::string* capture = nullptr;  // the text being read
    std::string failure;
    // What the reader's sink threw (a full disk, say): it must not pass
    // through the parser's C code, so it waits here until the parser returns.
    std::exception_ptr thrown;

    // Expects the current element on top of `path`. With kvtml, entries, entry, translation open,
    // up = 1 looks at index 2, "entry", and up = 2 at "entries". The size test keeps the index
    // from wrapping below zero.
    bool within(std::string_view parent, std::size_t up = 1) const {
        return path.size() > up && path[path.size() - 1 - up] == parent;
    }
    Translation* find(std::string_view id) {
        for (std::size_t i = 0; i < used; ++i) {
            if (translations[i].id == id) return &translations[i];
        }
        return nullptr;
    }
};

std::string attribute(const xmlChar** attributes, int count, std::string_view name) {
    for (int i = 0; i < count; ++i) {
        // SAX2 passes five pointers for each attribute: local name, prefix, namespace, start and
        // end of the value. The second attribute thus begins at index 5. The value has no closing
        // null, so it is built from its two ends.
        const xmlChar** a = attributes + static_cast<std::ptrdiff_t>(5) * i;
        if (std::string_view(reinterpret_cast<const char*>(a[0])) == name) {
            return {reinterpret_cast<const char*>(a[3]), reinterpret_cast<const char*>(a[4])};
        }
    }
    return {};
}

// The entry's question and answer, or its choices where it has two to five.
void handEntry(Document& doc) {
    // A document naming fewer than two languages is read by the ids "0" and "1", the ones
    // kvtmlHead writes. `reverse` swaps the sides below.
    const std::string asks = doc.languages.size() >= 2 ? doc.languages[0] : "0";
    const std::string answers = doc.languages.size() >= 2 ? doc.languages[1] : "1";
    const Translation* question = doc.find(doc.reverse ? answers : asks);
    const Translation* answer = doc.find(doc.reverse ? asks : answers);
    Note note;
    note.questionAt = note.answerAt = {doc.entryLine, 1};
    // A missing translation leaves its side empty, and the note is handed on all the same.
    note.question = question != nullptr ? question->text : "";
    note.correct = answer != nullptr ? answer->text : "";
    std::vector<std::string> choices;
    if (answer != nullptr) choices = answer->choices;
    // Becomes the index of the correct answer, or the number of choices when it is not among them.
    // For "Rome" in Paris, Rome, Oslo it is 1, which gives the letter B.
    std::size_t right = 0;
    while (right < choices.size() && choices[right] != note.correct) ++right;
    // The file may list only the wrong answers. Adding the correct one at the end makes `right`
    // its index: Paris and Oslo with "Rome" leave 2, so the letter is C. With five choices there
    // is no room, and the note stays a plain question.
    if (!choices.empty() && right == choices.size() && choices.size() < 5) {
        choices.push_back(note.correct);
    }
    if (choices.size() >= 2 && choices.size() <= 5 && right < choices.size()) {
        note.choice = true;
        for (std::size_t i = 0; i < choices.size(); ++i) note.answers[i] = choices[i];
        note.correct = std::string(1, static_cast<char>('A' + right));
    }
    doc.sink->note(viewOf(note));
}

// Runs a step of the reading in a callback of the parser: what it throws
// waits in the document, the parser stopped, until the parser returns.
template <class Step>
void guarded(Document& doc, const Step& step) {
    // The parser may still deliver events after it was told to stop; they are ignored, so the
    // first exception is the one kept.
    if (doc.thrown) return;
    try {
        step();
    } catch (...) {
        doc.thrown = std::current_exception();
        libxml().xmlStopParser(doc.parser);
    }
}

void opened(Document& doc, std::string_view name, const xmlChar** attributes, int attributeCount) {
    // Only the root can meet an empty path. A wrong one is not pushed, which is why endElement
    // checks for an empty path before it pops.
    if (doc.path.empty() && name != "kvtml") {
        doc.failure = "not a KDE vocabulary document (no <kvtml>)";
        libxml().xmlStopParser(doc.parser);
        return;
    }
    // Pushed before the tests below, which count on within("...") meaning the parent of this
    // element.
    doc.path.emplace_back(name);
    if (name == "identifier" && doc.within("identifiers")) {
        doc.languages.push_back(attribute(attributes, attributeCount, "id"));
    } else if (name == "entry") {
        doc.used = 0;
        doc.entryLine = static_cast<std::uint64_t>(libxml().xmlSAX2GetLineNumber(doc.parser));
    } else if (name == "translation" && doc.within("entry")) {
        // Takes a slot left from an earlier entry where there is one. Such a slot still holds old
        // text and choices, hence the clearing.
        if (doc.used == doc.translations.size()) doc.translations.emplace_back();
        Translation& t = doc.translations[doc.used++];
        t.id = attribute(attributes, attributeCount, "id");
        t.text.clear();
        t.choices.clear();
    } else if (doc.used > 0 && name == "text" && doc.within("translation")) {
        // The parent is checked because only a translation's own text counts; a <text> elsewhere
        // is not captured.
        doc.capture = &doc.translations[doc.used - 1].text;
    } else if (doc.used > 0 && name == "choice" && doc.within("multiplechoice") &&
               doc.within("translation", 2)) {
        doc.translations[doc.used - 1].choices.emplace_back();
        doc.capture = &doc.translations[doc.used - 1].choices.back();
    }
}

void startElement(void* context, const xmlChar* localName, const xmlChar*, const xmlChar*, int,
                  const xmlChar**, int attributeCount, int, const xmlChar** attributes) {
    auto& doc = *static_cast<Document*>(context);
    const std::string_view name = reinterpret_cast<const char*>(localName);
    guarded(doc, [&] { opened(doc, name, attributes, attributeCount); });
}

void endElement(void* context, const xmlChar* localName, const xmlChar*, const xmlChar*) {
    auto& doc = *static_cast<Document*>(context);
    // Ends the capture before anything else, so the white space between elements is not added to a
    // text.
    doc.capture = nullptr;
    if (!doc.path.empty()) doc.path.pop_back();
    if (std::string_view(reinterpret_cast<const char*>(localName)) != "entry") return;
    guarded(doc, [&] { handEntry(doc); });
}

// The parser may deliver one text in several calls, for instance around an entity or at the end of
// a piece, so this appends. The bytes have no closing null; `length` is the only bound.
void characters(void* context, const xmlChar* text, int length) {
    auto& doc = *static_cast<Document*>(context);
    if (doc.capture == nullptr) return;
    guarded(doc, [&] {
        doc.capture->append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    });
}

// A document that declares entities is refused: none is ever expanded.
void entityDeclared(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    auto& doc = *static_cast<Document*>(context);
    doc.failure = "a document that declares entities of its own, which are not read";
    libxml().xmlStopParser(doc.parser);
}

// Knows XML's own five, such as &amp; and &lt;. For other names it returns null, which the parser
// takes as an undefined entity.
xmlEntityPtr predefinedOnly(void*, const xmlChar* name) {
    return libxml().xmlGetPredefinedEntity(name);
}

// Silences the parser's messages; readKvtml learns of bad XML from the returned status and from
// `wellFormed`.
void quiet(void*, const char*, ...) {}

struct ParserFree {
    // xmlFreeParserCtxt does not free the document, so that goes first, while the parser still
    // holds the pointer to it.
    void operator()(xmlParserCtxt* parser) const {
        if (parser->myDoc != nullptr) libxml().xmlFreeDoc(parser->myDoc);
        libxml().xmlFreeParserCtxt(parser);
    }
};

}  // namespace

// Throws DeckError for a document it cannot read, system_error for a failed read, and whatever the
// sink threw. The sink gets entries while the reading goes on, so it may already hold some when a
// later fault is thrown.
void readKvtml(int fd, bool reverse, const DeckSink& sink) {
    const XmlLibrary& xml = libxml();
    xml.xmlInitParser();
    xmlSAXHandler handler{};
    // Without this mark libxml2 would not use the namespace-aware element callbacks set below.
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = startElement;
    handler.endElementNs = endElement;
    handler.characters = characters;
    handler.entityDecl = entityDeclared;
    handler.getEntity = predefinedOnly;
    handler.warning = quiet;
    handler.error = quiet;
    Document doc;
    doc.sink = &sink;
    doc.reverse = reverse;
    std::unique_ptr<xmlParserCtxt, ParserFree> parser(
        xml.xmlCreatePushParserCtxt(&handler, &doc, nullptr, 0, nullptr));
    if (!parser) throw DeckError("no memory for the XML parser");
    doc.parser = parser.get();
    xml.xmlCtxtUseOptions(parser.get(), kParseOptions);
    std::vector<char> piece(kPiece);
    int status = 0;
    for (;;) {
        const ssize_t got = ::read(fd, piece.data(), piece.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw std::system_error(errno, std::generic_category());
        // A read of 0 bytes still has to reach the parser, as the last argument then tells it that
        // the document ends here; only so does it notice one that was cut short.
        status = xml.xmlParseChunk(parser.get(), piece.data(), static_cast<int>(got), got == 0);
        if (status != 0 || got == 0 || !doc.failure.empty() || doc.thrown) break;
    }
    // The order matters: a parser stopped by a callback can also report an error, so the stored
    // causes come before the general message about bad XML.
    if (doc.thrown) std::rethrow_exception(doc.thrown);
    if (!doc.failure.empty()) throw DeckError(doc.failure);
    if (status != 0 || parser->wellFormed == 0 || !doc.path.empty()) {
        throw DeckError("not well-formed XML near line " +
                        std::to_string(xml.xmlSAX2GetLineNumber(parser.get())));
    }
}

// Leaves <kvtml> and <entries> open for kvtmlTail to close. The identifiers 0 and 1 are the
// translation ids that appendKvtmlEntry uses.
std::string kvtmlHead() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE kvtml PUBLIC \"kvtml2.dtd\" \"http://edu.kde.org/kvtml/kvtml2.dtd\">\n"
           "<kvtml version=\"2.0\">\n"
           " <information>\n  <generator>questioneer-bank</generator>\n"
           "  <title>QUESTIONEER questions</title>\n </information>\n"
           " <identifiers>\n"
           "  <identifier id=\"0\">\n   <name>Question</name>\n  </identifier>\n"
           "  <identifier id=\"1\">\n   <name>Answer</name>\n  </identifier>\n"
           " </identifiers>\n"
           " <entries>\n";
}

void appendKvtmlEntry(std::string& out, const Cp437Text& cp437, const QuestionRecord& record,
                      std::uint64_t id) {
    // Converts to UTF-8 before escaping, as the head declares that encoding, and a bare < or &
    // would break the XML.
    const auto text = [&](std::string_view cp437Text) {
        std::string utf8;
        cp437.toUtf8(cp437Text, utf8);
        out += htmlEscaped(utf8);
    };
    // Only then is `correct` a letter, to be turned into an index: 'C' picks answers[2]. Otherwise
    // it is the answer's text and is written as it stands.
    const bool choice = record.type == "Y" && record.correct.size() == 1 &&
                        record.correct[0] >= 'A' && record.correct[0] <= 'E';
    out += "  <entry id=\"" + std::to_string(id) + "\">\n   <translation id=\"0\">\n    <text>";
    text(record.question);
    out += "</text>\n   </translation>\n   <translation id=\"1\">\n    <text>";
    text(choice
             ? std::string_view(record.answers[static_cast<std::size_t>(record.correct[0] - 'A')])
             : std::string_view(record.correct));
    out += "</text>\n";
    // The correct answer appears both as the text above and among these choices; handEntry
    // compares the two to find its letter again.
    if (choice) {
        out += "    <multiplechoice>\n";
        for (const std::string& answer : record.answers) {
            out += "     <choice>";
            text(answer);
            out += "</choice>\n";
        }
        out += "    </multiplechoice>\n";
    }
    out += "   </translation>\n  </entry>\n";
}

std::string kvtmlTail() {
    return " </entries>\n</kvtml>\n";
}

}  // namespace questioneer::banktool
