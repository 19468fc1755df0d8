/*
 * Finds which files under src/ include which by running the preprocessor over them and reading the
 * tree of opened files it prints. readLayerTable and readCompileDatabase turn the build's two
 * files into the layers and units of a SourceTree, which layerViolations hands to a Checker. Its
 * run() makes a Job of a file from a unit's arguments, runAll spawns the jobs side by side, and
 * judge() then walks each job's tree and compares the places of includer and included. Breaches
 * gather in a set, so an include seen through many units is reported once and the lines come out
 * sorted.
 */
#include "build/IncludeCheck.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "fakes/TempDir.h"

// POSIX leaves it to the program to declare this; runAll passes it on so that the compiler runs
// with the test's own environment.
extern char** environ;

namespace questioneer::layering {

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream bytes;
    // An empty file inserts nothing and sets failbit on bytes, but str() still gives the empty
    // text, so only a file that cannot be opened throws.
    bytes << in.rdbuf();
    return bytes.str();
}

// --- compile_commands.json: an array of objects whose values are strings ---

class JsonReader {
public:
    // The text is read once from front to back: at_ only moves forward, and fail() reports it as
    // the offset of the trouble.
    explicit JsonReader(std::string text) : text_(std::move(text)) {}

    std::vector<std::map<std::string, std::string>> objects() {
        std::vector<std::map<std::string, std::string>> found;
        expect('[');
        if (peek() == ']') return ++at_, found;
        // The loop starts on a pretended comma so that an object is read before each separator;
        // next() then takes the ',' that goes on or the ']' that ends. A comma right before ']'
        // throws, since object() expects '{' there. Text after the closing bracket is not looked
        // at.
        for (char after = ','; after == ','; after = next()) {
            found.push_back(object());
            if (peek() != ',' && peek() != ']') fail("expected ',' or ']'");
        }
        return found;
    }

private:
    std::map<std::string, std::string> object() {
        std::map<std::string, std::string> fields;
        expect('{');
        if (peek() == '}') return ++at_, fields;
        for (char after = ','; after == ','; after = next()) {
            std::string key = string();
            expect(':');
            // A value must be a string: an entry that gives its command as an array throws here.
            // Of a key written twice the last value stays.
            fields[key] = string();
            if (peek() != ',' && peek() != '}') fail("expected ',' or '}'");
        }
        return fields;
    }

    std::string string() {
        expect('"');
        std::string value;
        // Characters are taken from text_ directly, because peek() and next() skip white space and
        // would lose the blanks inside a command. Text that ends before the closing quote is
        // caught by the expect() after the loop.
        while (at_ < text_.size() && text_[at_] != '"') {
            char c = text_[at_++];
            if (c == '\\') {
                if (at_ >= text_.size()) break;
                c = text_[at_++];
                static const std::map<char, char> kEscapes = {
                    {'"', '"'},  {'\\', '\\'}, {'/', '/'},  {'b', '\b'},
                    {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'}};
                const auto escape = kEscapes.find(c);
                if (escape == kEscapes.end()) fail("unsupported escape");
                c = escape->second;
            }
            value += c;
        }
        expect('"');
        return value;
    }

    // Skips white space, then shows the next character without taking it. At the end it gives
    // '\0', which matches no expected character, so callers need no bounds check of their own.
    char peek() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
        return at_ < text_.size() ? text_[at_] : '\0';
    }
    char next() {
        const char c = peek();
        if (c == '\0') fail("unexpected end");
        ++at_;
        return c;
    }
    void expect(char c) {
        if (next() != c) fail(std::string("expected '") + c + "'");
    }
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("compile database, offset " + std::to_string(at_) + ": " + what);
    }

    std::string text_;
    std::size_t at_ = 0;
};

