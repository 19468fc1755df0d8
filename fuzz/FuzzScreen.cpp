// The writing rules under any sequence of writes, glyph writes, line ends,
// print zones, cursor moves, colours and widths: the cursor stays on the
// screen (or at the pending-wrap column), and a glyph write never rings.
#include "Check.h"
#include "FuzzInput.h"
#include "console/Screen.h"

using namespace questioneer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    Screen screen(input.byte() % 2 == 0 ? 40 : 80);
    int bells = 0;
    auto bell = [&bells] { ++bells; };
    for (int op = 0; op < 64 && !input.empty(); ++op) {
        switch (input.byte() % 8) {
            case 0:
                screen.write(input.text(), bell);
                break;
            case 1: {
                const int before = bells;
                screen.writeGlyphs(input.text());
                FUZZ_CHECK(bells == before);
                break;
            }
            case 2:
                screen.lineEnd();
                break;
            case 3:
                screen.nextZone();
                break;
            case 4:
                screen.moveTo(1 + input.byte() % Screen::kRows, 1 + input.byte() % screen.width());
                break;
            case 5:
                screen.setColors(input.byte() % 32, input.byte() % 16, input.byte() % 16);
                break;
            case 6:
                screen.setWidth(input.byte() % 2 == 0 ? 40 : 80);
                break;
            default:
                screen.clear();
                break;
        }
        FUZZ_CHECK(screen.row() >= 1 && screen.row() <= Screen::kRows);
        FUZZ_CHECK(screen.column() >= 1 && screen.column() <= screen.width() + 1);
        for (int column = 1; column <= screen.width(); ++column) {
            const Cell& cell = screen.cell(screen.row(), column);
            FUZZ_CHECK(cell.fg < 32 && cell.bg < 16);
        }
    }
    (void)screen.dump();
    return 0;
}
