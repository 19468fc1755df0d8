/*
 * Turns requested cells into terminal bytes, held back by a model of what the terminal already
 * shows. A put of a changed cell goes through moveTo, then setLook, then the glyph; each step
 * appends to the one pending buffer and updates the model in the same order, so model and bytes
 * must not drift apart. Whatever is unknown (glyph 0, row -1, look not known) makes the next step
 * fall back on something absolute: a cell written anew, a full cursor address or an attribute
 * reset. After the cells, placeCursor settles the cursor and take hands over the bytes.
 */
#include "platform/TerminalRenderer.h"

#include <string_view>
#include <utility>

namespace questioneer {

namespace {

// Beyond this many cells a repeated one-cell move or an overwrite is never
// the cheapest, so it is not tried.
constexpr int kShortMove = 4;

// Marks a run of cells that cannot be written again. As the largest size it can never be the
// cheaper cost either.
constexpr std::size_t kImpossible = static_cast<std::size_t>(-1);

// Must agree with appendUtf8: horizontal compares costs with this count, and write then emits the
// real bytes.
std::size_t utf8Length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

}  // namespace

// Lead byte first, then six bits per following byte; the shift binds tighter than the or. U+00E9
// gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Starts with everything unknown, so the first cells are written in full. The fixed strings are
// copied here, but info_ stays a reference that later expansions read, so the entry must outlive
// the renderer.
TerminalRenderer::TerminalRenderer(const Terminfo& info, int rows, int columns)
    : info_(info),
      rows_(rows),
      columns_(columns),
      cells_(static_cast<std::size_t>(rows * columns)),
      autoMargins_(info.flag("am")),
      lateWrap_(info.flag("xenl")),
      colourErase_(info.flag("bce")),
      moveInAttributes_(info.flag("msgr")),
      sgr0_(info.text("sgr0")),
      bold_(info.text("bold")),
      blink_(info.text("blink")),
      reverse_(info.text("rev")),
      cr_(info.text("cr")),
      cuf1_(info.text("cuf1")),
      cub1_(info.text("cub1")),
      cud1_(info.text("cud1")),
      cuu1_(info.text("cuu1")),
      insertOne_(info.text("ich1").empty() ? info.expand("ich", 1) : info.text("ich1")) {}

void TerminalRenderer::resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    cells_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), Cell{});
    // The cached addresses are keyed by row * columns + column, so a new width would make old keys
    // name other places.
    cup_.clear();
    forget();
}

// Clears only the model: bytes not yet taken and the cached expansions stay valid, as they do not
// depend on what the terminal shows.
void TerminalRenderer::forget() {
    for (Cell& cell : cells_) cell = Cell{};
    row_ = column_ = -1;
    lookKnown_ = false;
    cursorShown_ = -1;
}

// An empty expansion is cached too, so a capability the entry lacks is looked up once per value.
// The reference points into the cache: a later call for the same capability may grow the vector
// and move its strings, so use it before then.
const std::string& TerminalRenderer::expanded(Expansions& cap, int value) {
    if (value >= 0 && value < Expansions::kSmall) {
        const auto at = static_cast<std::size_t>(value);
        if (at >= cap.small.size()) cap.small.resize(at + 1);
        if (!cap.small[at]) cap.small[at] = info_.expand(cap.name, value);
        return *cap.small[at];
    }
    auto found = cap.large.find(value);
    if (found != cap.large.end()) return found->second;
    return cap.large.emplace(value, info_.expand(cap.name, value)).first->second;
}

void TerminalRenderer::resetAttributes() {
    out_ += sgr0_;
    look_ = Look{};
    lookKnown_ = true;
}

void TerminalRenderer::setLook(const Look& look) {
    if (lookKnown_ && look == look_) return;
    // Turning an attribute off, or going back to a default colour, is done by sgr0, which drops
    // everything at once. From bold on colour 1 to plain on colour 1, the reset leaves look_ at
    // its defaults, so the colour below differs again and is sent once more.
    const bool off = !lookKnown_ || (look_.bold && !look.bold) || (look_.blink && !look.blink) ||
                     (look_.reverse && !look.reverse) || (look.fg < 0 && look_.fg >= 0) ||
                     (look.bg < 0 && look_.bg >= 0);
    if (off) resetAttributes();
    if (look.bold && !look_.bold) out_ += bold_;
    if (look.blink && !look_.blink) out_ += blink_;
    if (look.reverse && !look_.reverse) out_ += reverse_;
    if (look.fg >= 0 && look.fg != look_.fg) out_ += expanded(setaf_, look.fg);
    if (look.bg >= 0 && look.bg != look_.bg) out_ += expanded(setab_, look.bg);
    look_ = look;
}

