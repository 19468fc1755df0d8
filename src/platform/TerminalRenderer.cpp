#include "platform/TerminalRenderer.h"

#include <optional>
#include <utility>

namespace questioneer {

namespace {

// Beyond this many cells a repeated one-cell move or an overwrite is never
// the cheapest, so it is not tried.
constexpr int kShortMove = 4;

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

void keepShorter(std::optional<std::string>& best, std::string candidate) {
    if (!best || candidate.size() < best->size()) best = std::move(candidate);
}

}  // namespace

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

TerminalRenderer::TerminalRenderer(const Terminfo& info, int rows, int columns)
    : info_(info),
      rows_(rows),
      columns_(columns),
      cells_(static_cast<std::size_t>(rows * columns)),
      autoMargins_(info.flag("am")),
      lateWrap_(info.flag("xenl")),
      colourErase_(info.flag("bce")),
      moveInAttributes_(info.flag("msgr")) {}

void TerminalRenderer::resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    cells_.assign(static_cast<std::size_t>(rows * columns), Cell{});
    cup_.clear();
    forget();
}

void TerminalRenderer::forget() {
    for (Cell& cell : cells_) cell = Cell{};
    row_ = column_ = -1;
    lookKnown_ = false;
    cursorShown_ = -1;
}

const std::string& TerminalRenderer::expanded(Expansions& cap, int value) {
    auto found = cap.cache.find(value);
    if (found != cap.cache.end()) return found->second;
    return cap.cache.emplace(value, info_.expand(cap.name, value)).first->second;
}

void TerminalRenderer::resetAttributes() {
    out_ += info_.text("sgr0");
    look_ = Look{};
    lookKnown_ = true;
}

void TerminalRenderer::setLook(const Look& look) {
    if (lookKnown_ && look == look_) return;
    const bool off = !lookKnown_ || (look_.bold && !look.bold) || (look_.blink && !look.blink) ||
                     (look_.reverse && !look.reverse) || (look.fg < 0 && look_.fg >= 0) ||
                     (look.bg < 0 && look_.bg >= 0);
    if (off) resetAttributes();
    if (look.bold && !look_.bold) out_ += info_.text("bold");
    if (look.blink && !look_.blink) out_ += info_.text("blink");
    if (look.reverse && !look_.reverse) out_ += info_.text("rev");
    if (look.fg >= 0 && look.fg != look_.fg) out_ += expanded(setaf_, look.fg);
    if (look.bg >= 0 && look.bg != look_.bg) out_ += expanded(setab_, look.bg);
    look_ = look;
}

// The cheapest way along the row from column `from` to `to`, or nothing
// when the entry has no way ("" when there is nothing to do).
std::string TerminalRenderer::horizontal(int row, int from, int to) {
    if (from == to) return {};
    std::optional<std::string> best;
    const int n = to > from ? to - from : from - to;
    const std::string& one = info_.text(to > from ? "cuf1" : "cub1");
    if (!one.empty() && n <= kShortMove) keepShorter(best, repeated(one, n));
    if (std::string many = expanded(to > from ? cuf_ : cub_, n); !many.empty()) {
        keepShorter(best, std::move(many));
    }
    if (std::string absolute = expanded(hpa_, to); !absolute.empty()) {
        keepShorter(best, std::move(absolute));
    }
    // Writing again what the cells between already show, in the look they
    // have, moves the cursor too.
    if (to > from && n <= kShortMove && lookKnown_) {
        std::string again;
        bool same = true;
        for (int c = from; c < to && same; ++c) {
            const Cell& cell = cells_[static_cast<std::size_t>(row * columns_ + c)];
            same = cell.glyph != 0 && cell.look == look_;
            appendUtf8(again, cell.glyph);
        }
        if (same) keepShorter(best, std::move(again));
    }
    if (const std::string& cr = info_.text("cr"); !cr.empty() && from != 0) {
        if (to == 0) {
            keepShorter(best, cr);
        } else if (const std::string& right = info_.text("cuf1");
                   !right.empty() && to <= kShortMove) {
            keepShorter(best, cr + repeated(right, to));
        } else if (std::string many = expanded(cuf_, to); !many.empty()) {
            keepShorter(best, cr + many);
        }
    }
    return best.value_or(std::string(1, '\0'));
}

std::string TerminalRenderer::vertical(int from, int to) {
    if (from == to) return {};
    std::optional<std::string> best;
    const int n = to > from ? to - from : from - to;
    const std::string& one = info_.text(to > from ? "cud1" : "cuu1");
    if (!one.empty() && n <= kShortMove) keepShorter(best, repeated(one, n));
    if (std::string many = expanded(to > from ? cud_ : cuu_, n); !many.empty()) {
        keepShorter(best, std::move(many));
    }
    if (std::string absolute = expanded(vpa_, to); !absolute.empty()) {
        keepShorter(best, std::move(absolute));
    }
    return best.value_or(std::string(1, '\0'));
}

void TerminalRenderer::moveTo(int row, int column) {
    if (row == row_ && column == column_) return;
    // Some terminals draw a move in the current attributes (no msgr).
    if (!moveInAttributes_ && lookKnown_ && !(look_ == Look{})) resetAttributes();
    const int key = row * columns_ + column;
    auto found = cup_.find(key);
    if (found == cup_.end()) {
        found = cup_.emplace(key, info_.expand("cup", row, column)).first;
    }
    std::string best = found->second;
    if (row_ >= 0) {
        // A '\0' marks a way the entry does not offer.
        const std::string across = horizontal(row, column_, column);
        const std::string down = row == row_ ? std::string() : vertical(row_, row);
        if (across.find('\0') == std::string::npos && down.find('\0') == std::string::npos &&
            down.size() + across.size() < best.size()) {
            best = down + across;
        }
    }
    out_ += best;
    row_ = row;
    column_ = column;
}

void TerminalRenderer::erase(const Look& blank) {
    const bool inLook = colourErase_ || blank == Look{};
    if (inLook) {
        setLook(blank);
    } else {
        resetAttributes();
    }
    const std::string& clear = info_.text("clear");
    const Cell erased{U' ', inLook ? blank : Look{}};
    for (Cell& cell : cells_) cell = clear.empty() ? Cell{} : erased;
    if (clear.empty()) return;
    out_ += clear;
    row_ = column_ = 0;
}

void TerminalRenderer::put(int row, int column, char32_t glyph, const Look& look) {
    if (row < 0 || column < 0 || row >= rows_ || column >= columns_) return;
    Cell& cell = cells_[static_cast<std::size_t>(row * columns_ + column)];
    if (cell.glyph == glyph && cell.look == look) return;
    // Without the late wrap, writing the last cell would scroll the terminal.
    if (autoMargins_ && !lateWrap_ && row == rows_ - 1 && column == columns_ - 1) return;
    moveTo(row, column);
    setLook(look);
    appendUtf8(out_, glyph);
    cell = Cell{glyph, look};
    if (++column_ < columns_) return;
    // At the margin the cursor waits to wrap, or has wrapped: only an
    // absolute move is sure of where it goes from there.
    if (autoMargins_) {
        row_ = column_ = -1;
    } else {
        column_ = columns_ - 1;
    }
}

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

std::string TerminalRenderer::take() {
    return std::exchange(out_, {});
}

}  // namespace questioneer
