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

TEST(SparseModelTest, InputsAreThoseOfTwoTablesKeyedWithTheContexts) {
    // The pair table (4 units, mixed first) and the single-byte table (1 unit), keyed from the
    // bytes themselves and drawing from one random sequence of their own, give the same inputs.
    Driver driver;
    RandomGenerator random;
    const int32_t unit = 65536 << 1;
    ContextHashTable pairs(4 * unit, 8, random), singles(unit, 8, random);
    LogisticMixer mixer(SparseModel::inputCount, 1, 1, 0);
    std::string bytes(300, 'a');
    for (int i = 0; i < 60; ++i) bytes += "ab\x00\xFFrecord " + std::to_string(i % 7) + ";";
    for (size_t n = 0; n < bytes.size(); ++n) {
        for (int k = 7; k >= 0; --k) {
            const int bit = (static_cast<uint8_t>(bytes[n]) >> k) & 1;
            driver.codeBit(bit);
            mixer.train(bit);
            if (k == 0) {
                uint32_t c[9] = {};  // c[j]: the byte j back, once byte n is complete
                for (size_t j = 1; j <= 8 && j <= n + 1; ++j) c[j] = uint8_t(bytes[n + 1 - j]);
                const uint32_t pairValues[8] = {c[1] | c[3] << 16,      c[1] | c[4] << 24,
                                                c[1] | c[5] << 8,       c[1] | c[6] << 8,
                                                c[2] << 8 | c[3] << 16, c[2] << 8 | c[4] << 24,
                                                c[3] | c[6] << 8,       c[4] | c[8] << 8};
                for (int i = 0; i < 8; ++i) pairs.setContext(i, pairValues[i]);
                for (int i = 0; i < 8; ++i) singles.setContext(i, c[i + 1]);
            }
            pairs.mixInto(mixer, bit);
            singles.mixInto(mixer, bit);
            mixer.selectWeightSet(0, 1);
            mixer.computeOutput(bit);
            for (int i = 0; i < SparseModel::inputCount; ++i)
                ASSERT_EQ(driver.mixer().input(i), mixer.input(i))
                    << "byte " << n << " input " << i;
        }
    }
    EXPECT_EQ(driver.model().pairTable().bucketCount(), pairs.bucketCount());
    EXPECT_EQ(driver.model().singleTable().bucketCount(), singles.bucketCount());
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
