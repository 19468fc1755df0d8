#include "devices/DosName.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "base/DeviceError.h"
#include "base/UpperAscii.h"
#include "devices/HostDirectory.h"
#include "devices/HostErrors.h"

namespace questioneer {

namespace {

constexpr const char* kPlace = "file name";

// The characters DOS allows in a name besides letters, digits and the point.
bool allowedNameChar(unsigned char c) {
    if (c >= 128) return true;
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '-':
        case '@':
        case '^':
        case '_':
        case '`':
        case '{':
        case '}':
        case '~':
            return true;
        default:
            return false;
    }
}

bool isDotComponent(std::string_view c) {
    return c == "." || c == "..";
}

// A directory component or a name: allowed characters, and in the last part
// at most one ".". Wildcards only where `wildcards` says.
void checkComponent(std::string_view c, bool last, bool wildcards) {
    if (c.empty()) fail(ErrorKind::BadFileName, kPlace);
    if (isDotComponent(c)) return;
    int dots = 0;
    for (char ch : c) {
        auto u = static_cast<unsigned char>(ch);
        if (u == '.') {
            ++dots;
        } else if (u == '*' || u == '?') {
            if (!wildcards) fail(ErrorKind::BadFileName, kPlace);
        } else if (!allowedNameChar(u)) {
            fail(ErrorKind::BadFileName, kPlace);
        }
    }
    if (last && dots > 1) fail(ErrorKind::BadFileName, kPlace);
}

struct DosParts {
    bool absolute = false;
    std::vector<std::string> components;  // the last one may be empty: ended in "\" or nothing
};

// Upper-cases, takes the drive off (only C: exists) and splits at "\".
DosParts splitDosName(std::string_view typed) {
    std::string s = upperAscii(typed);
    std::string_view rest = s;
    if (rest.size() >= 2 && rest[1] == ':') {
        char drive = rest[0];
        if (drive < 'A' || drive > 'Z') fail(ErrorKind::BadFileName, kPlace);
        if (drive != 'C') fail(ErrorKind::DeviceUnavailable, kPlace);
        rest.remove_prefix(2);
    }
    DosParts parts;
    if (!rest.empty() && rest.front() == '\\') {
        parts.absolute = true;
        rest.remove_prefix(1);
    }
    std::size_t start = 0;
    while (true) {
        std::size_t sep = rest.find('\\', start);
        if (sep == std::string_view::npos) {
            parts.components.emplace_back(rest.substr(start));
            break;
        }
        parts.components.emplace_back(rest.substr(start, sep - start));
        start = sep + 1;
    }
    return parts;
}

std::vector<std::string> splitHostPath(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t sep = path.find('/', start);
        if (sep == std::string::npos) sep = path.size();
        if (sep > start) out.push_back(path.substr(start, sep - start));
        start = sep + 1;
    }
    return out;
}

