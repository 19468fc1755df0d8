// The layers of the source tree, checked rather than trusted: every file under
// src/ includes only its own layer and those below it (by what the compiler
// opens, however the #include is spelled), and no terminal, sound or printer
// library header is included outside platform/.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "build/IncludeCheck.h"
#include "fakes/TempDir.h"

namespace {

namespace fs = std::filesystem;
using questioneer::layering::Layer;
using questioneer::layering::layerViolations;
using questioneer::layering::readCompileDatabase;
using questioneer::layering::readLayerTable;
using questioneer::layering::SourceTree;

TEST(LayeringTest, TheSourceTreeKeepsItsLayers) {
    // The compile database is taken from the build directory, so a source file added since it was
    // written has no unit yet and is read with the flags of another unit of its layer.
    const fs::path build = QUESTIONEER_BINARY_DIR;
    const SourceTree tree{QUESTIONEER_PROJECT_DIR, build, readLayerTable(QUESTIONEER_LAYER_TABLE),
                          readCompileDatabase(build / "compile_commands.json")};
    // With an empty table every directory under src/ would be in no layer; stopping here gives one
    // clear failure instead of a line for each file.
    ASSERT_FALSE(tree.layers.empty());
    // ADD_FAILURE lets the test go on, so one run shows all the breaches.
    for (const std::string& violation : layerViolations(tree)) ADD_FAILURE() << violation;
}

// Puts the text in quotes for the compile database, with a backslash before each quote and
// backslash, the reverse of what the reader of the database undoes. Other characters go in as they
// are, which is enough for the paths and flags used here.
std::string jsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// The table as cmake/Layers.cmake writes it: what the layer builds on and
// which of its directories stand apart are read, not taken for directories.
TEST(LayeringTest, ReadsTheTableOfLayers) {
    questioneer::fakes::TempDir dir;
    dir.write("table.txt",
              "base on= base\n"
              "console on=base console\n"
              "screens on=console shell apart=game apart=colors\n"
              "platform on=base platform\n");
    const std::vector<Layer> layers = readLayerTable(dir.path() / "table.txt");
    ASSERT_EQ(layers.size(), 4u);
    EXPECT_EQ(layers[0].name, "base");
    // "on=" with nothing after it reads as an empty string, not as a missing field or a directory.
    EXPECT_EQ(layers[0].on, "");
    // The directories keep the order of the line, and those after "apart=" appear in both lists
    // without the prefix.
    EXPECT_EQ(layers[2].directories, (std::vector<std::string>{"shell", "game", "colors"}));
    EXPECT_EQ(layers[2].apart, (std::vector<std::string>{"game", "colors"}));
    EXPECT_EQ(layers[3].on, "base");
    EXPECT_EQ(layers[3].directories, std::vector<std::string>{"platform"});
    // From screens at 2 the walk goes to console at 1 and on to base at 0, the layer itself coming
    // first.
    EXPECT_EQ(questioneer::layering::layersSeenBy(layers, 2), (std::vector<std::size_t>{2, 1, 0}));
    // The platform builds on base directly, so console and screens are not seen, although both
    // stand lower in the table.
    EXPECT_EQ(questioneer::layering::layersSeenBy(layers, 3), (std::vector<std::size_t>{3, 0}));
}

// A small project of its own: a header and a unit in most layers, an include
// root a layer, host library headers outside it, and a compile database the
// way the build writes one. In a file's text "@SRC@" stands for the path of
// the tree's src/ (with its slash).
class Fixture {
public:
    // Writes a tree without breaches, to which a case adds its own files. Each layer that has
    // files here has a unit, so that its headers can be checked with that unit's flags; colors has
    // none and borrows one from another directory of screens. The host headers lie outside the
    // project, and curses.h and zip.h each include a second one, which must not count as a breach
    // of its own.
    Fixture() {
        const std::map<std::string, std::string> files = {
            {"src/base/Next.h", "#pragma once\n"},
            {"src/base/Next.cpp", "#include \"base/Next.h\"\n"},
            {"src/console/Screen.h", "#pragma once\n#include \"base/Next.h\"\n"},
            {"src/console/Screen.cpp", "#include \"console/Screen.h\"\n"},
            {"src/devices/DeviceFiles.h", "#pragma once\n#include \"console/Screen.h\"\n"},
            {"src/devices/DeviceFiles.cpp", "#include \"devices/DeviceFiles.h\"\n"},
            {"src/shell/Steps.h", "#pragma once\n#include \"base/Next.h\"\n"},
            {"src/shell/Steps.cpp", "#include \"shell/Steps.h\"\n"},
            {"src/colors/ColorSetup.h", "#pragma once\n#include \"shell/Steps.h\"\n"},
            {"src/game/Game.h",
             "#pragma once\n#include <string>\n#include \"shell/Steps.h\"\n"
             "#include \"devices/DeviceFiles.h\"\n"},
            {"src/game/Game.cpp", "#include \"game/Game.h\"\n"},
            {"src/platform/Curses.h", "#pragma once\n#include <curses.h>\n"},
            {"src/platform/TerminalDisplay.h",
             "#pragma once\n#include \"devices/DeviceFiles.h\"\n#include \"platform/Curses.h\"\n"},
            {"src/platform/TerminalDisplay.cpp", "#include \"platform/TerminalDisplay.h\"\n"},
            {"src/main.cpp", "#include \"game/Game.h\"\n#include \"platform/TerminalDisplay.h\"\n"},
            {"../host/curses.h", "#pragma once\n#include <ncursesw/ncurses.h>\n"},
            {"../host/ncursesw/ncurses.h", "#pragma once\n"},
            {"../host/term.h", "#pragma once\n"},
            {"../host/SDL2/SDL.h", "#pragma once\n"},
            {"../host/cups/cups.h", "#pragma once\n"},
            {"../host/zip.h", "#pragma once\n#include <zipconf.h>\n"},
            {"../host/zipconf.h", "#pragma once\n"},
            {"../host/sqlite3.h", "#pragma once\n"},
            {"../host/zstd.h", "#pragma once\n"},
            {"../host/libxml2/libxml/parser.h", "#pragma once\n"},
        };
        for (const auto& [name, text] : files) write(name, text);
        // bank and banktool have no files yet. That is no breach, as a layer is called unchecked
        // only when a file of it is found.
        makeLayerRoots();
    }

