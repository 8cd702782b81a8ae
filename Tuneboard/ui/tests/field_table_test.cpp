// The field table's loops over a recording page: rows loaded and read in the table's order, each with its
// own id and offset, and a read that refuses stops the table there.
#include <tuneboard/ui/field_table.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tuneboard::ui {
namespace {

struct recording_page {
    std::string log;
    int refusing = 0; // the id whose read throws, 0: none
};

void note(recording_page& page, char what, const field_row<recording_page>& row) {
    page.log +=
        what + std::to_string(row.id) + "@" + std::to_string(row.at) + "/" + std::to_string(row.param) + " ";
}

constexpr field_kind<recording_page> plain{
    [](recording_page& page, const field_row<recording_page>& row) { note(page, 'L', row); },
    [](recording_page& page, const field_row<recording_page>& row) {
        note(page, 'R', row);
        if (row.id == page.refusing)
            throw std::runtime_error("refused");
    }};
constexpr field_kind<recording_page> other{
    [](recording_page& page, const field_row<recording_page>& row) { note(page, 'l', row); },
    [](recording_page& page, const field_row<recording_page>& row) { note(page, 'r', row); }};

constexpr field_row<recording_page> rows[] = {{3, 30, &plain}, {1, 10, &other, 4}, {2, 20, &plain}};

TEST(TuneboardFieldTable, LoadsAndReadsInTheTablesOrderWithEachRowsKind) {
    recording_page page;
    load_fields<recording_page>(page, rows);
    EXPECT_EQ(page.log, "L3@30/0 l1@10/4 L2@20/0 ");
    page.log.clear();
    read_fields<recording_page>(page, rows);
    EXPECT_EQ(page.log, "R3@30/0 r1@10/4 R2@20/0 ");
}

TEST(TuneboardFieldTable, ARefusalStopsTheReadAtItsRow) {
    struct refusal {
        int id;
        const char* read;
    };
    for (const refusal& c : {refusal{3, "R3@30/0 "}, refusal{2, "R3@30/0 r1@10/4 R2@20/0 "}}) {
        recording_page page;
        page.refusing = c.id;
        EXPECT_THROW(read_fields<recording_page>(page, rows), std::runtime_error) << c.id;
        EXPECT_EQ(page.log, c.read) << c.id;
    }
}

} // namespace
} // namespace tuneboard::ui
