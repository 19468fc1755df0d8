#pragma once

// The layering of src/, checked on what the compiler reads rather than on how
// an #include is spelled: every file under src/ is preprocessed with the
// flags of its layer's library, and every edge of the include tree the
// compiler reports (-H) is judged by where the included file really lies.

#include <filesystem>
#include <string>
#include <vector>

namespace questioneer::layering {

// A layer of src/: its name, the directories directly under src/ it holds,
// and the layer it builds on (empty: the one before it in the table).
// The directories in `apart` (some of `directories`) stand side by side:
// each is included from itself alone.
struct Layer {
    std::string name;
    std::vector<std::string> directories;
    std::string on;
    std::vector<std::string> apart;
};

// One entry of a compile database: the compiler's arguments for one source
// file, run in `directory`.
struct Unit {
    std::filesystem::path directory;
    std::vector<std::string> arguments;
    std::filesystem::path file;
};

// What the check reads. src/ lies directly in `project`; the files under
// `build` (which may lie inside `project`) are the build's own.
struct SourceTree {
    std::filesystem::path project;
    std::filesystem::path build;
    std::vector<Layer> layers;  // lowest first
    std::vector<Unit> units;
};

// The layer table the build writes: a line a layer, lowest first, its name,
// "on=" and the layer it builds on (nothing after "=" for the lowest), then
// its directories, each that stands apart after "apart=". Throws when the
// file cannot be read.
std::vector<Layer> readLayerTable(const std::filesystem::path& file);

// The layers the layer at `index` sees: itself and those it builds on, down
// to the lowest, as indices into `layers`.
std::vector<std::size_t> layersSeenBy(const std::vector<Layer>& layers, std::size_t index);

// The units of a compile_commands.json. Throws when it cannot be read.
std::vector<Unit> readCompileDatabase(const std::filesystem::path& file);

// One line per breach, sorted, e.g. "console/Screen.h includes
// platform/Curses.h, of platform, a layer above console". A file may include
// the files of its own layer (but of a directory that stands apart only from
// that directory) and of the layers it builds on; files directly in src/
// (the program) may include any layer; host library headers are for one
// layer alone: curses and terminfo, SDL and CUPS for platform, libzip,
// SQLite, zstd and libxml2 for banktool. A file in a directory that is
// in no layer, an include of a file outside src/, a layer none of whose
// units the database holds, and a file the compiler cannot preprocess are
// breaches too.
std::vector<std::string> layerViolations(const SourceTree& tree);

}  // namespace questioneer::layering
