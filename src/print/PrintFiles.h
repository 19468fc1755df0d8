#pragma once

#include "shell/FileNumbers.h"

namespace questioneer {

// The numbers (kPrinterNumber and kKeyFileNumber too, in the one table of
// file numbers) and names of the files of a printing run.
inline constexpr int kBankNumber = kPrintBankNumber;
inline constexpr const char* kPrinterName = "LPT1:";
inline constexpr const char* kKeyFileName = "ASDFJKLH.QWE";

}  // namespace questioneer
