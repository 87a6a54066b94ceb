// A description's text and its cells: what fits the six lines of 47 cells, what is refused
// and why, and the text printed back from the cells.
#include <gtest/gtest.h>

#include "launcher/description_text.h"

namespace {

using kav::launcher::DescriptionCells;
using kav::launcher::descriptionCells;
using kav::launcher::descriptionLines;

// As long as a line may be. The refusal test adds one character to it to get 48.
const std::string kLongest(47, 'x');

// The text goes into the cells and is printed back, so the expected lines show what does not
// survive: empty lines at the end and spaces at the end of a line. Empty lines between others do
// survive, as their position counts.
TEST(DescriptionTextTest, TextThatFitsFillsTheCellsLineByLine) {
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> lines; // the cells' lines as printed back
    } cases[] = {
        {"nothing", "", {}},
        {"one line without its newline", "Sunset", {"Sunset"}},
        {"CRLF line ends", "one\r\ntwo\r\n", {"one", "two"}},
        {"a line of 47 characters", kLongest + "\n", {kLongest}},
        {"six lines", "1\n2\n3\n4\n5\n6\n", {"1", "2", "3", "4", "5", "6"}},
        {"empty lines after the sixth", "1\n2\n3\n4\n5\n6\n\n\n", {"1", "2", "3", "4", "5", "6"}},
        {"empty lines between", "top\n\n\nbottom\n", {"top", "", "", "bottom"}},
        {"spaces kept inside, dropped at the end", "  a  b  \n", {"  a  b"}},
        {"every printable character",
         " ~!\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}",
         {" ~!\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DescriptionCells cells;
        std::string why;
        ASSERT_TRUE(descriptionCells(c.text, cells, why)) << why;
        EXPECT_EQ(descriptionLines(cells), c.lines);
    }
}

TEST(DescriptionTextTest, ALineIsItsCharactersAsTypedThenEmptyCells) {
    DescriptionCells cells;
    // Filled with a value no case expects, so that a cell the function forgets to clear makes the
    // comparison fail.
    cells.fill(0xAA);
    std::string why;
    ASSERT_TRUE(descriptionCells("ab \n\nc", cells, why));
    DescriptionCells expected{};
    expected[0] = 'a';
    expected[1] = 'b';
    expected[2] = ' '; // a space typed at the end stays a space
    // Line n, counted from 0, starts at cell n * 47. The empty second line leaves cells 47 to 93
    // zero, and "c" goes to cell 94.
    expected[2 * 47] = 'c';
    EXPECT_EQ(cells, expected);
}

TEST(DescriptionTextTest, TextThatDoesNotFitIsRefusedWithWhere) {
    const struct {
        const char* what;
        std::string text;
        std::string message;
    } cases[] = {
        {"48 characters", "ok\n" + kLongest + "y\n", "line 2 has 48 characters"},
        {"a seventh line", "1\n2\n3\n4\n5\n6\n7\n", "line 7: a description has 6 lines"},
        {"a seventh line after empty ones", "1\n2\n3\n4\n5\n6\n\nlate", "line 8"},
        {"a tab", "a\tb", "line 1, column 2: a tab"},
        {"a byte of UTF-8", "caf\xC3\xA9", "line 1, column 4: the byte C3h"},
        {"DEL", "x\x7F", "the byte 7Fh"},
        {"a NUL", std::string("a\0b", 3), "the byte 00h"},
        {"a lone carriage return", "a\rb", "a carriage return"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DescriptionCells cells;
        std::string why;
        EXPECT_FALSE(descriptionCells(c.text, cells, why));
        EXPECT_NE(why.find(c.message), std::string::npos) << why;
        // The reason must stay on one line, also when the text it complains about has several.
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    }
}

TEST(DescriptionTextTest, CellsThatAreNotPrintableAreSpacesInTheText) {
    DescriptionCells cells{};
    cells[0] = 'A';
    cells[1] = 0;
    cells[2] = 'B';
    cells[3] = 0x09;
    cells[4] = 0xFF;
    // 47 * 5 is the first cell of the sixth line, which forces the four empty lines before it to
    // be printed. In the first line the zero between A and B becomes a space, while 09h and FFh
    // become spaces at the end and are dropped.
    cells[47 * 5] = 'Z';
    std::vector<std::string> expected = {"A B", "", "", "", "", "Z"};
    EXPECT_EQ(descriptionLines(cells), expected);
}

} // namespace
