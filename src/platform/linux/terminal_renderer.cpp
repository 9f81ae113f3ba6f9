#include "platform/linux/terminal_renderer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/hot_path.h"
#include "platform/linux/cp437.h"

namespace platform::linux_os {
namespace {

constexpr std::string_view Csi = "\x1b[";

HOT_PATH void AppendNumber(std::string& out, int number) {
    char digits[12];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

HOT_PATH size_t Digits(int number) {
    size_t digits = 1;
    for (; number >= 10; number /= 10) ++digits;
    return digits;
}

// A control sequence with one numeric parameter, left out when it is the default 1.
size_t CsiWithSize(int parameter) { return Csi.size() + (parameter != 1 ? Digits(parameter) : 0) + 1; }

HOT_PATH void AppendCsiWith(std::string& out, int parameter, char final) {
    out += Csi;
    if (parameter != 1) AppendNumber(out, parameter);
    out += final;
}

// Cursor position (CUP) from 0-based row and column.
HOT_PATH size_t CursorPositionSize(int row, int col) {
    return Csi.size() + (row > 0 || col > 0 ? Digits(row + 1) : 0) + (col > 0 ? 1 + Digits(col + 1) : 0) + 1;
}

HOT_PATH void AppendCursorPosition(std::string& out, int row, int col) {
    out += Csi;
    if (row > 0 || col > 0) AppendNumber(out, row + 1);
    if (col > 0) {
        out += ';';
        AppendNumber(out, col + 1);
    }
    out += 'H';
}

// Rows up or down, keeping the column. Line feed and reverse index are one
// row without a parameter; they would scroll only past the screen's edge,
// which a move to a cell of the image never crosses. Of two sequences of
// one size the absolute one is taken.
HOT_PATH size_t VerticalMoveSize(int fromRow, int toRow) {
    if (toRow == fromRow) return 0;
    if (toRow == fromRow + 1) return 1;
    if (toRow == fromRow - 1) return 2;
    return std::min(CsiWithSize(toRow + 1), CsiWithSize(toRow > fromRow ? toRow - fromRow : fromRow - toRow));
}

HOT_PATH void AppendVerticalMove(std::string& out, int fromRow, int toRow) {
    if (toRow == fromRow) return;
    if (toRow == fromRow + 1) out += '\v';  // a line feed the tty never turns into CR LF
    else if (toRow == fromRow - 1) out += "\x1bM";
    else if (CsiWithSize(toRow + 1) <= VerticalMoveSize(fromRow, toRow)) AppendCsiWith(out, toRow + 1, 'd');
    else if (toRow > fromRow) AppendCsiWith(out, toRow - fromRow, 'B');
    else AppendCsiWith(out, fromRow - toRow, 'A');
}

// The attribute bits the terminal shows: foreground and background colours.
uint8_t Colour(CharInfo cell) { return static_cast<uint8_t>(cell.Attributes & 0xFF); }

HOT_PATH bool LooksSame(CharInfo a, CharInfo b) {
    return Colour(a) == Colour(b) && Cp437SameGlyph(a.Char) == Cp437SameGlyph(b.Char);
}

// ANSI colour index of a console colour nibble: console blue 1 and red 4
// swap places, green and intensity stay.
int AnsiIndex(int nibble) { return ((nibble & 4) >> 2) | (nibble & 2) | ((nibble & 1) << 2) | (nibble & 8); }

HOT_PATH int ForegroundCode(uint8_t colour) {
    int index = AnsiIndex(colour & 0xF);
    return index < 8 ? 30 + index : 90 + index - 8;
}

HOT_PATH int BackgroundCode(uint8_t colour) {
    int index = AnsiIndex(colour >> 4);
    return index < 8 ? 40 + index : 100 + index - 8;
}

// SGR from the terminal's pen to `to`; from an unknown pen it resets first.
HOT_PATH void AppendSgr(std::string& out, std::optional<uint8_t> from, uint8_t to) {
    const bool foreground = !from || (*from & 0x0F) != (to & 0x0F);
    const bool background = !from || (*from & 0xF0) != (to & 0xF0);
    if (!foreground && !background) return;
    out += Csi;
    if (!from) out += "0;";
    if (foreground) AppendNumber(out, ForegroundCode(to));
    if (foreground && background) out += ';';
    if (background) AppendNumber(out, BackgroundCode(to));
    out += 'm';
}

// Two neighbouring cells as one word, compared with their padding bytes
// masked off: a row is compared with the row it replaces a word at a time.
static_assert(sizeof(CharInfo) == 4 && offsetof(CharInfo, Char) == 0 && offsetof(CharInfo, Attributes) == 2);
static_assert(ScreenWidth % 2 == 0);
constexpr uint64_t CellPairMask =
    std::endian::native == std::endian::little ? 0xFFFF00FF'FFFF00FF : 0xFF00FFFF'FF00FFFF;

HOT_PATH uint64_t CellPair(const CharInfo* row, int pair) {
    uint64_t word;
    std::memcpy(&word, row + 2 * pair, sizeof word);
    return word;
}

// Whether the pairs [pair, pair + count) of two rows are equal: the words'
// differences gathered and masked once.
HOT_PATH bool PairsEqual(const CharInfo* was, const CharInfo* now, int pair, int count) {
    uint64_t difference = 0;
    for (int i = pair; i < pair + count; ++i) difference |= CellPair(was, i) ^ CellPair(now, i);
    return (difference & CellPairMask) == 0;
}

// The columns within [first, end) of two rows outside which they are equal,
// cell for cell; empty when they are equal there. The span is widened to
// whole pairs: cells outside it are equal in any case. The equal ends are
// skipped four pairs at a time, then pair by pair.
struct Span {
    int first = 0, last = 0;
};

HOT_PATH Span DifferingSpan(const CharInfo* was, const CharInfo* now, int first, int end) {
    constexpr int Block = 4;
    int firstPair = first / 2, endPair = (end + 1) / 2;
    while (endPair - firstPair >= Block && PairsEqual(was, now, firstPair, Block)) firstPair += Block;
    while (firstPair < endPair && PairsEqual(was, now, firstPair, 1)) ++firstPair;
    if (firstPair == endPair) return {};
    // The pair at firstPair differs: the search from the end stops there at the latest.
    while (endPair - firstPair > Block && PairsEqual(was, now, endPair - Block, Block)) endPair -= Block;
    while (PairsEqual(was, now, endPair - 1, 1)) --endPair;
    return {2 * firstPair, 2 * endPair};
}

// The cells [first, last) of one row for which `differs` holds, appended to
// `runs` as runs of one colour.
template <typename Differs>
HOT_PATH void ListRuns(const ScreenImage& image, int first, int last, Differs differs, std::vector<CellRun>& runs) {
    for (int i = first; i < last;) {
        if (!differs(i)) {
            ++i;
            continue;
        }
        CellRun run{i, i + 1, Colour(image[i])};
        while (run.end < last && differs(run.end) && Colour(image[run.end]) == run.colour) ++run.end;
        runs.push_back(run);
        i = run.end;
    }
}

// The runs of `runs` reordered by colour into `grouped`, the pen's colour
// first, each colour's runs in screen order: fewer colour changes for
// scattered cells. A counting sort: stable, and no allocation once grown.
HOT_PATH void GroupByColour(const std::vector<CellRun>& runs, std::optional<uint8_t> pen, std::vector<CellRun>& grouped) {
    std::array<int, 256> rank;
    rank.fill(-1);
    int next = 0;
    if (pen) rank[*pen] = next++;
    std::array<int, 257> start{};  // then the next place of each rank's runs
    for (const CellRun& run : runs) {
        int& colourRank = rank[run.colour];
        if (colourRank < 0) colourRank = next++;
        ++start[static_cast<size_t>(colourRank) + 1];
    }
    for (size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
    grouped.resize(runs.size());
    for (const CellRun& run : runs) grouped[static_cast<size_t>(start[static_cast<size_t>(rank[run.colour])]++)] = run;
}

}  // namespace

// Draws cells in the order given onto the end of `bytes`, moving the cursor
// the shortest way and changing the pen only when needed.
class TerminalRenderer::Painter {
public:
    Painter(const ScreenImage& image, State state, std::string& bytes) : image_(image), state_(state), bytes_(bytes) {}

    // Draws `runs` in their order: each goes out as its glyphs, after a move
    // and a pen change where needed. The runs that follow along the row in
    // the pen's colour across a short gap go out with it in one copy.
    HOT_PATH void Draw(const std::vector<CellRun>& runs) {
        for (size_t next = 0; next < runs.size();) {
            const CellRun& run = runs[next++];
            const int row = run.first / ScreenWidth, col = run.first % ScreenWidth;
            int endCol = run.end - row * ScreenWidth;
            // A move may re-send the glyphs before `col` in the pen's colour:
            // they go out with the run's own when its colour is the same.
            int glyphsFrom = col;
            if (state_.cursor.row != row || state_.cursor.col != col) glyphsFrom = MoveTo(row, col);
            if (state_.pen != run.colour) {
                if (glyphsFrom < col) AppendGlyphs(row, glyphsFrom, col);
                glyphsFrom = col;
                AppendSgr(bytes_, state_.pen, run.colour);
                state_.pen = run.colour;
            }
            for (; next < runs.size() && JoinsAcrossShortGap(runs[next], row, endCol); ++next)
                endCol = runs[next].end - row * ScreenWidth;
            AppendGlyphs(row, glyphsFrom, endCol);
            state_.cursor.col = endCol < ScreenWidth ? endCol : -1;
        }
    }

    const std::string& Bytes() const { return bytes_; }
    const State& Terminal() const { return state_; }

private:
    // A move along the cursor's row and its size in bytes.
    struct AlongRow {
        enum Kind { Stay, LineStart, Column, ResendFromLineStart, Forward, ResendFromCursor, Backward, Backspaces };
        Kind kind = Stay;
        size_t size = 0;
    };

    // Moves the cursor to (row, col) but for the glyphs a move re-sends: the
    // column the caller's glyphs must start from.
    HOT_PATH int MoveTo(int row, int col) {
        const Cursor& cursor = state_.cursor;
        // Only the shortest move is built: a relative one when strictly shorter.
        const size_t absolute = CursorPositionSize(row, col);
        if (cursor.row >= 0) {
            const size_t vertical = VerticalMoveSize(cursor.row, row);
            if (vertical < absolute) {
                const AlongRow along = MoveAlongRow(row, col);
                if (vertical + along.size < absolute) {
                    AppendVerticalMove(bytes_, cursor.row, row);
                    const int glyphsFrom = AppendAlongRow(along, col);
                    state_.cursor = {row, col};
                    return glyphsFrom;
                }
            }
        }
        AppendCursorPosition(bytes_, row, col);
        state_.cursor = {row, col};
        return col;
    }

    // The shortest move to `col` once the cursor is on `row` (vertical moves
    // keep the column, known or not); of two of one size the first found.
    HOT_PATH AlongRow MoveAlongRow(int row, int col) const {
        const int from = state_.cursor.col;
        if (from == col) return {};
        AlongRow best = col == 0 ? AlongRow{AlongRow::LineStart, 1} : AlongRow{AlongRow::Column, CsiWithSize(col + 1)};
        if (auto glyphs = ResendSize(row, 0, col, best.size - 1)) best = {AlongRow::ResendFromLineStart, 1 + *glyphs};
        if (from >= 0 && col > from) {
            if (CsiWithSize(col - from) < best.size) best = {AlongRow::Forward, CsiWithSize(col - from)};
            if (auto glyphs = ResendSize(row, from, col, best.size)) best = {AlongRow::ResendFromCursor, *glyphs};
        }
        if (from >= 0 && col < from) {
            if (CsiWithSize(from - col) < best.size) best = {AlongRow::Backward, CsiWithSize(from - col)};
            if (static_cast<size_t>(from - col) < best.size)
                best = {AlongRow::Backspaces, static_cast<size_t>(from - col)};
        }
        return best;
    }

    // All of a move along the row but its re-sent glyphs: the column they start from.
    HOT_PATH int AppendAlongRow(const AlongRow& along, int col) {
        const int from = state_.cursor.col;
        switch (along.kind) {
        case AlongRow::Stay: break;
        case AlongRow::LineStart: bytes_ += '\r'; break;
        case AlongRow::Column: AppendCsiWith(bytes_, col + 1, 'G'); break;
        case AlongRow::ResendFromLineStart: bytes_ += '\r'; return 0;
        case AlongRow::Forward: AppendCsiWith(bytes_, col - from, 'C'); break;
        case AlongRow::ResendFromCursor: return from;
        case AlongRow::Backward: AppendCsiWith(bytes_, from - col, 'D'); break;
        case AlongRow::Backspaces: bytes_.append(static_cast<size_t>(from - col), '\b'); break;
        }
        return col;
    }

    // Whether the cursor, at `col` of `row`, goes on to `run` with no move
    // and no pen change, re-sending the glyphs between: `run` lies further
    // along the row in the pen's colour, and so do those glyphs, in fewer
    // than three bytes. Every move over a gap takes three or more (CSI C the
    // least), so MoveTo would re-send them as well.
    HOT_PATH bool JoinsAcrossShortGap(const CellRun& run, int row, int col) const {
        constexpr size_t ShortestMove = 3;
        const int runCol = run.first - row * ScreenWidth;
        return run.colour == state_.pen && runCol > col && runCol < ScreenWidth &&
               ResendSize(row, col, runCol, ShortestMove).has_value();
    }

    // The size of the glyphs of the cells [fromCol, toCol) of `row` when all
    // are in the pen's colour and they take fewer than `shorterThan` bytes:
    // only then do they beat the move found so far. They are the new image's
    // cells, so re-sending them is right whether drawn yet or not.
    HOT_PATH std::optional<size_t> ResendSize(int row, int fromCol, int toCol, size_t shorterThan) const {
        if (!state_.pen || static_cast<size_t>(toCol - fromCol) >= shorterThan) return std::nullopt;
        size_t size = 0;
        for (int col = fromCol; col < toCol; ++col) {
            CharInfo cell = image_[row * ScreenWidth + col];
            if (Colour(cell) != *state_.pen) return std::nullopt;
            size += Cp437ToUtf8(cell.Char).size();
            if (size >= shorterThan) return std::nullopt;
        }
        return size;
    }

    // The glyphs of the cells [fromCol, toCol) of `row`. The string grows
    // once, by room for three bytes a glyph (the most one takes) and one
    // more, and is cut back to what was written: each glyph is copied as its
    // whole four-byte entry, and the end moves on by its length.
    HOT_PATH void AppendGlyphs(int row, int fromCol, int toCol) {
        const CharInfo* cells = &image_[row * ScreenWidth];
        const size_t at = bytes_.size();
        bytes_.resize(at + 3 * static_cast<size_t>(toCol - fromCol) + 1);
        char* const start = bytes_.data() + at;
        char* end = start;
        for (int col = fromCol; col < toCol; ++col) {
            const cp437::Utf8Glyph& glyph = cp437::Utf8Glyphs[cells[col].Char];
            std::memcpy(end, &glyph, sizeof glyph);
            end += glyph.length;
        }
        bytes_.resize(at + static_cast<size_t>(end - start));
    }

    const ScreenImage& image_;
    State state_;
    std::string& bytes_;
};

const std::string& TerminalRenderer::Render(const ScreenImage& image) {
    static const ChangedCells everyCell = ChangedCells::All();
    return Render(image, everyCell);
}

HOT_PATH const std::string& TerminalRenderer::Render(const ScreenImage& image, const ChangedCells& changed) {
    out_.clear();
    if (!shown_) {
        // Nothing about the terminal is known: set the pen to the first
        // cell's colours from a reset and clear the whole terminal, so any
        // area beyond the image gets that background too.
        AppendSgr(out_, std::nullopt, Colour(image[0]));
        out_ += "\x1b[2J";
        terminal_ = {Cursor{}, Colour(image[0])};
    }
    const bool oneColour = ListChanges(image, changed);
    // Screen order suits runs and rows, colour order scattered cells; in one
    // colour the two orders are the same.
    if (oneColour) {
        Painter painter(image, terminal_, out_);
        painter.Draw(changed_);
        terminal_ = painter.Terminal();
        return out_;
    }
    inScreenOrder_.clear();
    byColour_.clear();
    Painter inScreenOrder(image, terminal_, inScreenOrder_), byColour(image, terminal_, byColour_);
    inScreenOrder.Draw(changed_);
    GroupByColour(changed_, terminal_.pen, grouped_);
    byColour.Draw(grouped_);
    const Painter& best = byColour.Bytes().size() < inScreenOrder.Bytes().size() ? byColour : inScreenOrder;
    out_ += best.Bytes();
    terminal_ = best.Terminal();
    return out_;
}

HOT_PATH bool TerminalRenderer::ListChanges(const ScreenImage& image, const ChangedCells& changed) {
    changed_.clear();
    if (!shown_) {
        auto everyCell = [](int) { return true; };
        for (int row = 0; row < ScreenCells; row += ScreenWidth)
            ListRuns(image, row, row + ScreenWidth, everyCell, changed_);
        shown_ = image;
    } else {
        ScreenImage& shown = *shown_;
        auto differs = [&](int i) { return !LooksSame(shown[i], image[i]); };
        for (uint64_t left = changed.Rows(); left != 0; left &= left - 1) {
            const int rowNumber = std::countr_zero(left), row = rowNumber * ScreenWidth;
            // Most marked cells changed, or look as before: only the span from
            // the first cell that differs to the last is looked at closely.
            const ChangedCells::Columns marked = changed.Marked(rowNumber);
            const Span span = DifferingSpan(&shown[row], &image[row], marked.first, marked.end);
            ListRuns(image, row + span.first, row + span.last, differs, changed_);
            std::copy(image.begin() + row + span.first, image.begin() + row + span.last,
                      shown.begin() + row + span.first);
        }
    }
    return std::all_of(changed_.begin(), changed_.end(),
                       [&](const CellRun& run) { return run.colour == changed_.front().colour; });
}

void TerminalRenderer::Invalidate() { shown_.reset(); }

}  // namespace platform::linux_os
