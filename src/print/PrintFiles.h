#pragma once

namespace questioneer {

// The numbers and names of the files of a printing run.
inline constexpr int kBankNumber = 1;
inline constexpr int kPrinterNumber = 2;
inline constexpr int kKeyFileNumber = 3;
inline constexpr const char* kPrinterName = "LPT1:";
inline constexpr const char* kKeyFileName = "ASDFJKLH.QWE";

}  // namespace questioneer
