// Run table: records in buckets of eight, kept in order of use, and the run input.

#include "model/primitives/RunContextTable.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/RandomGenerator.h"
#include "model/primitives/ContextHashTable.h"

namespace kelmo {
namespace {

// The check words and the counts of the bucket at record 0, from its first place on.
std::vector<int> bucketChecks(const RunContextTable& table) {
    std::vector<int> checks;
    for (uint32_t j = 0; j < 8; ++j) checks.push_back(table.record(j).check);
    return checks;
}
std::vector<int> bucketCounts(const RunContextTable& table) {
    std::vector<int> counts;
    for (uint32_t j = 0; j < 8; ++j) counts.push_back(table.record(j).count);
    return counts;
}

// A table of one bucket: values 1 to 7 hash to the check words 1 to 7 and all share the bucket
// with the record of context 0 that the table starts with.
TEST(RunContextTable, FullBucketLosesPlaceSevenOnATie) {
    RunContextTable table(32);
    for (uint32_t v = 1; v <= 7; ++v) table.setContext(v, 5);
    EXPECT_EQ(bucketChecks(table), std::vector<int>({7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(bucketCounts(table), std::vector<int>({0, 1, 1, 1, 1, 1, 1, 1}));
    table.setContext(8, 5);  // places 6 and 7 both hold count 1
    EXPECT_EQ(bucketChecks(table), std::vector<int>({8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(bucketCounts(table), std::vector<int>({0, 1, 1, 1, 1, 1, 1, 1}));
}

TEST(RunContextTable, FullBucketLosesPlaceSixWhenItHoldsTheLowerCount) {
    RunContextTable table(32);
    for (int k = 0; k < 3; ++k) table.setContext(0, 5);  // context 0 runs on byte 5
    EXPECT_EQ(table.record(0).count, 3);
    for (uint32_t v = 1; v <= 7; ++v) table.setContext(v, 5);
    EXPECT_EQ(bucketCounts(table), std::vector<int>({0, 1, 1, 1, 1, 1, 1, 4}));
    table.setContext(8, 5);
    EXPECT_EQ(bucketChecks(table), std::vector<int>({8, 7, 6, 5, 4, 3, 2, 0}));
    EXPECT_EQ(bucketCounts(table), std::vector<int>({0, 1, 1, 1, 1, 1, 1, 4}));
}

TEST(RunContextTable, FoundRecordMovesToTheFront) {
    RunContextTable table(32);
    for (uint32_t v = 1; v <= 4; ++v) table.setContext(v, 9);
    table.setContext(2, 9);
    EXPECT_EQ(bucketChecks(table), std::vector<int>({2, 4, 3, 1, 0, 0, 0, 0}));
    EXPECT_EQ(bucketCounts(table), std::vector<int>({1, 1, 1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(table.currentRecord(), 0u);
}

TEST(RunContextTable, RunCountAndByte) {
    RunContextTable table(1 << 12);
    const uint32_t value = 0x12345;
    table.setContext(value, 0);
    const uint32_t first = (value * 8) & 1023;
    EXPECT_EQ(table.currentRecord(), first);
    EXPECT_EQ(table.record(first).check, ((value >> 16) ^ value) & 0xFFFF);
    for (int k = 0; k < 300; ++k) table.setContext(value, 0x41);
    EXPECT_EQ(table.record(first).count, 255);  // stops at 255
    table.setContext(value, 0x42);              // another byte restarts the run
    EXPECT_EQ(table.record(first).count, 1);
    EXPECT_EQ(table.record(first).byte, 0x42);
}

TEST(RunContextTable, RunPrediction) {
    RunContextTable table(1 << 12);
    table.setContext(7, 0);
    table.setContext(7, 0x41);  // run of one 0x41 = 0100 0001
    const int32_t m = 8 * log2Table(2);
    const struct {
        int partialByte, bitIndex;
        int32_t input;
    } cases[] = {
        {1, 0, -m},  {2, 1, m}, {3, 1, 0}, {0x41 >> 1 | 0x80, 7, m}, {0x40 >> 1 | 0x80, 7, m},
        {0x81, 7, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(table.runInput(c.partialByte, c.bitIndex), c.input) << c.partialByte;
    }
}

// The model set forms the run tables' inputs from the hashed table's run-input tables: they give
// runInput's value for every record and every partial byte.
TEST(RunContextTable, RunInputOfTheHashedTableAgrees) {
    RandomGenerator random;
    const ContextHashTable table(4096, 1, random);
    for (uint32_t count = 0; count < 256; ++count) {
        for (uint32_t byte = 0; byte < 256; ++byte) {
            const RunContextTable::Record record{0, static_cast<uint8_t>(count),
                                                 static_cast<uint8_t>(byte)};
            for (int bitIndex = 0; bitIndex < 8; ++bitIndex) {
                for (int low = 0; low < (1 << bitIndex); ++low) {
                    const int partial = (1 << bitIndex) | low;
                    ASSERT_EQ(table.runInputOf(count, byte, static_cast<uint32_t>(partial)),
                              RunContextTable::runInput(record, partial, bitIndex))
                        << count << " " << byte << " " << partial;
                }
            }
        }
    }
}

TEST(RunContextTable, OddSizesStayInsideTheTable) {
    // Whole buckets only: the mask then addresses no bucket beyond the end.
    const struct {
        int32_t bytes, records;
    } cases[] = {{0, 8}, {31, 8}, {100, 24}, {1 << 16, 1 << 14}, {(1 << 16) + 4, 1 << 14}};
    for (const auto& c : cases) {
        RunContextTable table(c.bytes);
        EXPECT_EQ(table.recordCount(), c.records) << c.bytes;
        for (uint32_t v = 0; v < 64; ++v) table.setContext(v * 0x9E3779B9u, 1);
    }
}

}  // namespace
}  // namespace kelmo