// The cheapest way along the row from column `from` to `to`.
TerminalRenderer::Way TerminalRenderer::horizontal(int row, int from, int to) {
    Way best;
    if (from == to) return {Way::kStay, 0, 0};
    const bool right = to > from;
    const int n = right ? to - from : from - to;
    auto consider = [&](Way::Kind kind, std::size_t cost, int count) {
        // A missing capability has an empty string and so cost 0: it is passed over, not taken as
        // free. On a tie the way considered first stays.
        if (cost > 0 && cost < best.cost) best = {kind, cost, count};
    };
    const std::string& one = right ? cuf1_ : cub1_;
    if (n <= kShortMove) consider(right ? Way::kRight : Way::kLeft, one.size() * n, n);
    consider(right ? Way::kRightBy : Way::kLeftBy, expanded(right ? cuf_ : cub_, n).size(), n);
    consider(Way::kColumn, expanded(hpa_, to).size(), to);
    // Writing again what the cells between already show, in the look they
    // have, moves the cursor too.
    if (right && n <= kShortMove && lookKnown_) {
        std::size_t cost = 0;
        for (int c = from; c < to && cost != kImpossible; ++c) {
            const Cell& cell = cellAt(row, c);
            // Both glyph and look must match what would be written, or the move would change cells
            // on its path.
            cost =
                cell.glyph != 0 && cell.look == look_ ? cost + utf8Length(cell.glyph) : kImpossible;
        }
        if (cost != kImpossible) consider(Way::kWriteAgain, cost, n);
    }
    // Going back to column 0 first can beat a long move left: with a one-byte cr and a three-byte
    // cuf1, column 2 costs 1 + 3 * 2 = 7 bytes from wherever the cursor is.
    if (!cr_.empty() && from != 0) {
        if (to == 0) consider(Way::kReturn, cr_.size(), 0);
        if (to > 0 && to <= kShortMove && !cuf1_.empty()) {
            consider(Way::kReturnRight, cr_.size() + cuf1_.size() * to, to);
        }
        if (const std::string& by = expanded(cuf_, to); to > 0 && !by.empty()) {
            consider(Way::kReturnRightBy, cr_.size() + by.size(), to);
        }
    }
    return best;
}

// Counts on these moves keeping the column, since moveTo plans the horizontal part from the old
// one.
TerminalRenderer::Way TerminalRenderer::vertical(int from, int to) {
    Way best;
    if (from == to) return {Way::kStay, 0, 0};
    const bool down = to > from;
    const int n = down ? to - from : from - to;
    auto consider = [&](Way::Kind kind, std::size_t cost, int count) {
        if (cost > 0 && cost < best.cost) best = {kind, cost, count};
    };
    if (n <= kShortMove)
        consider(down ? Way::kDown : Way::kUp, (down ? cud1_ : cuu1_).size() * n, n);
    consider(down ? Way::kDownBy : Way::kUpBy, expanded(down ? cud_ : cuu_, n).size(), n);
    consider(Way::kRow, expanded(vpa_, to).size(), to);
    return best;
}

// Emits only; moveTo records the new position.
void TerminalRenderer::write(const Way& way, int row, int from) {
    auto times = [&](const std::string& text, int count) {
        for (int i = 0; i < count; ++i) out_ += text;
    };
    switch (way.kind) {
        case Way::kStay:
            break;
        case Way::kRight:
            times(cuf1_, way.count);
            break;
        case Way::kLeft:
            times(cub1_, way.count);
            break;
        case Way::kDown:
            times(cud1_, way.count);
            break;
        case Way::kUp:
            times(cuu1_, way.count);
            break;
        case Way::kRightBy:
            out_ += expanded(cuf_, way.count);
            break;
        case Way::kLeftBy:
            out_ += expanded(cub_, way.count);
            break;
        case Way::kDownBy:
            out_ += expanded(cud_, way.count);
            break;
        case Way::kUpBy:
            out_ += expanded(cuu_, way.count);
            break;
        // Here and for kRow the count is the target place, not a distance.
        case Way::kColumn:
            out_ += expanded(hpa_, way.count);
            break;
        case Way::kRow:
            out_ += expanded(vpa_, way.count);
            break;
        case Way::kWriteAgain:
            for (int c = from; c < from + way.count; ++c) {
                appendUtf8(out_, cellAt(row, c).glyph);
            }
            break;
        case Way::kReturn:
            out_ += cr_;
            break;
        case Way::kReturnRight:
            out_ += cr_;
            times(cuf1_, way.count);
            break;
        case Way::kReturnRightBy:
            out_ += cr_;
            out_ += expanded(cuf_, way.count);
            break;
        case Way::kNone:
            break;
    }
}

