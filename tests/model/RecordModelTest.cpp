// Tests of RecordModel: the record-length detection with its two candidates, and the contexts
// that depend on the detected length.
#include "model/RecordModel.h"

#include <gtest/gtest.h>

#include <string>

#include "SubModelDriver.h"

namespace kelmo {
namespace {

using Driver = test::SubModelDriver<RecordModel>;

// A record of the given length: one marker byte, then filler. The filler repeats at distance 1
// (never confirmed), so only the marker can confirm a distance.
std::string record(int length, char marker = 'X') {
    return marker + std::string(static_cast<size_t>(length - 1), '.');
}

TEST(RecordModelTest, DistanceIsFirstConfirmedAtItsFifthOrSeventhOccurrence) {
    struct Case {
        int distance;
        int firstConfirmedAt;  // the occurrence of the marker after which it is confirmed
        int column = 0;        // where the marker stands in its record
    };
    const Case cases[] = {{100, 5},
                          {16, 5},
                          {15, 7},
                          {10, 7},
                          {2, 7},
                          // The positions of a byte never seen are 0, and that agrees with a
                          // marker whose occurrences end at multiples of the distance.
                          {100, 4, 99}};
    for (const Case& c : cases) {
        std::string bytes(static_cast<size_t>(c.distance), '.');
        bytes[static_cast<size_t>(c.column)] = 'X';
        const size_t split = static_cast<size_t>(c.column) + 1;
        Driver driver;
        for (int occurrence = 1; occurrence <= c.firstConfirmedAt; ++occurrence) {
            // Code up to the marker, then look at the boundary right after it.
            driver.codeBytes(bytes.substr(0, split));
            const RecordModel& m = driver.model();
            const bool confirmed = m.candidateLength(1) == c.distance;
            EXPECT_EQ(confirmed, occurrence == c.firstConfirmedAt)
                << "distance " << c.distance << ", column " << c.column << ", occurrence "
                << occurrence;
            if (confirmed) {
                EXPECT_EQ(m.candidateCount(1), 1);
            }
            EXPECT_NE(m.candidateLength(2), c.distance);
            driver.codeBytes(bytes.substr(split));
        }
    }
}

TEST(RecordModelTest, LengthIsChosenAtTheSixteenthConfirmation) {
    Driver driver;
    for (int occurrence = 1; occurrence <= 20; ++occurrence) {
        driver.codeBytes("X");
        const RecordModel& m = driver.model();
        if (occurrence < 20) {
            EXPECT_EQ(m.recordLength(), 2) << occurrence;
            if (occurrence >= 5) {
                EXPECT_EQ(m.candidateCount(1), occurrence - 4);
            }
        } else {
            // Chosen at this boundary: the counts restart and the contexts already use it.
            EXPECT_EQ(m.recordLength(), 100);
            EXPECT_EQ(m.candidateCount(1), 0);
            EXPECT_EQ(m.candidateCount(2), 0);
            const uint32_t column = static_cast<uint32_t>(driver.state().bytePosition % 100);
            EXPECT_EQ(m.contextValue(6), column | (100u << 12));
        }
        driver.codeBytes(record(100).substr(1));
    }
}

TEST(RecordModelTest, RunsOfOneByteNeverConfirmADistance) {
    Driver driver;
    driver.codeBytes(std::string(3000, 'a'));
    const RecordModel& m = driver.model();
    EXPECT_EQ(m.candidateLength(1), 3);
    EXPECT_EQ(m.candidateLength(2), 4);
    EXPECT_EQ(m.candidateCount(1), 0);
    EXPECT_EQ(m.candidateCount(2), 0);
    EXPECT_EQ(m.recordLength(), 2);
}

TEST(RecordModelTest, SecondCandidateTakesOverAfterTheFirstWasChosen) {
    Driver driver;
    for (int i = 0; i < 40; ++i) driver.codeBytes(record(100, 'X'));
    // Chosen at the 20th record; the 20 after it keep counting without effect.
    EXPECT_EQ(driver.model().recordLength(), 100);
    EXPECT_EQ(driver.model().candidateCount(1), 20);

    for (int occurrence = 1; occurrence <= 20; ++occurrence) {
        driver.codeBytes(record(50, 'Y'));
        const RecordModel& m = driver.model();
        if (occurrence < 20) {
            EXPECT_EQ(m.recordLength(), 100) << occurrence;
        } else {
            EXPECT_EQ(m.recordLength(), 50);
            EXPECT_EQ(m.candidateCount(1), 0);
            EXPECT_EQ(m.candidateCount(2), 0);
        }
        if (occurrence >= 5) {
            EXPECT_EQ(m.candidateLength(1), 100);
            EXPECT_EQ(m.candidateLength(2), 50);
        }
    }
}

TEST(RecordModelTest, DistanceSinceTheLastOccurrenceOfTheByte) {
    struct Case {
        std::string bytes;
        uint32_t context0;  // 256 * last byte + min(255, distance to its previous occurrence)
    };
    const Case cases[] = {
        {"..........X", 256 * 'X' + 11},  // never seen: the distance is the position
        {"XabX", 256 * 'X' + 3},
        {std::string(300, '.') + "X", 256 * 'X' + 255},
    };
    for (const Case& c : cases) {
        Driver driver;
        driver.codeBytes(c.bytes);
        EXPECT_EQ(driver.model().contextValue(0), c.context0) << c.bytes.size();
    }
}

TEST(RecordModelTest, ContextsWithTheStartingLengthOfTwo) {
    Driver driver;
    driver.codeBytes("abcde");  // position 5: column 1, the byte one record back is 'd'
    const uint32_t c = 'e', c2 = 'd', cR = 'd', c2R = 'b', R = 2, col = 1;
    const uint32_t expected[RecordModel::contextCount] = {
        256 * c + 5,
        (c << 17) | (c2 << 9) | static_cast<uint32_t>(log16(5) >> 2),  // the pair "de" is new
        256 * c + cR,
        (cR << 10) | R | (c2R << 18),
        (cR << 10) | R | (col << 18),
        (c << 10) | R | (col << 18),
        col | (R << 12)};
    for (int i = 0; i < RecordModel::contextCount; ++i)
        EXPECT_EQ(driver.model().contextValue(i), expected[i]) << "context " << i;

    // A pair seen again gives the distance to its last occurrence.
    driver.codeBytes("vwxyzde");
    EXPECT_EQ(driver.model().contextValue(1) & 0x1FF, static_cast<uint32_t>(log16(7) >> 2));
}

TEST(RecordModelTest, AddsSixInputsPerContextOnEveryBit) {
    Driver driver;
    for (int i = 0; i < 24; ++i) {
        driver.codeBit(i % 2);
        EXPECT_EQ(driver.lastInputCount(), 42);
    }
}

}  // namespace
}  // namespace kelmo
