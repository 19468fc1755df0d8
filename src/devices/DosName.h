#pragma once

#include <string>
#include <string_view>

namespace questioneer {

// File names as the user types them ("A:\QUIZ\HISTORY.DAT") mapped onto the
// host: drive C: is the host root "/", the current drive is C: and the
// current directory is the process's working directory. Each existing
// component is matched case-insensitively (exact match first, then the first
// match in name order); a missing last component is named in capitals.
// Failures are thrown as DeviceError: another drive -> DeviceUnavailable,
// malformed -> BadFileName, a missing directory -> PathNotFound.

struct HostName {
    std::string path;     // absolute host path
    bool exists = false;  // the last component exists on the host
};

// A name to be opened, created or deleted (no wildcards allowed). A name
// that begins with "/" is a host path already and is taken as it is.
HostName resolveDosName(std::string_view name);

// A file spec for a listing or a deletion: the host directory and the
// pattern of its last part ("*.*" when the file spec ends in a drive or
// "\" or is empty).
struct HostPattern {
    std::string directory;  // absolute host path of the directory
    std::string pattern;    // last part, upper case, may hold "*" and "?"
};
HostPattern resolveDosPattern(std::string_view spec);

// The current directory in DOS form, e.g. "C:\HOME\ANN" ("C:\" for the root).
std::string currentDosDirectory();

// "*" and "?" matched against the name and the extension apart, ignoring case.
bool wildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace questioneer
