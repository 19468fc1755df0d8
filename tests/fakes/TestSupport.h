#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "base/DeviceError.h"
#include "console/Console.h"
#include "fakes/FakeDisplay.h"
#include "fakes/FakeKeyboard.h"
#include "fakes/FakeSpeaker.h"
#include "fakes/TempDir.h"

namespace questioneer::support {

// A fresh temporary directory that is the working directory during a test;
// the former working directory comes back afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override { cwd_.emplace(dir_.path()); }
    void TearDown() override { cwd_.reset(); }

    const std::filesystem::path& dir() const { return dir_.path(); }

    static void writeFile(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static std::string readFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    fakes::TempDir dir_;
    std::optional<fakes::WorkingDirectory> cwd_;
};

// The kind of the DeviceError that `action` throws; the test fails if it throws none.
inline ErrorKind failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const DeviceError& e) {
        return e.kind;
    }
    ADD_FAILURE() << "no DeviceError was thrown";
    return ErrorKind::IllegalFunctionCall;
}

inline std::string kindName(ErrorKind kind) {
    return std::string(errorMessage(kind));
}

#define EXPECT_FAILS_WITH(kind, statement)                                                       \
    EXPECT_EQ(                                                                                   \
        ::questioneer::support::kindName(::questioneer::support::failureOf([&] { statement; })), \
        ::questioneer::support::kindName(kind))

// A console with nothing behind it: the screen model is read directly.
struct TestConsole {
    fakes::FakeDisplay display;
    fakes::FakeKeyboard keyboard;
    fakes::FakeSpeaker speaker;
    Console console{display, keyboard, speaker};
    // Row r (1-based) as text, trailing blanks removed.
    std::string row(int r) const {
        std::string text = console.screen().rowBytes(r);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
};

}  // namespace questioneer::support