std::string hostCwd() {
    std::vector<char> buf(PATH_MAX + 1);
    while (getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE) {
            if (errno == ENOENT) fail(ErrorKind::PathNotFound, kPlace);
            failIo(errno, kPlace);
        }
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

std::string joinHost(const std::vector<std::string>& comps) {
    if (comps.empty()) return "/";
    std::string path;
    for (const auto& c : comps) path += "/" + c;
    return path;
}

struct Match {
    std::string name;
    bool found = false;
    bool directory = false;
};

// The host entry that a typed (upper-case) component names: the exact
// spelling first, then the first entry in name order equal ignoring case.
Match matchComponent(const std::string& hostDir, const std::string& typed) {
    std::string exact = joinHostPath(hostDir, typed);
    struct stat st {};
    if (lstat(exact.c_str(), &st) == 0) {
        bool dir = S_ISDIR(st.st_mode) || (stat(exact.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
        return {typed, true, dir};
    }
    if (errno == ENOTDIR) fail(ErrorKind::PathNotFound, kPlace);
    for (auto& entry : readHostDirectory(hostDir, kPlace)) {
        if (isDotComponent(entry.name)) continue;
        if (upperAscii(entry.name) == typed) return {entry.name, true, entry.directory};
    }
    return {};
}

// The host components of the directory named by the parts' leading
// components (all but the last); each must exist.
std::vector<std::string> resolveDirectories(const DosParts& parts, std::size_t count) {
    std::vector<std::string> host =
        parts.absolute ? std::vector<std::string>{} : splitHostPath(hostCwd());
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& c = parts.components[i];
        if (c == ".") continue;
        if (c == "..") {
            if (!host.empty()) host.pop_back();
            continue;
        }
        Match m = matchComponent(joinHost(host), c);
        if (!m.found || !m.directory) fail(ErrorKind::PathNotFound, kPlace);
        host.push_back(m.name);
    }
    return host;
}

void checkLeading(const DosParts& parts) {
    for (std::size_t i = 0; i + 1 < parts.components.size(); ++i) {
        checkComponent(parts.components[i], false, false);
    }
}

}  // namespace

HostName resolveDosName(std::string_view name) {
    // A host path, taken as it is: a bank named on the command line. No
    // name typed on a screen begins with "/", which DOS does not allow.
    if (!name.empty() && name.front() == '/') {
        std::string path(name);
        struct stat st {};
        return {path, lstat(path.c_str(), &st) == 0};
    }
    DosParts parts = splitDosName(name);
    std::string last = parts.components.back();
    checkLeading(parts);
    checkComponent(last, true, false);
    // "QUIZ." is the name QUIZ with an empty extension.
    if (!isDotComponent(last) && last.back() == '.') last.pop_back();
    if (last.empty()) fail(ErrorKind::BadFileName, kPlace);

    std::vector<std::string> host = resolveDirectories(parts, parts.components.size() - 1);
    if (last == ".") return {joinHost(host), true};
    if (last == "..") {
        if (!host.empty()) host.pop_back();
        return {joinHost(host), true};
    }
    Match m = matchComponent(joinHost(host), last);
    host.push_back(m.found ? m.name : last);
    return {joinHost(host), m.found};
}

HostPattern resolveDosPattern(std::string_view spec) {
    DosParts parts = splitDosName(spec);
    std::string last = parts.components.back();
    checkLeading(parts);
    std::size_t directories = parts.components.size() - 1;
    if (last.empty() || isDotComponent(last)) {
        // Ends in a drive or "\", or names a directory: all of it.
        if (!last.empty()) ++directories;
        last = "*.*";
    } else {
        checkComponent(last, true, true);
    }
    std::vector<std::string> host = resolveDirectories(parts, directories);
    return {joinHost(host), last};
}

std::string currentDosDirectory() {
    std::string dos = "C:";
    std::vector<std::string> comps = splitHostPath(hostCwd());
    if (comps.empty()) return dos + "\\";
    for (const auto& c : comps) dos += "\\" + upperAscii(c);
    return dos;
}

namespace {

char upperChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// One part (name or extension): "*" matches the rest, "?" one character or
// nothing at the end of the part.
bool matchPart(std::string_view pattern, std::string_view part) {
    std::size_t i = 0;
    for (; i < pattern.size(); ++i) {
        char p = pattern[i];
        if (p == '*') return true;
        if (i >= part.size()) {
            if (p != '?') return false;
            continue;
        }
        if (p != '?' && upperChar(p) != upperChar(part[i])) return false;
    }
    return i >= part.size();
}

std::pair<std::string_view, std::string_view> splitAtPoint(std::string_view name, bool lastPoint) {
    if (isDotComponent(name)) return {name, {}};
    std::size_t dot = lastPoint ? name.rfind('.') : name.find('.');
    if (dot == std::string_view::npos) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

bool wildcardMatch(std::string_view pattern, std::string_view name) {
    auto [patternName, patternExt] = splitAtPoint(pattern, false);
    auto [nameName, nameExt] = splitAtPoint(name, true);
    return matchPart(patternName, nameName) && matchPart(patternExt, nameExt);
}

}  // namespace questioneer
