// env/info/info_rows.cpp — the labels and the value writers of the information screen.
#include "env/info/info_rows.h"

#include <cstring>
#include <string>

#include "env/batch/batch_report.h"
#include "env/info/header_probes.h"
#include "env/screen/layout.h"
#include "env/screen/text.h"

namespace kav {

namespace {

// The position in this table is the row number: drawInfoLabels turns it into a height, and
// infoLabel looks it up. The order must follow the row constants, and each length must match its
// text, because drawWith passes it on uncounted.
const struct {
    const char* text;
    uint16_t length;
} labels[infoRow::kCount] = {
    {"Version", 7},
    {"Compression", 11},
    {"Image Width", 11},
    {"Image Height", 12},
    {"Bits per plane", 14},
    {"No of Planes", 12},
    {"Max no.of colours", 17},
    {"File size", 9},
    {"Encryption type", 15},
    {"Unpacked Size", 13},
    {"XMS available", 13},
    {"EMS available", 13},
    {"Conventional memory", 19},
    {"Current drive space", 19},
    {"VESA driver", 11},
};

// fixedFont in full colour; `columns` selects character columns or pixel positions.
void drawWith(const char* text, uint16_t length, uint16_t x, uint16_t y, uint8_t textColour,
              uint8_t columns) {
    TextRequest& request = textRequest();
    // The column setting is saved and put back for other users of the shared request; font and
    // fullColour keep the values set here.
    uint8_t units = request.columnUnits;
    request.font = &fixedFont;
    request.fullColour = 1;
    request.columnUnits = columns;
    drawTextAt(text, length, x, y, textColour);
    request.columnUnits = units;
}

} // namespace

void drawInfoLabels() {
    for (uint16_t row = 0; row < infoRow::kCount; ++row)
        drawWith(labels[row].text, labels[row].length, 25,
                 uint16_t(infoRow::kFirst + row * infoRow::kPitch), colour::Blue, 1);
}

const char* infoLabel(uint16_t row) {
    return row < infoRow::kCount ? labels[row].text : "";
}

void drawRowTextAt(uint16_t x, uint16_t y, const char* text, uint16_t length) {
    // The value writers below all end up here, so this one test silences them while facts are
    // being collected. It comes before the batch test, so a collecting probe adds nothing to the
    // batch report either.
    if (collectOnly || length == 0)
        return;
    // In a batch run the row goes to the report with its position, and nothing is drawn.
    if (batch::active)
        return batch::reportRow(x, y, text, length);
    drawWith(text, length, x, y, colour::Black, 0);
}

void drawRowText(uint16_t y, const char* text, uint16_t length) {
    drawRowTextAt(kValueColumn, y, text, length);
}

void drawRowText(uint16_t y, const char* text) {
    drawRowTextAt(kValueColumn, y, text, uint16_t(std::strlen(text)));
}

void drawRowTextAt(uint16_t x, uint16_t y, const char* text) {
    drawRowTextAt(x, y, text, uint16_t(std::strlen(text)));
}

void drawRowNumber(uint16_t y, uint32_t value) {
    // Zero stands for a value that was not found, so the row stays blank instead of showing 0.
    if (value == 0)
        return;
    std::string digits = formatNumber(value);
    drawRowText(y, digits.c_str(), uint16_t(digits.size()));
}

} // namespace kav