    // Writes a file of the project (a path relative to it).
    void write(const std::string& name, std::string text) const {
        // Normalising turns project/../host/curses.h into host/curses.h beside the project, so
        // that the names starting with "../" land outside it.
        const fs::path file = (project() / name).lexically_normal();
        // The loop replaces every "@SRC@", five characters long, with the absolute path of src/,
        // which is not known before the directory exists. "@SRC@platform/TerminalDisplay.h" then
        // becomes a full path to that header.
        for (std::size_t at; (at = text.find("@SRC@")) != std::string::npos;) {
            text.replace(at, 5, (project() / "src/").string());
        }
        fs::create_directories(file.parent_path());
        // TempDir gets the name relative to its own directory, one level above the project.
        dir_.write(file.lexically_relative(dir_.path()), text);
    }

    // Builds the database afresh from the .cpp files now on disk, so a case has to write its files
    // first. Headers get no entry, whatever their extension, and so go through the check's way for
    // files without a unit.
    std::vector<std::string> violations() const {
        std::string database = "[";
        for (const auto& entry : fs::recursive_directory_iterator(project() / "src")) {
            if (entry.path().extension() != ".cpp") continue;
            // The quotes around the header's name must survive two readings. The command holds \"
            // for each, and jsonString makes that \\\" in the file; reading the JSON gives \"
            // back, and splitting the command into words leaves a plain quote. The macro is then a
            // quoted name that #include ROW_HEADER can use.
            const std::string command =
                std::string(QUESTIONEER_CXX) + " -DROW_HEADER=\\\"platform/TerminalDisplay.h\\\"" +
                compileFlags(entry.path()) + " -o Row.o -c " + entry.path().string();
            // The text starts as a single "[", so a size above 1 means that an entry is already
            // there and a comma is due.
            database += std::string(database.size() > 1 ? ",\n" : "\n") +
                        "{ \"directory\": " + jsonString(project().string()) +
                        ", \"command\": " + jsonString(command) +
                        ", \"file\": " + jsonString(entry.path().string()) + " }";
        }
        dir_.write("compile_commands.json", database + "\n]\n");
        // The SourceTree is a temporary that lives until the call returns, long enough for the
        // check, which keeps only a reference to it.
        return layerViolations({project(), project() / "build", kLayers,
                                readCompileDatabase(dir_.path() / "compile_commands.json")});
    }

private:
    // As the build has them: the screens' folders apart on the shell, the
    // adapters on the devices, the bank tool on the bank.
    inline static const std::vector<Layer> kLayers = {
        {"base", {"base"}, "", {}},
        {"console", {"console"}, "", {}},
        {"devices", {"devices"}, "", {}},
        {"bank", {"bank"}, "", {}},
        {"screens", {"shell", "game", "colors"}, "", {"game", "colors"}},
        {"platform", {"platform"}, "devices", {}},
        {"banktool", {"banktool"}, "bank", {}},
    };

