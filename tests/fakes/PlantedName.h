#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "fakes/TempDir.h"

namespace questioneer::fakes {

// What a hostile neighbour leaves under a name the program is about to use,
// in a world-writable sticky directory as /tmp is.
enum class Plant { LinkToVictim, DanglingLink, OthersFile, Fifo };

inline const char* plantName(Plant plant) {
    switch (plant) {
        case Plant::LinkToVictim:
            return "a symbolic link to a victim file";
        case Plant::DanglingLink:
            return "a dangling symbolic link";
        case Plant::OthersFile:
            return "another user's file";
        case Plant::Fifo:
            return "a FIFO";
    }
    return "?";
}

// A name planted as another user's takes root (lchown); an ordinary user
// running the tests skips what needs one.
inline bool canPlantAsAnotherUser() {
    return geteuid() == 0;
}
inline constexpr const char* kPlantingNeedsRoot =
    "planting a name as another user's (lchown) needs root";

inline constexpr Plant kPlants[] = {Plant::LinkToVictim, Plant::DanglingLink, Plant::OthersFile,
                                    Plant::Fifo};

// A sticky world-writable directory `shared` and, apart from it, a private
// directory with the victim's secret and a place a dangling link points to.
// `intact()` says whether nothing reached the victim's side.
class PlantedNeighbour {
public:
    static constexpr uid_t kOtherUser = 65534;
    static constexpr const char* kSecret = "THE VICTIM'S SECRET\r\n";

    PlantedNeighbour() : PlantedNeighbour(std::filesystem::path{}) {}
    // With `shared` (made sticky and world-writable) as the shared directory.
    explicit PlantedNeighbour(std::filesystem::path shared) : shared_(std::move(shared)) {
        if (shared_.empty()) {
            shared_ = dir_.path() / "shared";
            std::filesystem::create_directory(shared_);
        }
        std::filesystem::create_directory(victimDir());
        chmod(shared_.c_str(), 01777);
        chmod(victimDir().c_str(), 0700);
        std::ofstream(victim(), std::ios::binary) << kSecret;
        chmod(victim().c_str(), 0600);
    }
    const std::filesystem::path& shared() const { return shared_; }
    std::filesystem::path victimDir() const { return dir_.path() / "victim"; }
    std::filesystem::path victim() const { return victimDir() / "secret.txt"; }
    std::filesystem::path danglingTarget() const { return victimDir() / "new"; }

    // Plants `plant` under `name` in the shared directory; the other user's
    // file holds `othersBytes`.
    void plant(Plant plant, const std::string& name,
               const std::string& othersBytes = "ANOTHER USER'S BYTES\r\n") const {
        const std::filesystem::path at = shared() / name;
        std::filesystem::remove(at);
        switch (plant) {
            case Plant::LinkToVictim:
                std::filesystem::create_symlink(victim(), at);
                break;
            case Plant::DanglingLink:
                std::filesystem::create_symlink(danglingTarget(), at);
                break;
            case Plant::OthersFile:
                std::ofstream(at, std::ios::binary) << othersBytes;
                break;
            case Plant::Fifo:
                mkfifo(at.c_str(), 0666);
                break;
        }
        // Every planted name is the other user's, as in a shared directory.
        lchown(at.c_str(), kOtherUser, kOtherUser);
    }

    // The victim's file holds its secret alone, the dangling link's target
    // was not made, and a planted file of the other user still holds its bytes.
    bool intact() const {
        std::ifstream in(victim(), std::ios::binary);
        const std::string secret{std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>()};
        return secret == kSecret && !std::filesystem::exists(danglingTarget());
    }

private:
    TempDir dir_;
    std::filesystem::path shared_;
};

}  // namespace questioneer::fakes
