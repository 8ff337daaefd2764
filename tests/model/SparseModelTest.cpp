// Tests of SparseModel: the values of its pair and single-byte contexts after the first bytes.
#include "model/SparseModel.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "SubModelDriver.h"

namespace kelmo {
namespace {

using Driver = test::SubModelDriver<SparseModel>;

TEST(SparseModelTest, PairContextsAfterTheFirstBytes) {
    struct Case {
        std::string bytes;  // the last one is the most recent
        std::array<uint32_t, 8> pairs;
    };
    const Case cases[] = {
        {"\x01", {0x01, 0x01, 0x01, 0x01, 0, 0, 0, 0}},
        {"\x01\x02", {0x02, 0x02, 0x02, 0x02, 0x0100, 0x0100, 0, 0}},
        {"\x01\x02\x03", {0x010003, 0x03, 0x03, 0x03, 0x010200, 0x0200, 0x01, 0}},
        {"\x01\x02\x03\x04", {0x020004, 0x01000004, 0x04, 0x04, 0x020300, 0x01000300, 0x02, 0x01}},
        // Contexts 2 and 3 differ only in their second byte (5 and 6 back).
        {"\x01\x02\x03\x04\x05\x06",
         {0x040006, 0x03000006, 0x0206, 0x0106, 0x040500, 0x03000500, 0x0104, 0x03}},
        {"\x01\x02\x03\x04\x05\x06\x07\x08",
         {0x060008, 0x05000008, 0x0408, 0x0308, 0x060700, 0x05000700, 0x0306, 0x0105}},
    };
    for (const Case& c : cases) {
        Driver driver;
        driver.codeBytes(c.bytes);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(driver.model().pairContext(i), c.pairs[i])
                << c.bytes.size() << " bytes, context " << i;
    }
}

TEST(SparseModelTest, SingleContextsAreTheEightLastBytes) {
    Driver driver;
    driver.codeBytes("abcdefghij");
    for (int i = 0; i < 8; ++i) EXPECT_EQ(driver.model().singleContext(i), uint32_t('j' - i));
}

TEST(SparseModelTest, AddsFortyEightInputsPerTableOnEveryBit) {
    Driver driver;
    for (int i = 0; i < 24; ++i) {
        driver.codeBit(i % 5 == 0);
        EXPECT_EQ(driver.lastInputCount(), 96);
    }
}

}  // namespace
}  // namespace kelmo