    // One level below the temporary directory, which leaves room for host/ and the compile
    // database outside the project.
    fs::path project() const { return dir_.path() / "project"; }
    // Lies in the build directory, whose files do not count as the project's own; it is the links
    // inside that lead back to src/.
    fs::path layerRoot(const Layer& layer) const { return project() / "build/layers" / layer.name; }

    // As the build has it: a root a layer, holding links to its directories.
    void makeLayerRoots() const {
        for (const Layer& layer : kLayers) {
            fs::create_directories(layerRoot(layer));
            for (const std::string& directory : layer.directories) {
                // The target need not exist yet: the links of bank and banktool lead nowhere until
                // a case writes files there. A header found through a link is opened under
                // build/layers/, so these cases also test that the check goes by the real path.
                fs::create_directory_symlink(project() / "src" / directory,
                                             layerRoot(layer) / directory);
            }
        }
    }

    // The include roots of the unit's layer and of those it builds on (all of
    // them for the program or a directory in no layer), and the host headers.
    std::string compileFlags(const fs::path& unit) const {
        // For src/game/Row.cpp this is "game"; for src/main.cpp it is "main.cpp", which no layer
        // holds, so seen stays empty below.
        const std::string top = unit.lexically_relative(project() / "src").begin()->string();
        std::vector<std::size_t> seen;
        for (std::size_t i = 0; i < kLayers.size(); ++i) {
            const auto& own = kLayers[i].directories;
            if (std::find(own.begin(), own.end(), top) != own.end()) {
                seen = questioneer::layering::layersSeenBy(kLayers, i);
            }
        }
        // With -Werror a warning from the preprocessor fails the job, so a case that expects no
        // breach also needs headers that raise none.
        std::string paths = " -std=c++20 -Wall -Werror";
        for (std::size_t i = 0; i < kLayers.size(); ++i) {
            if (seen.empty() || std::find(seen.begin(), seen.end(), i) != seen.end()) {
                // A console unit gets the roots of console and base alone. Its include of
                // platform/TerminalDisplay.h is found only through the whole of src/, which the
                // check adds as the last place to search, and so shows up as a breach of the
                // layers, not as a missing file.
                paths += " -I" + layerRoot(kLayers[i]).string();
            }
        }
        const fs::path host = dir_.path() / "host";
        return paths + " -isystem " + host.string() + " -isystem " + (host / "SDL2").string() +
               " -isystem " + (host / "libxml2").string();
    }

