#include "banktool/Kvtml.h"

#include <libxml/tree.h>
#include <libxml/xmlreader.h>

#include <map>
#include <memory>
#include <vector>

namespace questioneer::banktool {

namespace {

// No network, no DTD loaded, no entity replaced: only what the file holds.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

std::string_view nameOf(const xmlNode* node) {
    return reinterpret_cast<const char*>(node->name);
}

std::string contentOf(const xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content != nullptr ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

std::string attribute(const xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value != nullptr ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

const xmlNode* child(const xmlNode* node, std::string_view name) {
    for (const xmlNode* c = node->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && nameOf(c) == name) return c;
    }
    return nullptr;
}

std::vector<const xmlNode*> children(const xmlNode* node, std::string_view name) {
    std::vector<const xmlNode*> found;
    for (const xmlNode* c = node != nullptr ? node->children : nullptr; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && nameOf(c) == name) found.push_back(c);
    }
    return found;
}

// The entry's question and answer, or its choices where it has two to five.
void handEntry(const xmlNode* entry, const std::string& asks, const std::string& answers,
               const DeckSink& sink) {
    std::map<std::string, const xmlNode*> translations;
    for (const xmlNode* t : children(entry, "translation")) translations[attribute(t, "id")] = t;
    const auto text = [&](const std::string& id) {
        const auto it = translations.find(id);
        const xmlNode* node = it == translations.end() ? nullptr : child(it->second, "text");
        return node != nullptr ? contentOf(node) : std::string();
    };
    Note note;
    const auto line = static_cast<std::uint64_t>(xmlGetLineNo(entry));
    note.questionAt = note.answerAt = {line, 1};
    note.question = text(asks);
    note.correct = text(answers);
    const auto it = translations.find(answers);
    std::vector<std::string> choices;
    if (it != translations.end()) {
        for (const xmlNode* c : children(child(it->second, "multiplechoice"), "choice")) {
            choices.push_back(contentOf(c));
        }
    }
    std::size_t right = 0;
    while (right < choices.size() && choices[right] != note.correct) ++right;
    if (!choices.empty() && right == choices.size() && choices.size() < 5) {
        choices.push_back(note.correct);
    }
    if (choices.size() >= 2 && choices.size() <= 5 && right < choices.size()) {
        note.choice = true;
        for (std::size_t i = 0; i < choices.size(); ++i) note.answers[i] = choices[i];
        note.correct = std::string(1, static_cast<char>('A' + right));
    }
    if (note.question.empty() && note.correct.empty()) {
        sink.refused(refusalAt(line, 1, "an entry without a text in either language"));
        return;
    }
    sink.note(note);
}

struct ReaderFree {
    void operator()(xmlTextReader* reader) const { xmlFreeTextReader(reader); }
};

// The ids of the first two languages, in the order of the document.
std::vector<std::string> languages(const xmlNode* identifiers) {
    std::vector<std::string> ids;
    for (const xmlNode* i : children(identifiers, "identifier")) ids.push_back(attribute(i, "id"));
    return ids;
}

}  // namespace

void readKvtml(int fd, bool reverse, const DeckSink& sink) {
    xmlInitParser();
    std::unique_ptr<xmlTextReader, ReaderFree> reader(
        xmlReaderForFd(fd, nullptr, nullptr, kParseOptions));
    if (!reader) throw DeckError("not a KDE vocabulary document");
    xmlTextReader* r = reader.get();
    std::vector<std::string> ids = {"0", "1"};
    bool root = true;
    int status = xmlTextReaderRead(r);
    while (status == 1) {
        if (xmlTextReaderNodeType(r) != XML_READER_TYPE_ELEMENT) {
            status = xmlTextReaderRead(r);
            continue;
        }
        const std::string_view name = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(r));
        if (root) {
            root = false;
            // The document type is read before the root: entities it
            // declares are never expanded into a question.
            const xmlDoc* doc = xmlTextReaderCurrentDoc(r);
            if (doc != nullptr && doc->intSubset != nullptr &&
                doc->intSubset->entities != nullptr) {
                throw DeckError("a document that declares entities of its own, which are not read");
            }
            if (name != "kvtml") throw DeckError("not a KDE vocabulary document (no <kvtml>)");
        } else if (name == "identifiers" || name == "entry") {
            // Each entry is expanded alone and then passed over, so that the
            // reader frees it: memory stays that of one entry.
            const xmlNode* node = xmlTextReaderExpand(r);
            if (node == nullptr) {
                status = -1;
                break;
            }
            if (name == "entry") {
                handEntry(node, ids[reverse ? 1 : 0], ids[reverse ? 0 : 1], sink);
            } else if (const std::vector<std::string> found = languages(node); found.size() >= 2) {
                ids = {found[0], found[1]};
            }
            status = xmlTextReaderNext(r);
            continue;
        }
        status = xmlTextReaderRead(r);
    }
    if (status == -1 || root) {
        const int line = xmlTextReaderGetParserLineNumber(r);
        throw DeckError("not well-formed XML near line " + std::to_string(line));
    }
}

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
    const auto text = [&](std::string_view cp437Text) {
        std::string utf8;
        cp437.toUtf8(cp437Text, utf8);
        out += htmlEscaped(utf8);
    };
    const bool choice = record.type == "Y" && record.correct.size() == 1 &&
                        record.correct[0] >= 'A' && record.correct[0] <= 'E';
    out += "  <entry id=\"" + std::to_string(id) + "\">\n   <translation id=\"0\">\n    <text>";
    text(record.question);
    out += "</text>\n   </translation>\n   <translation id=\"1\">\n    <text>";
    text(choice
             ? std::string_view(record.answers[static_cast<std::size_t>(record.correct[0] - 'A')])
             : std::string_view(record.correct));
    out += "</text>\n";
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
