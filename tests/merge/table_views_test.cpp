// The web page and the JSON document of the shared table: what each line
// becomes, and that no byte of a name reaches them unescaped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merge/table_views.h"

namespace merge {
namespace {

// The single-digit month, day and second show that each is padded with a zero, and the late hour
// would give another date in a time zone an hour or more ahead of UTC.
constexpr std::time_t MergedAt = 1798931405;  // 2027-01-02 23:10:05 UTC

// Cuts from "<tbody>" up to, but not including, "</tbody>", so text elsewhere in the page cannot
// satisfy a search for a row. Without the opening tag, `begin` is npos and substr throws, which
// fails the test.
std::string Body(const std::string& html) {
    const std::size_t begin = html.find("<tbody>");
    return html.substr(begin, html.find("</tbody>") - begin);
}

// Both expectations are fragments looked up with find, so a case may give only the part that
// matters to it.
struct LineCase {
    std::string line;
    std::string row;   // what the page's row holds
    std::string json;  // what the document's entry holds
};

TEST(TableViews, EachLineIsShownEscapedAndInventsNothing) {
    const std::vector<LineCase> cases = {
        {"Ann=12", R"(<td class="rank">1</td><td class="name">Ann</td><td class="score">12</td>)",
         R"({"rank": 1, "line": "Ann=12", "name": "Ann", "score": 12})"},
        {"<script>alert(1)</script>=9", "<td class=\"name\">&lt;script&gt;alert(1)&lt;/script&gt;</td>",
         R"("name": "\u003Cscript\u003Ealert(1)\u003C/script\u003E", "score": 9)"},
        {"\"'&=-3", "<td class=\"name\">&quot;&#39;&amp;</td><td class=\"score\">-3</td>",
         R"("name": "\"'\u0026", "score": -3)"},
        // Bytes above ASCII as the glyphs of the game's code page.
        {"Caf\x82\xDB=5", "<td class=\"name\">Caf&#xE9;&#x2588;</td>", R"("name": "Caf\u00E9\u2588")"},
        // A filler, a line without a score and one without a name are shown whole.
        {"Empty=0", R"(<tr class="line"><td class="rank">1</td><td class="name" colspan="2">Empty=0</td></tr>)",
         R"({"rank": 1, "line": "Empty=0"})"},
        {"just text", R"(<td class="name" colspan="2">just text</td>)", R"({"rank": 1, "line": "just text"})"},
        {"=7", R"(<td class="name" colspan="2">=7</td>)", R"({"rank": 1, "line": "=7"})"},
        {"Bob=x1", R"(<td class="name" colspan="2">Bob=x1</td>)", R"({"rank": 1, "line": "Bob=x1"})"},
    };
    // Each table has a single line, so the rank is 1 in every case.
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_NE(Body(TableHtml({c.line}, MergedAt)).find(c.row), std::string::npos)
            << Body(TableHtml({c.line}, MergedAt));
        EXPECT_NE(TableJson({c.line}, MergedAt).find(c.json), std::string::npos) << TableJson({c.line}, MergedAt);
    }
}

TEST(TableViews, RowsFollowTheTableInOrderWithTheTimeOfTheMerge) {
    const std::vector<std::string> table = {"Zed=30", "Ann=20", "Empty=0"};
    const std::string html = TableHtml(table, MergedAt);
    const std::string body = Body(html);
    // The angle brackets tie the digit to a whole cell. A text that is not found gives npos, the
    // largest value, and so fails as the left side of a comparison.
    EXPECT_LT(body.find(">1<"), body.find("Zed"));
    EXPECT_LT(body.find("Zed"), body.find(">2<"));
    EXPECT_LT(body.find(">2<"), body.find("Ann"));
    EXPECT_LT(body.find("Ann"), body.find(">3<"));
    EXPECT_NE(html.find(R"(<time datetime="2027-01-02T23:10:05Z">2027-01-02 23:10:05 UTC</time>)"), std::string::npos);
    // Comparing the whole document also fixes the commas, the line breaks and the filler's place:
    // it keeps rank 3 but has no name or score.
    EXPECT_EQ(TableJson(table, MergedAt),
              "{\"updated\": \"2027-01-02T23:10:05Z\", \"entries\": [\n"
              "  {\"rank\": 1, \"line\": \"Zed=30\", \"name\": \"Zed\", \"score\": 30},\n"
              "  {\"rank\": 2, \"line\": \"Ann=20\", \"name\": \"Ann\", \"score\": 20},\n"
              "  {\"rank\": 3, \"line\": \"Empty=0\"}\n"
              "]}\n");
}

TEST(TableViews, ThePageDeclaresItsCharacterSetAndForbidsScripts) {
    const std::string html = TableHtml({"Ann=1"}, MergedAt);
    EXPECT_EQ(html.find("<!DOCTYPE html>"), 0u);
    // The character set has to be known before the first text that a browser decodes, here the
    // title.
    EXPECT_LT(html.find("<meta charset=\"utf-8\">"), html.find("<title>"));
    // The semicolon ends the default rule, so further directives may follow it.
    EXPECT_NE(html.find("Content-Security-Policy\" content=\"default-src 'none';"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
}

}  // namespace
}  // namespace merge