// The words of a POSIX shell command line, as the build writes it.
std::vector<std::string> shellWords(const std::string& command) {
    std::vector<std::string> words;
    // Unset means that no word has begun, which differs from a word that is empty so far: a '' b
    // gives three words, the second one empty, while two blanks in a row add nothing.
    std::optional<std::string> word;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (word) words.push_back(*word);
            word.reset();
            continue;
        }
        if (!word) word.emplace();
        if (c == '\\' && i + 1 < command.size()) {
            *word += command[++i];
        } else if (c == '\'') {
            // Nothing is special between single quotes, so the text up to the next one is copied
            // whole. Without a closing quote the rest of the command is taken and the loop ends.
            const std::size_t end = command.find('\'', i + 1);
            *word += command.substr(i + 1, end - i - 1);
            i = end == std::string::npos ? command.size() : end;
        } else if (c == '"') {
            // Between double quotes a backslash goes away only before one of the four characters
            // listed; before another it stays in the word. The loop stops on the closing quote,
            // and the outer ++i steps over it.
            for (++i; i < command.size() && command[i] != '"'; ++i) {
                if (command[i] == '\\' && i + 1 < command.size() &&
                    std::strchr("\"\\$`", command[i + 1]) != nullptr) {
                    ++i;
                }
                *word += command[i];
            }
        } else {
            *word += c;
        }
    }
    if (word) words.push_back(*word);
    return words;
}

// --- running the compiler ---

struct Job {
    fs::path directory;
    std::vector<std::string> arguments;
    std::string input;  // its standard input
    // Stays false until finish() sees exit status 0, so a job whose compiler never started counts
    // as failed.
    bool ok = false;
    std::string errors;  // its standard error: the include tree and any message
};