void TerminalRenderer::moveTo(int row, int column) {
    if (row == row_ && column == column_) return;
    // Some terminals draw a move in the current attributes (no msgr).
    if (!moveInAttributes_ && lookKnown_ && !(look_ == Look{})) resetAttributes();
    // Planned after the reset above, because writing cells again is judged by the look that is
    // current now. The horizontal part is planned on the target row, so the vertical part has to
    // be written first.
    Way down, across;
    if (row_ >= 0) {
        down = vertical(row_, row);
        across = horizontal(row, column_, column);
    }
    // Must be tested before the costs are added: the cost of kNone is the largest size, and a sum
    // with it would wrap round to a small one.
    const bool relative = down.kind != Way::kNone && across.kind != Way::kNone;
    // No address is shorter than this: it need not be looked up.
    constexpr std::size_t kShortestAddress = 4;
    const std::string* address = nullptr;
    if (!relative || down.cost + across.cost > kShortestAddress) {
        // Unique per cell at this width: with 80 columns, row 2, column 5 is 165.
        const int key = row * columns_ + column;
        auto found = cup_.find(key);
        if (found == cup_.end()) found = cup_.emplace(key, info_.expand("cup", row, column)).first;
        address = &found->second;
    }
    // On equal length the absolute address wins, as it does not depend on the model's cursor
    // position.
    if (relative && (address == nullptr || down.cost + across.cost < address->size())) {
        write(down, row_, column_);
        write(across, row, column_);
        row_ = row;
        column_ = column;
        return;
    }
    out_ += *address;
    row_ = row;
    column_ = column;
}

// Without background colour erase, the blanks come out in the default look, and the model says so;
// later puts of blanks in another look then differ and are written.
void TerminalRenderer::erase(const Look& blank) {
    const bool inLook = colourErase_ || blank == Look{};
    if (inLook) {
        setLook(blank);
    } else {
        resetAttributes();
    }
    const std::string& clear = info_.text("clear");
    const Cell erased{U' ', inLook ? blank : Look{}};
    // Without a clear string nothing is erased, so every cell becomes unknown and each later put
    // writes its cell.
    for (Cell& cell : cells_) cell = clear.empty() ? Cell{} : erased;
    if (clear.empty()) return;
    out_ += clear;
    row_ = column_ = 0;
}

void TerminalRenderer::put(int row, int column, char32_t glyph, const Look& look) {
    // Places off the screen are ignored, which also keeps cellAt within its vector.
    if (row < 0 || column < 0 || row >= rows_ || column >= columns_) return;
    Cell& cell = cellAt(row, column);
    if (cell.glyph == glyph && cell.look == look) return;
    // Without the late wrap, writing the last cell would scroll the terminal.
    if (autoMargins_ && !lateWrap_ && row == rows_ - 1 && column == columns_ - 1) {
        putCorner(glyph, look);
        return;
    }
    moveTo(row, column);
    setLook(look);
    appendUtf8(out_, glyph);
    cell = Cell{glyph, look};
    if (++column_ < columns_) return;
    // At the margin the cursor waits to wrap, or has wrapped: only an
    // absolute move is sure of where it goes from there.
    if (autoMargins_) {
        // With 80 columns, writing column 79 brings column_ to 80, which is no place on the
        // screen; row -1 makes the next moveTo send a full address.
        row_ = column_ = -1;
    } else {
        column_ = columns_ - 1;
    }
}

// With 80 columns the glyph is written at column 78, the cursor goes back there, the inserted
// blank pushes the glyph to 79, and the neighbour is written over the blank. The cursor never
// writes in the last column.
void TerminalRenderer::putCorner(char32_t glyph, const Look& look) {
    const int row = rows_ - 1;
    // Negative on a one-column terminal, where there is no neighbour to insert. Returning early
    // leaves the model's corner cell as it was, so a later put tries again.
    const int left = columns_ - 2;
    // What the cell to its left shows must be known, to be written again.
    if (insertOne_.empty() || left < 0 || cellAt(row, left).glyph == 0) return;
    const Cell neighbour = cellAt(row, left);
    moveTo(row, left);
    setLook(look);
    appendUtf8(out_, glyph);
    column_ = left + 1;
    moveTo(row, left);
    setLook(neighbour.look);
    out_ += insertOne_;
    appendUtf8(out_, neighbour.glyph);
    column_ = left + 1;
    cellAt(row, left + 1) = Cell{glyph, look};
}

// A hidden cursor is left where it is, which saves a move; the model still knows its place.
void TerminalRenderer::placeCursor(bool visible, int row, int column) {
    if (visible) moveTo(row, column);
    const int state = visible ? 1 : 0;
    if (state == cursorShown_) return;
    out_ += info_.text(visible ? "cnorm" : "civis");
    cursorShown_ = state;
}

void TerminalRenderer::bell() {
    const std::string& bel = info_.text("bel");
    out_ += bel.empty() ? std::string("\a") : bel;
}

// The view looks into taken_, which the next call swaps and clears.
std::string_view TerminalRenderer::take() {
    // Two buffers that keep their room: a frame allocates nothing.
    taken_.swap(out_);
    out_.clear();
    return taken_;
}

}  // namespace questioneer
