#pragma once

#include <string>
#include <string_view>

namespace questioneer {

// The printout of a printing run, written to a file in the current directory
// as it is printed, so that no byte of it is lost when it cannot be handed to
// the print server: not when the server is down at the end of the run, nor
// when a signal ends the program in the middle of a step. The file is
// created with the first byte, under the first free name of PRINT001.TXT to
// PRINT999.TXT, exclusively and never through a link, so it never replaces
// or writes through a file, and readable by the user alone (0600). A printout that
// was handed over is removed; one that was not stays, to be printed later
// with `lp PRINT001.TXT`.
//
// The disk is a safeguard here, never a reason for a printing run to fail:
// a file that cannot be written (a read-only directory, a full disk) is only
// remembered, and said when the printout has to be kept.
class KeptPrintout {
public:
    KeptPrintout() = default;
    ~KeptPrintout();
    KeptPrintout(const KeptPrintout&) = delete;
    KeptPrintout& operator=(const KeptPrintout&) = delete;

    // Adds bytes of the printout (the file is made with the first ones).
    void append(std::string_view bytes);
    // Makes sure the file holds `printout`, all of it (everything appended),
    // and is on the disk, directory entry included; made afresh when
    // appending failed. Done before a hand-over, so that whatever cuts the
    // hand-over short, the file is there. False, with why(), when it cannot
    // be.
    bool secure(std::string_view printout);
    // The printout was handed over: the file goes.
    void discard();
    // The printout stays in the file, which is closed; the next append
    // starts another. Returns the file's name.
    std::string keep();

    const std::string& name() const { return name_; }
    // Why the file could not be written, after secure() failed.
    const std::string& why() const { return why_; }

private:
    bool create();
    void close();
    // False, with why(), when not all of `bytes` reached the file.
    bool writeOut(std::string_view bytes);

    int fd_ = -1;
    std::string name_;
    std::string why_;
    bool broken_ = false;  // a write failed: the file may lack bytes
};

}  // namespace questioneer