    questioneer::fakes::TempDir dir_;
};

// The check itself finds what it is for, however an include is spelled and
// whatever a header is named.
TEST(LayeringTest, FindsWhatTheCompilerIncludes) {
    // The cases that spell this include differently share one expected line, because a breach
    // names both files by where they lie under src/.
    const std::string upward =
        "console/Row.cpp includes platform/TerminalDisplay.h, of platform, a layer above console";
    // The end of the line for a header that platform alone may include. The cases put ".*" before
    // the host path, as the temporary directory differs from run to run.
    const std::string host = ", a host library header outside platform/";
    // Each case is laid over the fixture's tree, and an empty list of expected lines means that
    // nothing may be found. The patterns follow the byte order of the lines: "game/Row.cpp could
    // not" comes before "game/Row.cpp includes", and both before "study/Mode.h". Parentheses in a
    // message need a backslash here.
    struct Case {
        const char* name;
        // Paths are relative to the project and the text may hold "@SRC@", as for Fixture::write.
        std::map<std::string, std::string> files;
        std::vector<std::string> expected;  // patterns, in sorted order
    } cases[] = {
        {"a tree that keeps its layers", {}, {}},
        {"a plain upward include",
         {{"src/console/Row.cpp", "#include \"platform/TerminalDisplay.h\"\n"}},
         {upward}},
        {"angle brackets around a project header",
         {{"src/console/Row.cpp", "#include <platform/TerminalDisplay.h>\n"}},
         {upward}},
        {"a path through ..",
         {{"src/console/Row.cpp", "#include \"console/../platform/TerminalDisplay.h\"\n"}},
         {upward}},
        {"a path from the file's own directory",
         {{"src/console/Row.cpp", "#include \"../platform/TerminalDisplay.h\"\n"}},
         {upward}},
        {"an absolute path",
         {{"src/console/Row.cpp", "#include \"@SRC@platform/TerminalDisplay.h\"\n"}},
         {upward}},
        {"a macro include",
         {{"src/console/Row.cpp",
           "#define DISPLAY \"platform/TerminalDisplay.h\"\n"
           "#include DISPLAY\n"}},
         {upward}},
        {"a macro from the command line",
         {{"src/console/Row.cpp", "#include ROW_HEADER\n"}},
         {upward}},
        {"an include after a comment on the same line",
         {{"src/console/Row.cpp", "/* the display */ #include \"platform/TerminalDisplay.h\"\n"}},
         {upward}},
        {"a line continued with a backslash",
         {{"src/console/Row.cpp", "#include \\\n    \"platform/TerminalDisplay.h\"\n"}},
         {upward}},
        {"a directive spliced inside its name",
         {{"src/console/Row.cpp", "#inc\\\nlude \"platform/TerminalDisplay.h\"\n"}},
         {upward}},
        {"a .hpp no unit includes",
         {{"src/console/Row.hpp", "#pragma once\n#include \"platform/TerminalDisplay.h\"\n"}},
         {"console/Row.hpp includes platform/TerminalDisplay.h, of platform, a layer above "
          "console"}},
        {"a .hpp a unit includes",
         {{"src/console/Row.hpp", "#pragma once\n#include \"platform/TerminalDisplay.h\"\n"},
          {"src/console/Row.cpp", "#include \"console/Row.hpp\"\n"}},
         {"console/Row.hpp includes platform/TerminalDisplay.h, of platform, a layer above "
          "console"}},
        {"an upward include every unit reaches after its include guard",
         {{"src/console/Row.h", "#pragma once\n#include \"devices/DeviceFiles.h\"\n"},
          {"src/game/Row.cpp", "#include \"devices/DeviceFiles.h\"\n#include \"console/Row.h\"\n"}},
         {"console/Row.h includes devices/DeviceFiles.h, of devices, a layer above console"}},
        {"an include a layer below, one of the shell and one of its own folder",
         {{"src/game/Row.cpp",
           "#include <string>\n#include \"base/Next.h\"\n"
           "#include \"shell/Steps.h\"\n#include \"game/Game.h\"\n"}},
         {}},
        {"a screen includes another screen's header",
         {{"src/game/Row.cpp", "#include \"colors/ColorSetup.h\"\n"}},
         {"game/Row.cpp includes colors/ColorSetup.h: colors/ stands apart from game/ in screens"}},
        {"a screen's header no unit includes includes another screen's",
         {{"src/colors/Row.h", "#pragma once\n#include \"game/Game.h\"\n"}},
         {"colors/Row.h includes game/Game.h: game/ stands apart from colors/ in screens"}},
        {"the shell includes a screen",
         {{"src/shell/Row.cpp", "#include \"game/Game.h\"\n"}},
         {"shell/Row.cpp includes game/Game.h: game/ stands apart from shell/ in screens"}},
        {"the program includes the screens and the adapters",
         {{"src/Row.cpp",
           "#include \"colors/ColorSetup.h\"\n#include \"game/Game.h\"\n#include "
           "\"platform/TerminalDisplay.h\"\n"}},
         {}},
        {"an adapter includes a screen",
         {{"src/platform/Row.cpp", "#include \"game/Game.h\"\n"}},
         {"platform/Row.cpp includes game/Game.h, of screens, a layer platform does not build on"}},
        {"an adapter includes the bank",
         {{"src/platform/Row.cpp", "#include \"bank/QuestionFile.h\"\n"},
          {"src/bank/QuestionFile.h", "#pragma once\n"},
          {"src/bank/QuestionFile.cpp", "#include \"bank/QuestionFile.h\"\n"}},
         {"platform/Row.cpp includes bank/QuestionFile.h, of bank, a layer platform does not "
          "build on"}},
        {"a screen includes curses",
         {{"src/game/Row.cpp", "#include <curses.h>\n"}},
         {"game/Row.cpp includes .*/host/curses.h" + host}},
        {"a screen includes ncursesw",
         {{"src/colors/Row.cpp", "#include <ncursesw/ncurses.h>\n"}},
         {"colors/Row.cpp includes .*/host/ncursesw/ncurses.h" + host}},
        {"the devices include terminfo",
         {{"src/devices/Row.cpp", "#include <term.h>\n"}},
         {"devices/Row.cpp includes .*/host/term.h" + host}},
        {"the console includes SDL.h",
         {{"src/console/Row.cpp", "#include <SDL.h>\n"}},
         {"console/Row.cpp includes .*/host/SDL2/SDL.h" + host}},
        {"the base includes SDL2/SDL.h",
         {{"src/base/Row.cpp", "#include <SDL2/SDL.h>\n"}},
         {"base/Row.cpp includes .*/host/SDL2/SDL.h" + host}},
        {"a screen includes CUPS",
         {{"src/game/Row.cpp", "#include <cups/cups.h>\n"}},
         {"game/Row.cpp includes .*/host/cups/cups.h" + host}},
        {"the program includes curses itself",
         {{"src/main.cpp", "#include <curses.h>\n"}},
         {"main.cpp includes .*/host/curses.h" + host}},
        {"platform includes curses and SDL",
         {{"src/platform/Row.cpp", "#include <curses.h>\n#include <SDL.h>\n"}},
         {}},
        {"the bank tool includes the libraries of the decks",
         {{"src/banktool/Row.cpp",
           "#include <zip.h>\n#include <sqlite3.h>\n#include <zstd.h>\n"
           "#include <libxml/parser.h>\n"}},
         {}},
        {"an adapter includes SQLite",
         {{"src/platform/Row.cpp", "#include <sqlite3.h>\n"}},
         {"platform/Row.cpp includes .*/host/sqlite3.h, a host library header outside banktool/"}},
        {"a screen includes libxml2 and libzip",
         {{"src/game/Row.cpp", "#include <libxml/parser.h>\n#include <zip.h>\n"}},
         {"game/Row.cpp includes .*/host/libxml2/libxml/parser.h, a host library header "
          "outside banktool/",
          "game/Row.cpp includes .*/host/zip.h, a host library header outside banktool/"}},
        {"the bank tool includes SDL",
         {{"src/banktool/Row.cpp", "#include <SDL.h>\n"}},
         {"banktool/Row.cpp includes .*/host/SDL2/SDL.h" + host}},
        {"a directory in no layer",
         {{"src/study/Mode.h", "#pragma once\n"}},
         {"study/Mode.h lies in study/, which is in no layer: give it a place in the table of "
          "layers \\(CMakeLists.txt\\)"}},
        {"an include of a directory in no layer",
         {{"src/study/Mode.h", "#pragma once\n"},
          {"src/game/Row.cpp", "#include \"study/Mode.h\"\n"}},
         {"game/Row.cpp includes study/Mode.h, which lies in no layer",
          "study/Mode.h lies in study/, which is in no layer: .*"}},
        {"a file outside src/",
         {{"tests/Fake.h", "#pragma once\n"},
          {"src/console/Row.cpp", "#include \"../../tests/Fake.h\"\n"}},
         {"console/Row.cpp includes tests/Fake.h, a file outside src/"}},
        {"a file the compiler cannot preprocess",
         {{"src/console/Row.cpp", "#include \"console/Missing.h\"\n"}},
         {"console/Row.cpp could not be preprocessed: .*console/Missing.h.*"}},
        {"a host header before a file the compiler cannot find",
         {{"src/game/Row.cpp", "#include <cups/cups.h>\n#include \"game/Missing.h\"\n"}},
         {"game/Row.cpp could not be preprocessed: .*game/Missing.h.*",
          "game/Row.cpp includes .*/host/cups/cups.h" + host}},
        {"a layer with no unit",
         {{"src/bank/QuestionFile.h", "#pragma once\n"}},
         {"bank has no unit in the compile database, so its files were not checked"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case, so that no files are left over from the case before.
        Fixture tree;
        for (const auto& [name, text] : c.files) tree.write(name, text);
        const std::vector<std::string> found = tree.violations();
        // The loop below compares only as many lines as both lists have, so a missing or surplus
        // breach shows in this count alone; the found lines are printed with it.
        EXPECT_EQ(found.size(), c.expected.size()) << ::testing::PrintToString(found);
        for (std::size_t i = 0; i < std::min(found.size(), c.expected.size()); ++i) {
            // regex_match needs the pattern to cover the whole line, so extra words at either end
            // fail. As "." does not match a line break, a compiler error must also have been
            // brought onto one line to match ".*".
            EXPECT_TRUE(std::regex_match(found[i], std::regex(c.expected[i]))) << found[i];
        }
    }
}

}  // namespace