// Runs the jobs, a few at a time; their output goes through files in scratch.
void runAll(std::vector<Job>& jobs, const fs::path& scratch) {
    // hardware_concurrency() may return 0 when the number is not known; the lower bound then still
    // gives two jobs at a time.
    const std::size_t width = std::clamp(std::thread::hardware_concurrency(), 2u, 16u);
    // -1 marks a job with no process to wait for; finish() returns at once on it and keeps the
    // message start() left.
    std::vector<pid_t> pids(jobs.size(), -1);
    auto file = [&](std::size_t i, const char* kind) {
        return scratch / (std::to_string(i) + kind);
    };
    auto start = [&](std::size_t i) {
        Job& job = jobs[i];
        // The stream is a temporary, closed at the end of this statement, so the input is complete
        // on disk before the child opens it.
        std::ofstream(file(i, ".in"), std::ios::binary) << job.input;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, file(i, ".in").c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // Standard error goes to a file, not a pipe: a long include tree could fill a pipe and
        // block the compiler while finish() waits for another job.
        posix_spawn_file_actions_addopen(&actions, 2, file(i, ".err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The actions run in the order they were added, so the scratch files above are opened
        // before the directory changes, and a relative scratch path still holds.
        posix_spawn_file_actions_addchdir_np(&actions, job.directory.c_str());
        std::vector<char*> argv;
        // The pointers lead into job.arguments, which must not change before posix_spawnp returns;
        // the array has to end with a null pointer.
        for (std::string& argument : job.arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int error = posix_spawnp(&pids[i], argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            pids[i] = -1;
            job.errors = "cannot run " + job.arguments[0] + ": " + std::strerror(error);
        }
    };
    auto finish = [&](std::size_t i) {
        if (pids[i] < 0) return;
        int status = 0;
        // A signal can interrupt the wait before the child has ended, so the call is repeated.
        while (waitpid(pids[i], &status, 0) < 0 && errno == EINTR) {
        }
        jobs[i].ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        jobs[i].errors = readFile(file(i, ".err"));
    };
    std::deque<std::size_t> running;
    for (std::size_t next = 0; next < jobs.size() || !running.empty();) {
        while (running.size() < width && next < jobs.size()) {
            start(next);
            running.push_back(next++);
        }
        // The oldest job is waited for first, even if a later one ends sooner; its slot is then
        // filled by the next start. No more than width compilers run at once.
        finish(running.front());
        running.pop_front();
    }
}

// The unit's arguments without its output, its dependency file and its source,
// preprocessing instead and printing each file it opens (-H). The whole of
// src/ is searched last: an include the layer's own include paths do not
// reach is then found and named for the layer it points to, rather than
// stopping the preprocessor.
std::vector<std::string> preprocessing(const Unit& unit, const fs::path& src) {
    static const std::set<std::string> kDropped = {"-c", "-MD", "-MMD", "-MP"};
    static const std::set<std::string> kDroppedWithValue = {"-o", "-MF", "-MT", "-MQ"};
    const fs::path source = fs::weakly_canonical(unit.directory / unit.file);
    std::vector<std::string> kept;
    const std::vector<std::string>& all = unit.arguments;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string& argument = all[i];
        // These options take the next word as their value, so both are skipped: c++ -DX -o Row.o
        // -c Row.cpp leaves c++ -DX. Words without a dash that are not the source, such as the
        // directory after -isystem, are kept.
        if (kDroppedWithValue.contains(argument)) {
            ++i;
        } else if (!kDropped.contains(argument) &&
                   (i == 0 || argument.starts_with("-") ||
                    fs::weakly_canonical(unit.directory / argument) != source)) {
            kept.push_back(argument);
        }
    }
    // No input is named here: the caller appends either the source or "-" for standard input.
    kept.insert(kept.end(), {"-idirafter", src.string(), "-E", "-H", "-o", "/dev/null"});
    return kept;
}

// --- where a file lies ---

bool isUnder(const fs::path& file, const fs::path& directory) {
    // Compares whole path components, so /p/src2/a.h is not under /p/src, though the text begins
    // alike. A directory counts as under itself. Both paths should be canonical, since links and
    // ".." are not resolved here.
    const auto [end, rest] =
        std::mismatch(directory.begin(), directory.end(), file.begin(), file.end());
    return end == directory.end();
}

// The host libraries by the paths of their headers, and the one layer that
// may include each: the terminal's, the speaker's and the printer's for the
// adapters (the curses family and terminfo's term.h, SDL, CUPS), those of
// other tools' decks for the bank tool (libzip, SQLite, zstd, libxml2).
struct HostLibrary {
    std::regex path;
    const char* layer;
};

// The layer that may include the file, or nullptr for no host library's.
const char* hostLibraryLayer(const std::string& path) {
    // Each pattern starts at a path component: /usr/include/SDL2/SDL.h matches by its directory,
    // and a file called myzip.h does not match. The table is static so that the expressions are
    // compiled once.
    static const HostLibrary kHost[] = {
        {std::regex(
             R"((^|/)((n?curses|sdl)[^/]*|cups|(term|termcap|unctrl|panel|menu|form|eti)\.h)(/|$))",
             std::regex::icase),
         "platform"},
        {std::regex(
             R"((^|/)((zip|zipconf|sqlite3|sqlite3ext|zstd|zstd_errors|zdict)\.h|libxml2?/))"),
         "banktool"},
    };
    for (const HostLibrary& library : kHost) {
        if (std::regex_search(path, library.path)) return library.layer;
    }
    return nullptr;
}

class Checker {
public:
    explicit Checker(const SourceTree& tree)
        : tree_(tree),
          project_(fs::weakly_canonical(tree.project)),
          src_(project_ / "src"),
          build_(fs::weakly_canonical(tree.build)) {
        for (std::size_t i = 0; i < tree.layers.size(); ++i) {
            for (const std::string& directory : tree.layers[i].directories) {
                layerOfDirectory_[directory] = static_cast<int>(i);
            }
            apart_.insert(tree.layers[i].apart.begin(), tree.layers[i].apart.end());
            // A layer sees itself as well, so the pairs include (i, i) and judgeLayered needs no
            // separate case for an include within a layer.
            for (const std::size_t seen : layersSeenBy(tree.layers, i)) {
                seen_.emplace(static_cast<int>(i), static_cast<int>(seen));
            }
        }
    }

    std::vector<std::string> run() {
        std::vector<Job> jobs;
        std::vector<fs::path> subjects;
        const std::map<fs::path, const Unit*> units = unitsUnderSrc();
        std::map<int, const Unit*> unitOfLayer;
        // The map is ordered by path and emplace keeps the first entry, so the first unit of each
        // layer lends its flags to the files without a unit.
        for (const auto& [file, unit] : units) unitOfLayer.emplace(place(file).layer, unit);
        std::set<int> unchecked;
        for (const auto& entry : fs::recursive_directory_iterator(src_)) {
            if (!entry.is_regular_file()) continue;
            const fs::path file = fs::weakly_canonical(entry.path());
            const Place where = place(file);
            if (where.kind == Kind::Unplaced) {
                found_.insert(where.name + " lies in " +
                              where.name.substr(0, where.name.find('/')) +
                              "/, which is in no layer: give it a place in the table of layers "
                              "(CMakeLists.txt)");
                continue;
            }
            Job job;
            // A file with a unit of its own is read with exactly that unit's flags. Any other file
            // takes the branch below, including a .cpp the database does not list.
            if (const auto unit = units.find(file); unit != units.end()) {
                job.directory = unit->second->directory;
                job.arguments = preprocessing(*unit->second, src_);
                job.arguments.push_back(file.string());
            } else if (const auto sibling = unitOfLayer.find(where.layer);
                       sibling != unitOfLayer.end()) {
                // A header (of any name) on its own, with its layer's flags:
                // what it includes shows even where an include guard hides it
                // from every unit.
                job.directory = sibling->second->directory;
                job.arguments = preprocessing(*sibling->second, src_);
                // Standard input has no file extension, so the language must be named.
                job.arguments.insert(job.arguments.end(), {"-x", "c++", "-"});
                job.input = "#include \"" + file.string() + "\"\n";
            } else {
                unchecked.insert(where.layer);
                continue;
            }
            jobs.push_back(std::move(job));
            subjects.push_back(file);
        }
        for (int layer : unchecked) {
            found_.insert(layerName(layer) +
                          " has no unit in the compile database, so its files were not checked");
        }
        fakes::TempDir scratch;
        runAll(jobs, scratch.path());
        // jobs and subjects were filled together, so the same index means the same file.
        for (std::size_t i = 0; i < jobs.size(); ++i) judge(subjects[i], jobs[i]);
        return {found_.begin(), found_.end()};
    }

private:
    enum class Kind { Layered, Unplaced, Project, Host, System };
    struct Place {
        Kind kind;
        int layer = -1;                   // for Layered
        std::string name;                 // relative to src/ or to the project, else as it is
        const char* hostLayer = nullptr;  // for Host: the layer that may include it
    };

    std::map<fs::path, const Unit*> unitsUnderSrc() const {
        std::map<fs::path, const Unit*> units;
        for (const Unit& unit : tree_.units) {
            const fs::path file = fs::weakly_canonical(unit.directory / unit.file);
            if (isUnder(file, src_)) units.emplace(file, &unit);
        }
        return units;
    }

    // One past the last index in tree_.layers, hence above every layer when compared. It must not
    // be used to index tree_.layers.
    int programLayer() const { return static_cast<int>(tree_.layers.size()); }

    std::string layerName(int layer) const {
        return layer == programLayer() ? "the program" : tree_.layers[layer].name;
    }

    Place place(const fs::path& file) const {
        if (isUnder(file, src_)) {
            const fs::path relative = file.lexically_relative(src_);
            const std::string name = relative.generic_string();
            // A single component means the file lies directly in src/, as main.cpp does, and
            // belongs to the program.
            if (std::distance(relative.begin(), relative.end()) == 1) {
                return {Kind::Layered, programLayer(), name};
            }
            const auto layer = layerOfDirectory_.find(relative.begin()->string());
            if (layer == layerOfDirectory_.end()) return {Kind::Unplaced, -1, name};
            return {Kind::Layered, layer->second, name};
        }
        // Files under the build directory are not the project's own, even when it lies inside the
        // project. If both are the same directory that test would shut out everything, so it is
        // dropped.
        const bool ours = isUnder(file, project_) && (build_ == project_ || !isUnder(file, build_));
        if (ours) return {Kind::Project, -1, file.lexically_relative(project_).generic_string()};
        const char* host = hostLibraryLayer(file.string());
        return {host != nullptr ? Kind::Host : Kind::System, -1, file.string(), host};
    }

    // The place of a file the compiler opened, by its real path.
    Place placeOf(const fs::path& opened) {
        const auto known = placeOfOpened_.find(opened);
        if (known != placeOfOpened_.end()) return known->second;
        // Resolving a path goes to the file system, and the same headers come up in many jobs, so
        // each answer is kept. Links are followed here: a header reached through an include root
        // of links is placed where it really lies in src/.
        return placeOfOpened_[opened] = place(fs::weakly_canonical(opened));
    }

    // Reads the include tree of one job: each line is a file the compiler
    // opened, after as many dots as it lies deep.
    void judge(const fs::path& subject, const Job& job) {
        const std::string name = place(subject).name;
        if (!job.ok) {
            // The tree is still read after a failure, so breaches printed before the error are
            // reported as well.
            found_.insert(name + " could not be preprocessed: " + firstErrors(job.errors));
        }
        // A unit is the root of its tree; a header on its own comes at
        // depth 1 under the compiler's standard input.
        std::vector<Place> open = {job.input.empty() ? place(subject)
                                                     : Place{Kind::System, -1, ""}};
        std::istringstream lines(job.errors);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t depth = line.find_first_not_of('.');
            // A tree line has dots, then a blank: ".. /p/a.h" lies at depth 2. Messages without
            // leading dots are passed over, and so is a line starting with "../", where a slash
            // follows the dots.
            if (depth == 0 || depth == std::string::npos || line[depth] != ' ') continue;
            const fs::path printed = line.substr(depth + 1);
            Place included = placeOf(job.directory / printed);
            if (included.kind == Kind::System) {
                // The real path may not show the library when the header is a link to a file of
                // another name, so the path as printed is tried too.
                included.hostLayer = hostLibraryLayer(printed.string());
                if (included.hostLayer != nullptr) included.kind = Kind::Host;
            }
            // open holds the chain from the root down, the file at depth d at index d. With root,
            // a and b open, a line of depth 1 cuts the chain back to the root, which is then the
            // direct includer.
            open.resize(std::min(open.size(), depth));
            // The file of src/ nearest above it includes it, through system
            // headers maybe; of a host library only its first header counts.
            const auto includer = std::find_if(
                open.rbegin(), open.rend(), [](const Place& p) { return p.kind == Kind::Layered; });
            const bool withinHost = included.kind == Kind::Host && open.back().kind == Kind::Host;
            if (includer != open.rend() && !withinHost) judge(*includer, included);
            open.push_back(included);
        }
    }

    void judge(const Place& includer, const Place& included) {
        const std::string edge = includer.name + " includes " + included.name;
        switch (included.kind) {
            case Kind::Layered:
                judgeLayered(edge, includer, included);
                break;
            case Kind::Unplaced:
                found_.insert(edge + ", which lies in no layer");
                break;
            case Kind::Project:
                found_.insert(edge + ", a file outside src/");
                break;
            case Kind::Host:
                // The program has no entry in tree_.layers, so it must be tested before the index
                // is used; it may include no host library header either.
                if (includer.layer == programLayer() ||
                    tree_.layers[includer.layer].name != included.hostLayer) {
                    found_.insert(edge + ", a host library header outside " + included.hostLayer +
                                  "/");
                }
                break;
            case Kind::System:
                break;
        }
    }

    void judgeLayered(const std::string& edge, const Place& includer, const Place& included) {
        const std::string of = edge + ", of " + layerName(included.layer);
        // The order of the tests picks the message: first a higher layer, then a lower one that is
        // not built on, then a directory standing apart. With platform on devices, an include of
        // the bank between them fails the second test, though bank is lower in the table.
        if (included.layer > includer.layer) {
            found_.insert(of + ", a layer above " + layerName(includer.layer));
        } else if (includer.layer != programLayer() &&
                   !seen_.contains({includer.layer, included.layer})) {
            found_.insert(of + ", a layer " + layerName(includer.layer) + " does not build on");
        } else if (const std::string directory = topDirectory(included);
                   included.layer == includer.layer && apart_.contains(directory) &&
                   directory != topDirectory(includer)) {
            found_.insert(edge + ": " + directory + "/ stands apart from " +
                          topDirectory(includer) + "/ in " + layerName(included.layer));
        }
    }

    // The directory directly under src/ that a file of a layer lies in.
    static std::string topDirectory(const Place& place) {
        // A file directly in src/ has no slash in its name and gives the whole name.
        return place.name.substr(0, place.name.find('/'));
    }

    static std::string firstErrors(const std::string& errors) {
        std::istringstream lines(errors);
        std::string picked;
        for (std::string line; std::getline(lines, line);) {
            if (line.find(" error: ") == std::string::npos) continue;
            picked += (picked.empty() ? "" : " / ") + line;
        }
        // Without an error line the full text is returned, which keeps the message of a compiler
        // that could not be started.
        return picked.empty() ? errors : picked;
    }

    // Held by reference, and the maps in run() point into its units, so the tree must outlive the
    // Checker.
    const SourceTree& tree_;
    // Members are initialised in the order declared, and src_ is made from project_, so project_
    // has to come first.
    fs::path project_, src_, build_;
    std::map<std::string, int> layerOfDirectory_;
    std::set<std::string> apart_;
    std::set<std::pair<int, int>> seen_;  // (a layer, a layer it sees)
    std::map<fs::path, Place> placeOfOpened_;
    std::set<std::string> found_;
};

}  // namespace

