/*
 * Lists a directory on the console and deletes files, both by DOS names or patterns resolved to
 * host paths. A pattern goes through one search that reads the host directory, hides dot names,
 * filters and sorts, so a listing and a wildcard deletion see the same entries. Deletion collects
 * its paths before it removes the first, and checks each against the files open under a number.
 */
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "base/UpperAscii.h"
#include "console/Console.h"
#include "devices/DeviceFiles.h"
#include "devices/DosName.h"
#include "devices/HostDirectory.h"
#include "devices/HostErrors.h"
#include "devices/OpenFile.h"

namespace questioneer {

namespace {

// The sum of the three fields entryText builds, 8 + 4 + 6; listFiles breaks its lines by the same
// width.
constexpr std::size_t kEntryWidth = 18;

bool isDotEntry(const std::string& name) {
    return name == "." || name == "..";
}

// The matching entries of a pattern in listing order: "." and ".." first
// (they do not exist at the root), then by name; other names beginning with
// "." are hidden.
std::vector<HostEntry> matchingEntries(const HostPattern& pattern, const char* place) {
    std::vector<HostEntry> matches;
    for (auto& entry : readHostDirectory(pattern.directory, place)) {
        if (isDotEntry(entry.name)) {
            if (pattern.directory == "/") continue;
        } else if (entry.name.front() == '.') {
            continue;
        }
        // "*.*" lets "." and ".." through, but "*.TXT" does not, because their extension counts as
        // empty.
        if (wildcardMatch(pattern.pattern, entry.name)) matches.push_back(std::move(entry));
    }
    std::stable_sort(matches.begin(), matches.end(), [](const HostEntry& a, const HostEntry& b) {
        bool aDot = isDotEntry(a.name);
        bool bDot = isDotEntry(b.name);
        if (aDot != bDot) return aDot;
        std::string ua = upperAscii(a.name);
        std::string ub = upperAscii(b.name);
        // Names equal but for case are ordered by their exact bytes, so "A.TXT" comes before
        // "a.txt" whatever order the host gives.
        return ua != ub ? ua < ub : a.name < b.name;
    });
    return matches;
}

// Never shortens: text already wider than the field comes back whole.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// Name in 8, ".EXT" in 4, "<DIR> " or 6 blanks; a longer name fills as many
// entries of 18 columns as it needs.
std::string entryText(const HostEntry& entry) {
    std::string name = upperAscii(entry.name);
    std::string ext;
    if (!isDotEntry(name)) {
        if (std::size_t dot = name.rfind('.'); dot != std::string::npos) {
            ext = name.substr(dot);
            name.erase(dot);
        }
    }
    std::string text = padded(name, 8) + padded(ext, 4) + (entry.directory ? "<DIR> " : "      ");
    // Rounds up to whole entries: "README.MARKDOWN" takes 8 + 9 + 6 = 23 columns, (23 + 17) / 18 =
    // 2 entries, so 36 columns.
    std::size_t entries = (text.size() + kEntryWidth - 1) / kEntryWidth;
    return padded(std::move(text), entries * kEntryWidth);
}

// Looks only behind the last "\" or ":". A wildcard in a directory part is left to resolveDosName,
// which refuses it as a bad file name.
bool hasWildcards(std::string_view name) {
    std::size_t start = name.find_last_of("\\:");
    std::string_view last = start == std::string_view::npos ? name : name.substr(start + 1);
    return last.find_first_of("*?") != std::string_view::npos;
}

ErrorKind unlinkErrorKind(int err) {
    return err == ENOENT ? ErrorKind::FileNotFound : openErrorKind(err);
}

}  // namespace

void DeviceFiles::listFiles(std::string_view spec, Console& console) {
    const char* place = "listFiles";
    // Resolved before anything is printed, so a bad spec shows no heading; a pattern without
    // matches fails after it.
    HostPattern pattern = resolveDosPattern(spec);
    // Names from the disk may hold any byte: shown as glyphs, they cannot
    // clear, move or ring anything.
    console.writeGlyphs(currentDosDirectory());
    console.writeLine();
    std::vector<HostEntry> matches = matchingEntries(pattern, place);
    if (matches.empty()) fail(ErrorKind::FileNotFound, place);

    struct statvfs fs {};
    if (statvfs(pattern.directory.c_str(), &fs) != 0) failIo(errno, place);
    unsigned long long freeBytes =
        static_cast<unsigned long long>(fs.f_bavail) * static_cast<unsigned long long>(fs.f_frsize);

    const int width = console.screen().width();
    for (const auto& entry : matches) {
        console.writeGlyphs(entryText(entry));
        // Breaks unless another entry fits with a column to spare: at width 80, column 55 gives 54
        // + 18 = 72 and goes on, column 73 gives 90 and breaks.
        if (console.screen().column() - 1 + static_cast<int>(kEntryWidth) >= width) {
            console.writeLine();
        }
    }
    console.writeLine();
    console.writeLine(" " + std::to_string(freeBytes) + " Bytes free");
}

void DeviceFiles::deleteFiles(std::string_view name) {
    const char* place = "deleteFiles";
    if (name.empty() || name.back() == '\\' || name.back() == ':') {
        fail(ErrorKind::BadFileName, place);
    }
    std::vector<std::string> paths;
    std::vector<bool> directories;
    if (hasWildcards(name)) {
        HostPattern pattern = resolveDosPattern(name);
        for (const auto& entry : matchingEntries(pattern, place)) {
            if (isDotEntry(entry.name)) continue;
            paths.push_back(joinHostPath(pattern.directory, entry.name));
            directories.push_back(entry.directory);
        }
    } else {
        HostName host = resolveDosName(name);
        if (host.exists) {
            struct stat st {};
            paths.push_back(host.path);
            // stat follows links, so a link to a directory is refused as one, while a dangling
            // link counts as a file and is itself removed.
            directories.push_back(stat(host.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
        }
    }
    if (paths.empty()) fail(ErrorKind::FileNotFound, place);

    // Every file that may be deleted is; the first one that may not is reported.
    std::optional<ErrorKind> failure;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::optional<ErrorKind> kind;
        if (directories[i]) {
            kind = ErrorKind::PathFileAccessError;
        } else if (matchOpen(paths[i])) {
            kind = ErrorKind::FileAlreadyOpen;
        } else if (unlink(paths[i].c_str()) != 0) {
            kind = unlinkErrorKind(errno);
        }
        // With three matches and the second open, the first and third are still removed and "File
        // already open" is thrown at the end.
        if (kind && !failure) failure = kind;
    }
    if (failure) fail(*failure, place);
}

}  // namespace questioneer
