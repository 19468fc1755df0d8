// The layers of the source tree, checked rather than trusted: every #include
// under src/ points down the list of layers (or stays in its own), and no
// terminal, sound or printer library header is included outside platform/.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "fakes/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Each directory's layer; a file may include its own layer and those below.
const std::map<std::string, int> kLayers = {
    {"base", 0},   {"console", 1},    {"devices", 2},  {"bank", 3}, {"study", 4},
    {"shell", 5},  {"fileselect", 5}, {"editor", 5},   {"game", 5}, {"print", 5},
    {"colors", 5}, {"platform", 6},   {"main.cpp", 7},
};

const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
const std::regex kHostHeader(R"((^|/)(n?curses[^/]*|term|panel|menu|form|SDL[^/]*|cups/.*)\.h$)",
                             std::regex::icase);

// The layer of a path relative to src/, or -1 for one the list does not know.
int layerOf(const std::string& relative) {
    const std::string top = relative.substr(0, relative.find('/'));
    const auto found = kLayers.find(top);
    return found == kLayers.end() ? -1 : found->second;
}

// One line per include that breaks the rules, e.g.
// "console/Console.h:3 includes devices/DeviceFiles.h (a layer above)".
std::vector<std::string> layerViolations(const fs::path& src) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp") continue;
        const std::string file = fs::relative(entry.path(), src).generic_string();
        const int layer = layerOf(file);
        if (layer < 0) {
            found.push_back(file + " lies in no known layer");
            continue;
        }
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch m;
            if (!std::regex_search(line, m, kInclude)) continue;
            const std::string header = m[2];
            const std::string where = file + ":" + std::to_string(number) + " includes " + header;
            if (m[1] == "<" && std::regex_search(header, kHostHeader) &&
                layer != kLayers.at("platform")) {
                found.push_back(where + " (a host library outside platform/)");
            } else if (m[1] == "\"") {
                const int target = layerOf(header);
                if (target < 0) {
                    found.push_back(where + " (no known layer)");
                } else if (target > layer) {
                    found.push_back(where + " (a layer above)");
                }
            }
        }
    }
    return found;
}

TEST(LayeringTest, TheSourceTreeKeepsItsLayers) {
    const std::vector<std::string> violations = layerViolations(QUESTIONEER_SOURCE_DIR);
    for (const std::string& v : violations) ADD_FAILURE() << v;
}

// The check itself finds what it is for, on a small tree of its own.
TEST(LayeringTest, FindsUpwardIncludesAndHostHeaders) {
    struct Case {
        const char* name;
        const char* file;
        const char* text;
        bool violates;
    } cases[] = {
        {"console includes devices", "console/A.h", "#include \"devices/DeviceFiles.h\"\n", true},
        {"devices includes a screen", "devices/A.cpp", "#include \"shell/Program.h\"\n", true},
        {"bank includes the game", "bank/A.cpp", "#include \"game/Game.h\"\n", true},
        {"study includes the game", "study/A.cpp", "#include \"game/Game.h\"\n", true},
        {"a screen includes curses", "game/A.cpp", "#include <curses.h>\n", true},
        {"a screen includes ncursesw", "editor/A.cpp", "#  include <ncursesw/ncurses.h>\n", true},
        {"the core includes SDL", "console/A.cpp", "#include <SDL.h>\n", true},
        {"the core includes SDL2/SDL.h", "devices/A.cpp", "#include <SDL2/SDL.h>\n", true},
        {"a screen includes CUPS", "print/A.cpp", "#include <cups/cups.h>\n", true},
        {"platform includes curses", "platform/A.cpp", "#include <curses.h>\n", false},
        {"a screen includes a screen", "game/A.cpp", "#include \"colors/ColorSetup.h\"\n", false},
        {"a screen includes the bank", "editor/A.cpp", "#include \"bank/QuestionFile.h\"\n", false},
        {"console includes base", "console/A.cpp", "#include \"base/Next.h\"\n", false},
        {"the standard library", "base/A.cpp", "#include <string>\n", false},
        {"main includes platform", "main.cpp", "#include \"platform/TerminalSession.h\"\n", false},
        {"main includes the SDL speaker", "main.cpp", "#include \"platform/SdlSpeaker.h\"\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        questioneer::fakes::TempDir dir;
        fs::create_directories((dir.path() / c.file).parent_path());
        dir.write(c.file, c.text);
        EXPECT_EQ(layerViolations(dir.path()).size(), c.violates ? 1u : 0u);
    }
}

}  // namespace
