#pragma once

namespace questioneer {

// Every file number the program opens a file under, each for one file and
// one use, so that no two screens pick the same number: a file one screen
// leaves open (the game's bank, printing's files) never stands in the way
// of another. The colour file's 1 and 11 and the probe's 10 are the
// program's from the start.
inline constexpr int kColorFileNumber = 1;          // COLOR.DAT, read at start-up
inline constexpr int kBankAppendNumber = 2;         // the bank, appended to by a save
inline constexpr int kGameBankFile = 3;             // the bank, read by the game
inline constexpr int kPrintBankNumber = 4;          // the bank, read by printing
inline constexpr int kPrinterNumber = 5;            // the printer "LPT1:"
inline constexpr int kKeyFileNumber = 6;            // ASDFJKLH.QWE, printing's answer key
inline constexpr int kColorSaveNumber = 7;          // COLOR.DAT, written by the colour save
inline constexpr int kProbeNumber = 10;             // the bank, probed on data file entry
inline constexpr int kRestartColorFileNumber = 11;  // COLOR.DAT, read by a restart

}  // namespace questioneer
