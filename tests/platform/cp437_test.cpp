/*
 * Checks the conversions between code page 437 bytes and Unicode in both directions, and the glyph
 * comparison that goes with them. A short literal table pins chosen glyphs, then sweeps cover the
 * byte range. The round-trip sweep takes its code points from term_test::Cp437CodePoint, so the
 * reverse lookup is held against a table outside the header under test.
 */
#include "platform/linux/cp437.h"

#include <gtest/gtest.h>

#include <map>
#include <string_view>

#include "support/vterm_screen.h"

namespace {

using platform::linux_os::Cp437FromUnicode;
using platform::linux_os::Cp437SameGlyph;
using platform::linux_os::Cp437ToUtf8;

TEST(Cp437, GlyphsTheGameDraws) {
    struct Case {
        uint8_t byte;
        std::string_view utf8;
        char32_t codePoint;
    };
    const Case cases[] = {
        {186, "║", U'║'}, {187, "╗", U'╗'}, {188, "╝", U'╝'}, {200, "╚", U'╚'}, {201, "╔", U'╔'},
        {203, "╦", U'╦'}, {204, "╠", U'╠'}, {205, "═", U'═'}, {219, "█", U'█'}, {234, "Ω", U'Ω'},
        {16, "►", U'►'},  {17, "◄", U'◄'},  {30, "▲", U'▲'},  {31, "▼", U'▼'},  {42, "*", U'*'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp437ToUtf8(c.byte), c.utf8) << "byte " << int{c.byte};
        EXPECT_EQ(Cp437FromUnicode(c.codePoint), c.byte) << "byte " << int{c.byte};
    }
}

TEST(Cp437, ZeroShowsAsBlankAndUnknownCodePointsHaveNoByte) {
    EXPECT_EQ(Cp437ToUtf8(0), " ");
    EXPECT_EQ(Cp437FromUnicode(U' '), ' ');
    EXPECT_EQ(Cp437FromUnicode(U'¤'), -1);
    EXPECT_EQ(Cp437FromUnicode(U'€'), -1);
    EXPECT_EQ(Cp437FromUnicode(U'\U0001F40D'), -1);
}

TEST(Cp437, EveryByteWithItsOwnGlyphRoundTrips) {
    std::map<char32_t, int> bytesPerCodePoint;
    // Byte 0 is left out because it shows as the blank, which goes back to 32.
    for (int byte = 1; byte < 256; ++byte) {
        ++bytesPerCodePoint[term_test::Cp437CodePoint(static_cast<uint8_t>(byte))];
    }
    for (int byte = 1; byte < 256; ++byte) {
        char32_t codePoint = term_test::Cp437CodePoint(static_cast<uint8_t>(byte));
        // A code point shared by several bytes can come back as only one of them.
        if (bytesPerCodePoint[codePoint] > 1) continue;
        EXPECT_EQ(Cp437FromUnicode(codePoint), byte) << "U+" << std::hex << uint32_t{codePoint};
    }
}

// The renderer takes two bytes with one glyph as unchanged: the blank 0 and
// space, and any other pair the table maps to one code point.
TEST(Cp437, SameGlyphMatchesEqualUtf8ForEveryPair) {
    EXPECT_EQ(Cp437SameGlyph(0), Cp437SameGlyph(' '));
    for (int a = 0; a < 256; ++a) {
        const auto byteA = static_cast<uint8_t>(a);
        // With the equality above, this bound fixes the representative of the blanks: 0 stands for
        // itself, so 32 gives 0 too.
        EXPECT_LE(Cp437SameGlyph(byteA), byteA);
        for (int b = 0; b < 256; ++b) {
            const auto byteB = static_cast<uint8_t>(b);
            ASSERT_EQ(Cp437SameGlyph(byteA) == Cp437SameGlyph(byteB), Cp437ToUtf8(byteA) == Cp437ToUtf8(byteB))
                << "bytes " << a << " and " << b;
        }
    }
}

}  // namespace
