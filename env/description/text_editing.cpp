// env/description/text_editing.cpp — the editing operations on editorText.
#include "env/description/text_editing.h"

#include <cstring>

#include "env/screen/keyboard.h"

namespace kav {

// Turns key codes into changes of a grid held in one flat array, where 0 is an empty cell and a
// space is text. applyEditingKey picks the operation, which works at the cursor and keeps it
// inside the grid; an insertion that would push text out is refused or cut down to the room there
// is. Because the lines lie end to end, an insertion can run over a line end with a single
// memmove.
uint8_t editorText[kTextBytes];
uint16_t cursorRow = 1;
uint16_t cursorColumn = 1;
bool editorInsertMode = true;

namespace {

constexpr int kColumns = kDescriptionColumns;
constexpr uint8_t kEmpty = 0;

// Cell (row, column), both from 1.
uint8_t& cell(int row, int column) {
    // (1, 1) is index 0, (2, 1) is 47 and (6, 47) is 281; no range is checked here.
    return editorText[(row - 1) * kColumns + (column - 1)];
}
uint8_t* line(int row) {
    return &cell(row, 1);
}

// Spaces stop the count, so 47 means a line of nothing but empty cells.
int trailingEmptyCells(int row) {
    int count = 0;
    while (count < kColumns && cell(row, kColumns - count) == kEmpty)
        ++count;
    return count;
}

// Removes cell `column` of a line: the rest moves one cell left, the last becomes empty.
void deleteCell(int row, int column) {
    std::memmove(&cell(row, column), &cell(row, column) + 1, size_t(kColumns - column));
    cell(row, kColumns) = kEmpty;
}

void emptyCellsToSpaces(int row, int beforeColumn) {
    for (int column = 1; column < beforeColumn; ++column)
        if (cell(row, column) == kEmpty)
            cell(row, column) = ' ';
}

void advanceCursor() {
    if (cursorColumn < kColumns) {
        ++cursorColumn;
    } else if (cursorRow < kDescriptionLines) {
        ++cursorRow;
        cursorColumn = 1;
    }
}

void typeCharacter(uint8_t character) {
    int at = (cursorRow - 1) * kColumns + (cursorColumn - 1);
    if (editorInsertMode) {
        // The text from the cursor to the first empty cell after it, read as one sequence
        // over the line ends, moves one cell on.
        int empty = at;
        while (empty < kDescriptionCells && editorText[empty] != kEmpty)
            ++empty;
        // There is no empty cell up to the end of the grid: the key is dropped, not the last
        // character.
        if (empty == kDescriptionCells)
            return;
        std::memmove(editorText + at + 1, editorText + at, size_t(empty - at));
    }
    editorText[at] = character;
    // Backspace takes the first empty cell as the end of a line's text, so no gap may stay before
    // the character: typing in column 5 of an empty line turns columns 1 to 4 into spaces. It must
    // run before the cursor can move to the next line.
    emptyCellsToSpaces(cursorRow, cursorColumn);
    advanceCursor();
}

void end() {
    for (int column = kColumns; column >= 1; --column) {
        uint8_t c = cell(cursorRow, column);
        if (c != kEmpty && c != ' ') {
            // One past the last character that is neither empty nor a space, but at most column
            // 47; a blank line leaves the cursor where it was.
            cursorColumn = uint16_t(column < kColumns ? column + 1 : kColumns);
            return;
        }
    }
}

void enter() {
    if (cursorRow == kDescriptionLines)
        return;
    int emptyLine = 0;
    for (int row = cursorRow + 1; row <= kDescriptionLines && emptyLine == 0; ++row)
        if (trailingEmptyCells(row) == kColumns)
            emptyLine = row;
    if (emptyLine == 0)
        return;
    int next = cursorRow + 1;
    std::memmove(line(next + 1), line(next), size_t((emptyLine - next) * kColumns));
    std::memset(line(next), kEmpty, kColumns);
    int moved = kColumns - cursorColumn + 1;
    std::memcpy(line(next), &cell(cursorRow, cursorColumn), size_t(moved));
    std::memset(&cell(cursorRow, cursorColumn), kEmpty, size_t(moved));
    cursorRow = uint16_t(next);
    cursorColumn = 1;
}

void tab() {
    int room = trailingEmptyCells(cursorRow);
    if (room == 0)
        return;
    int n = room < 5 ? room : 5;
    if (cell(cursorRow, cursorColumn) == kEmpty) {
        cursorColumn = uint16_t(cursorColumn + 5 <= kColumns ? cursorColumn + 5 : kColumns);
        return;
    }
    // The cursor's cell holds text here, so the empty end lies to its right and only empty cells
    // are pushed out; with 3 of them, n is 3 and not 5.
    std::memmove(&cell(cursorRow, cursorColumn) + n, &cell(cursorRow, cursorColumn),
                 size_t(kColumns - cursorColumn + 1 - n));
    std::memset(&cell(cursorRow, cursorColumn), ' ', size_t(n));
    cursorColumn = uint16_t(cursorColumn + n);
}

void backspace() {
    if (cursorColumn > 1) {
        deleteCell(cursorRow, cursorColumn - 1);
        --cursorColumn;
        return;
    }
    if (cursorRow == 1)
        return;
    int above = cursorRow - 1;
    if (cell(cursorRow, 1) == kEmpty) {
        cursorRow = uint16_t(above);
        return;
    }
    // The line's text (up to its first empty cell) joins the end of the line above when it
    // fits into that line's empty cells, ending in the last column.
    int length = 0;
    while (length < kColumns && cell(cursorRow, length + 1) != kEmpty)
        ++length;
    if (length > trailingEmptyCells(above))
        return;
    // A text of 5 cells starts at column 43 and fills 43 to 47; what followed it in its own line
    // then moves left to column 1.
    int start = kColumns - length + 1;
    std::memcpy(&cell(above, start), line(cursorRow), size_t(length));
    emptyCellsToSpaces(above, start);
    std::memmove(line(cursorRow), line(cursorRow) + length, size_t(kColumns - length));
    std::memset(&cell(cursorRow, kColumns - length + 1), kEmpty, size_t(length));
    cursorRow = uint16_t(above);
    cursorColumn = uint16_t(start);
}

} // namespace

bool applyEditingKey(uint16_t key) {
    uint8_t character = keyCharacter(key);
    if (key == keys::Left) {
        if (cursorColumn > 1)
            --cursorColumn;
    } else if (key == keys::Right) {
        if (cursorColumn < kColumns)
            ++cursorColumn;
    } else if (key == keys::Up) {
        if (cursorRow > 1)
            --cursorRow;
    } else if (key == keys::Down) {
        if (cursorRow < kDescriptionLines)
            ++cursorRow;
    } else if (key == keys::Home) {
        cursorColumn = 1;
    } else if (key == keys::End) {
        end();
    } else if (key == keys::PageUp) {
        cursorRow = 1;
    } else if (key == keys::PageDown) {
        cursorRow = kDescriptionLines;
    } else if (key == keys::Delete) {
        deleteCell(cursorRow, cursorColumn);
    } else if (key == keys::Backspace) {
        backspace();
    } else if (key == keys::Enter) {
        enter();
    } else if (character == keys::Tab) {
        tab();
    } else if (character >= 0x20 && character <= 0x7E) {
        typeCharacter(character);
    } else {
        return false;
    }
    // True means the key is an editing key, even when a clamp or a full line left everything as it
    // was.
    return true;
}

} // namespace kav
