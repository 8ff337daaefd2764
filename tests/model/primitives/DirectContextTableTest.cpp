// Direct table: rows per context value and the 1/128 update of the entry used last.

#include "model/primitives/DirectContextTable.h"

#include <gtest/gtest.h>

namespace kelmo {
namespace {

// Checks how a context value picks a row of 256 entries, and how a prediction call first trains
// the entry used before it and then moves to another. A fresh table starts on entry 0, so the
// first bit trains that entry whatever context was set. The mixer only collects the resulting
// input.
TEST(DirectContextTable, RowOfAValue) {
    const struct {
        int32_t entries;
        uint32_t value;
        // The value wraps at the number of rows: 65536 entries make 256 rows, so 300 becomes 44
        // and the base 44 * 256 = 11264.
        int32_t base;
    } cases[] = {{65536, 300, 11264}, {65536, 0, 0}, {65536, 255, 65280}, {131072, 300, 76800},
                 {256, 77, 0},        {0, 77, 0}};  // a table of less than a row gets one row
    for (const auto& c : cases) {
        DirectContextTable table(c.entries);
        table.setContext(c.value);
        EXPECT_EQ(table.contextBase(), c.base) << c.entries << " " << c.value;
        LogisticMixer mixer(8, 1, 1, 0);
        table.addPrediction(mixer, 1, 255);
        EXPECT_LT(table.currentEntry(), table.entryCount());
    }
}

TEST(DirectContextTable, TrainsTheEntryUsedLast) {
    DirectContextTable table(65536);
    LogisticMixer mixer(8, 1, 1, 0);
    table.setContext(300);
    table.addPrediction(mixer, 1, 1);  // trains entry 0, then uses 11264 + 1
    EXPECT_EQ(table.entry(0), 32768 + 256);
    EXPECT_EQ(table.currentEntry(), 11265);
    EXPECT_EQ(mixer.input(0), logit(2048));
    mixer.train(0);
    table.addPrediction(mixer, 0, 3);
    EXPECT_EQ(table.entry(11265), 32768 - 256);
    EXPECT_EQ(table.currentEntry(), 11267);
    mixer.train(0);
    for (int k = 0; k < 3000; ++k) {
        table.addPrediction(mixer, 1, 3);
        mixer.train(0);
    }
    // Steps of 1/128 round to zero near the ends, so the entry stalls 63 below 65536 here and at
    // 64 after the zeros.
    EXPECT_EQ(table.entry(11267), 65473);
    for (int k = 0; k < 3000; ++k) {
        table.addPrediction(mixer, 0, 3);
        mixer.train(0);
    }
    EXPECT_EQ(table.entry(11267), 64);
    table.addPrediction(mixer, 0, 3);
    EXPECT_EQ(mixer.input(0), logit(64 >> 4));
}

}  // namespace
}  // namespace kelmo
