// The editing keys of the description editor on the 6 x 47 text: each case starts from
// lines of text and a cursor, presses keys and checks the lines and the cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "env/description/text_editing.h"
#include "env/screen/keyboard.h"

namespace kav {
namespace {

// Runs a table of key sequences against the description editor's global text, cursor and insert
// mode. Each case loads its lines into the text, sets the cursor, feeds the keys one by one and
// compares the resulting lines and cursor with the expected ones. Because this state is global and
// outlives a case, the test sets every part of it before the first key. Rows and columns count
// from 1 in the cursor, while the text is one array of rows laid end to end.
constexpr uint16_t Ins = 0xFFFF; // the case table's toggle of insert mode

// A line as text: empty cells as '.', so "ab.." and "ab  " differ as they do in the file.
std::string lineText(int row) {
    std::string text;
    for (int column = 0; column < kDescriptionColumns; ++column) {
        // Row 2, column index 0 is cell 47, right after the last cell of row 1.
        uint8_t c = editorText[(row - 1) * kDescriptionColumns + column];
        text += c == 0 ? '.' : char(c);
    }
    // With nothing but empty cells the search gives npos, and npos + 1 wraps to 0, so the whole
    // string is erased. A real full stop at the end of a line would be dropped too.
    text.erase(text.find_last_not_of('.') + 1);
    return text;
}

void setLines(const std::vector<std::string>& lines) {
    // Clears the rows a case doesn't give and the spare byte behind the last cell. Nothing below
    // checks lengths: a line of 48 characters would run into the next row.
    std::memset(editorText, 0, sizeof editorText);
    for (size_t row = 0; row < lines.size(); ++row)
        for (size_t column = 0; column < lines[row].size(); ++column)
            editorText[row * kDescriptionColumns + column] =
                lines[row][column] == '.' ? 0 : uint8_t(lines[row][column]);
}

// One row of the table. Positions count from 1, and lines left out at the end of `before` or
// `after` stand for empty ones.
struct EditCase {
    const char* name;
    std::vector<std::string> before;
    uint16_t row, column;
    std::vector<uint16_t> keys;
    std::vector<std::string> after; // the six lines, trailing empty cells dropped
    uint16_t endRow, endColumn;
};

// These strings must stay above `cases`, which copies them: globals in one source file are
// initialized in the order they are defined.
const std::string full(kDescriptionColumns, 'a');
const std::string nearlyFull = std::string(46, 'a');
// The 'z' marks column 47, so a case can show where the cell pushed off the line goes.
const std::string fullEndingZ = std::string(46, 'a') + "z";

// Some results follow from the 47 columns. Joining "World" to "Hello" sets it against the right
// edge: 5 + 37 spaces + 5 = 47, cursor on 47 - 5 + 1 = 43. Tab moves up to five cells: a line of
// 44 has room for only three, and from column 44 the cursor stops at 47. Enter uses up the first
// empty line below, so "Second" moves to row 3 while "Fourth" stays.
const EditCase cases[] = {
    {"OverwriteAfterTwoRights",
     {"Hello"},
     1,
     1,
     {keys::Right, keys::Right, Ins, 'X'},
     {"HeXlo"},
     1,
     4},
    {"OverwriteInColumn47GoesToTheNextLine",
     {fullEndingZ},
     1,
     47,
     {Ins, 'Y'},
     {nearlyFull + "Y"},
     2,
     1},
    {"OverwriteAtTheLastCellStays",
     {},
     6,
     47,
     {Ins, 'Y'},
     {"", "", "", "", "", std::string(46, ' ') + "Y"},
     6,
     47},
    {"EmptyCellsBeforeATypedCharacterBecomeSpaces", {"ab"}, 1, 6, {'c'}, {"ab   c"}, 1, 7},
    {"InsertMovesTheRestOn", {"Hllo"}, 1, 2, {'e'}, {"Hello"}, 1, 3},
    {"InsertIntoAFullLineCarriesItsLastCellOver",
     {fullEndingZ, "B"},
     1,
     1,
     {'x'},
     {"x" + std::string(46, 'a'), "zB"},
     1,
     2},
    {"InsertIntoAFullTextIsIgnored",
     {full, full, full, full, full, full},
     3,
     10,
     {'x'},
     {full, full, full, full, full, full},
     3,
     10},
    {"EnterInTheMiddleOfALine",
     {"Hello World", "Second", "", "Fourth"},
     1,
     6,
     {keys::Enter},
     {"Hello", " World", "Second", "Fourth"},
     2,
     1},
    {"EnterWithoutAnEmptyLineBelowDoesNothing",
     {"a", "b", "c", "d", "e", "f"},
     2,
     1,
     {keys::Enter},
     {"a", "b", "c", "d", "e", "f"},
     2,
     1},
    {"EnterOnTheLastRowDoesNothing",
     {"", "", "", "", "", "last"},
     6,
     2,
     {keys::Enter},
     {"", "", "", "", "", "last"},
     6,
     2},
    {"TabAtHome", {"Hello"}, 1, 1, {keys::Tab}, {"     Hello"}, 1, 6},
    {"TabNeverPushesTextOffTheLine",
     {std::string(44, 'a')},
     1,
     3,
     {keys::Tab},
     {"aa   " + std::string(42, 'a')},
     1,
     6},
    {"TabOnAnEmptyCellOnlyMoves", {"ab"}, 1, 44, {keys::Tab}, {"ab"}, 1, 47},
    {"TabOnAFullLineDoesNothing", {full}, 1, 5, {keys::Tab}, {full}, 1, 5},
    {"BackspaceJoinsLineTwoOntoLineOne",
     {"Hello", "World"},
     2,
     1,
     {keys::Backspace},
     {"Hello" + std::string(37, ' ') + "World"},
     1,
     43},
    {"BackspaceJoinOnlyWhenItFits",
     {nearlyFull + "b", "World"},
     2,
     1,
     {keys::Backspace},
     {nearlyFull + "b", "World"},
     2,
     1},
    {"BackspaceBeforeAnEmptyFirstCellOnlyMovesUp",
     {"Hello", ".x"},
     2,
     1,
     {keys::Backspace},
     {"Hello", ".x"},
     1,
     1},
    {"BackspaceDeletesTheCellBefore", {"Hxello"}, 1, 3, {keys::Backspace}, {"Hello"}, 1, 2},
    {"BackspaceAtTheStartDoesNothing", {"Hello"}, 1, 1, {keys::Backspace}, {"Hello"}, 1, 1},
    {"DelMovesTheRestLeft", {"Helxlo"}, 1, 4, {keys::Delete}, {"Hello"}, 1, 4},
    {"EndAfterTheLastCharacterNotASpace",
     {"Hi  there  "},
     1,
     1,
     {keys::End},
     {"Hi  there  "},
     1,
     10},
    {"EndOnAFullLineStaysOnColumn47", {full}, 1, 1, {keys::End}, {full}, 1, 47},
    {"EndOnABlankLineStays", {"   "}, 1, 2, {keys::End}, {"   "}, 1, 2},
    {"CursorKeysStopAtTheEdges",
     {},
     1,
     1,
     {keys::Left, keys::Up, keys::PageDown, keys::Down, keys::End, keys::Right},
     {},
     6,
     2},
    {"HomeAndPageUpKeepTheOtherCoordinate", {}, 4, 20, {keys::Home, keys::PageUp}, {}, 1, 1},
    {"OtherKeysChangeNothing", {"ab"}, 1, 2, {keys::F1, 0x011B, 0x0001}, {"ab"}, 1, 2},
};

class EditingKeys : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditingKeys, GiveTheTextAndCursor) {
    const EditCase& edit = GetParam();
    setLines(edit.before);
    cursorRow = edit.row;
    cursorColumn = edit.column;
    // Cases start in insert mode; one that toggles it would otherwise leave overwrite mode to the
    // next.
    editorInsertMode = true;
    for (uint16_t key : edit.keys) {
        // The toggle is done here because applyEditingKey does not take the Insert key.
        if (key == Ins)
            editorInsertMode = !editorInsertMode;
        else
            applyEditingKey(key);
    }
    for (int row = 1; row <= kDescriptionLines; ++row) {
        // Rows beyond the end of `after` must be empty, so a case also fails when text turns up
        // further down.
        std::string expected = size_t(row) <= edit.after.size() ? edit.after[row - 1] : "";
        EXPECT_EQ(lineText(row), expected) << "line " << row;
    }
    EXPECT_EQ(cursorRow, edit.endRow);
    EXPECT_EQ(cursorColumn, edit.endColumn);
    // This index is one past row 6, column 47, where a shift running one cell too far would write.
    EXPECT_EQ(editorText[kDescriptionCells], 0); // the spare byte stays 0
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, EditingKeys, ::testing::ValuesIn(cases),
                         [](const auto& test) { return std::string(test.param.name); });

// The result says whether the key belongs to the editor. Text and cursor are not set up here, so
// only the return values count.
TEST(EditingKeysResult, OnlyEditingKeysAreTaken) {
    EXPECT_TRUE(applyEditingKey('a'));
    EXPECT_TRUE(applyEditingKey(keys::Enter));
    EXPECT_FALSE(applyEditingKey(keys::F10));
    EXPECT_FALSE(applyEditingKey(keys::Insert));
}

} // namespace
} // namespace kav