std::vector<Layer> readLayerTable(const fs::path& file) {
    std::vector<Layer> layers;
    std::istringstream lines(readFile(file));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        Layer layer;
        // A blank line gives no name and is skipped.
        if (!(words >> layer.name)) continue;
        for (std::string word; words >> word;) {
            if (word.starts_with("on=")) {
                layer.on = word.substr(3);
                continue;
            }
            if (word.starts_with("apart=")) {
                word.erase(0, 6);
                layer.apart.push_back(word);
            }
            // A word after "apart=" has lost its prefix by now and is listed here as well, so
            // apart stays a part of directories.
            layer.directories.push_back(word);
        }
        layers.push_back(layer);
    }
    return layers;
}

std::vector<std::size_t> layersSeenBy(const std::vector<Layer>& layers, std::size_t index) {
    std::vector<std::size_t> seen;
    // Each step goes down the table, so the walk ends at the lowest layer.
    for (std::size_t at = index; at < layers.size();) {
        seen.push_back(at);
        const std::string& on = layers[at].on;
        if (on.empty()) {
            // With nothing named, a layer builds on the one before it in the table; the lowest has
            // none and ends the walk.
            if (at == 0) break;
            --at;
            continue;
        }
        const auto end = layers.begin() + static_cast<std::ptrdiff_t>(at);
        const auto below =
            std::find_if(layers.begin(), end, [&](const Layer& layer) { return layer.name == on; });
        // Only layers below the current one were searched, so a name that is unknown or stands
        // higher ends the walk here instead of leading it round in a circle.
        if (below == end) break;
        at = static_cast<std::size_t>(below - layers.begin());
    }
    return seen;
}

std::vector<Unit> readCompileDatabase(const fs::path& file) {
    std::vector<Unit> units;
    for (auto& fields : JsonReader(readFile(file)).objects()) {
        // A field the entry lacks reads as empty text, since operator[] adds it.
        units.push_back({fields["directory"], shellWords(fields["command"]), fields["file"]});
    }
    return units;
}

std::vector<std::string> layerViolations(const SourceTree& tree) {
    return Checker(tree).run();
}

}  // namespace questioneer::layering
