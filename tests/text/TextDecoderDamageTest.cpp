// The text decoder on damaged transformed streams: truncated, with flipped bytes, wrong length
// fields and random bytes. Each must end (with a report where the damage is structural) and
// never crash, hang or read out of bounds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "WordFilterHarness.h"

namespace kelmo {
namespace {

using namespace std::string_literals;
using test::WordFilterHarness;

struct Outcome {
    bool ended = false;  // -1 was returned within the bound
    std::string output;
    std::string messages;
};

// Decodes the stream as the trial decode would, with the flag of earlier damage cleared so
// that each case is judged on its own.
Outcome decodeDamaged(WordTransform& words, const std::string& stream) {
    words.corrupted = false;
    test::useTestDictionary(words, 0);
    Outcome outcome;
    testing::internal::CaptureStderr();
    {
        WordFilterHarness decoder(words);
        // A token restores at most a few hundred bytes, so this bound is never reached by a
        // decoder that makes progress.
        const size_t bound = 600 * stream.size() + 1000;
        outcome.output = decoder.decodeStream(stream, bound);
        outcome.ended = outcome.output.size() < bound && decoder.decodeNext() == -1;
    }
    outcome.messages = testing::internal::GetCapturedStderr();
    return outcome;
}

std::string encodeWith(WordTransform& words, const std::string& input, uint32_t options) {
    words.corrupted = false;
    test::useTestDictionary(words, options);
    WordFilterHarness encoder(words);
    return encoder.encodeText(input);
}

void setBigEndian(std::string& stream, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) stream[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

class TextDecoderDamage : public testing::Test {
  protected:
    void SetUp() override {
        const std::string text =
            "The question of a paragraph\nwith a break, and HELLO world. Say (hello) now\n"
            "internationally, unquestion\nline\n  next caf\xC3\xA9 \x01\x07 the end\n";
        good.push_back(encodeWith(words, text, test::textOptions));
        good.push_back(encodeWith(words, "one line\r\nwith more text\r\nand the end.\r\n",
                                  test::textOptions | OPTION_LINE_SPACE_SWAP));
        good.push_back(
            encodeWith(words, test::randomBytes(400, 3),
                       OPTION_DICTIONARY_WORDS | OPTION_LINE_END_MODEL | OPTION_PARTIAL_WORDS));
        good.push_back(encodeWith(words, "plain words\nwith line ends\n",
                                  OPTION_LINE_END_MODEL | OPTION_PLAIN_TEXT));
        for (const std::string& stream : good) ASSERT_GT(stream.size(), 20u);
    }

    WordTransform words;
    std::vector<std::string> good;
};

TEST_F(TextDecoderDamage, TruncatedStreamsAreReported) {
    for (const std::string& stream : good) {
        for (size_t length = 0; length < stream.size(); ++length) {
            const Outcome outcome = decodeDamaged(words, stream.substr(0, length));
            EXPECT_TRUE(outcome.ended) << length;
            EXPECT_EQ(outcome.output, "") << length;
            EXPECT_EQ(outcome.messages, "File is corrupted!\n") << length;
        }
    }
}

TEST_F(TextDecoderDamage, WrongLengthFieldsAreReported) {
    const std::string& stream = good[0];
    const uint32_t total = static_cast<uint32_t>(stream.size());
    std::vector<std::string> damaged;
    for (const uint32_t value : {0u, 5u, 9u, total - 1, total + 1, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        damaged.push_back(stream);
        setBigEndian(damaged.back(), 0, value);
    }
    for (const uint32_t value : {total - 13, total - 10, total, 0x80000000u, 0xFFFFFFFFu}) {
        damaged.push_back(stream);
        setBigEndian(damaged.back(), stream.size() - 4, value);
    }
    // The charset and the name parts of a short stream: a charset above 5, parts longer than
    // the stream, and parts that would leave the dictionary folder.
    const std::string shortStream = encodeWith(words, "hello", test::textOptions);
    for (const std::string& fields :
         {"\x06\x00"s, "\x00\x30"s, "\x00\x00\xFF"s, "\x00\x02/t"s, "\x00\x00\x02t/"s}) {
        damaged.push_back(shortStream);
        damaged.back().replace(6, fields.size(), fields);
    }
    // A mode other than 3, and the six bytes of an encoder whose dictionary did not load.
    damaged.push_back(stream);
    damaged.back()[4] = static_cast<char>(stream[4] & ~1);
    damaged.push_back(stream.substr(0, 4) + stream.substr(4, 2));
    setBigEndian(damaged.back(), 0, 0);

    for (size_t i = 0; i < damaged.size(); ++i) {
        const Outcome outcome = decodeDamaged(words, damaged[i]);
        EXPECT_TRUE(outcome.ended) << i;
        EXPECT_EQ(outcome.output, "") << i;
        EXPECT_EQ(outcome.messages.substr(0, 18), "File is corrupted!") << i;
        // Only this file ends: the flag that stops the later files of the run stays down.
        EXPECT_FALSE(words.corrupted) << i;
    }
}

TEST_F(TextDecoderDamage, NamePartsStayInsideTheDictionaryFolder) {
    // Dots and backslashes are ordinary bytes of a name part: the file looked for is still one
    // inside the folder, here one that does not exist.
    const std::string stream = encodeWith(words, "hello world, hello", test::textOptions);
    const std::string folder = test::textFixtureDirectory();
    // The dictionaries are loaded before the side stream is read: with a damaged trailer too,
    // the load's report is the one given.
    const struct {
        std::string fields, file;
        bool damagedTrailer;
    } cases[] = {
        {"\x00\x00\x02.."s, "vok-...dic", false},
        {"\x00\x00\x02.\\"s, "vok-.\\.dic", false},
        {"\x00\x02..\x04test"s, "vok-short-...dic", false},
        {"\x00\x00\x02.."s, "vok-...dic", true},
    };
    for (const auto& c : cases) {
        std::string damaged = stream;
        damaged.replace(6, c.fields.size(), c.fields);
        if (c.damagedTrailer) setBigEndian(damaged, damaged.size() - 4, 0xFFFFFFFFu);
        const Outcome outcome = decodeDamaged(words, damaged);
        EXPECT_TRUE(outcome.ended) << c.file;
        EXPECT_EQ(outcome.output, "") << c.file;
        EXPECT_EQ(outcome.messages, "Can't open dictionary " + folder + c.file + "\n");
    }
}

TEST_F(TextDecoderDamage, FlippedBytesEndTheFile) {
    for (const std::string& stream : good) {
        for (size_t at = 0; at < stream.size(); ++at) {
            for (const int change : {0x01, 0x80, 0xFF}) {
                std::string damaged = stream;
                damaged[at] = static_cast<char>(damaged[at] ^ change);
                EXPECT_TRUE(decodeDamaged(words, damaged).ended) << at << " " << change;
            }
        }
    }
}

TEST_F(TextDecoderDamage, DamagedCodewordsAndSideStreamsRaiseTheFlag) {
    // The body "hello", a space and a code byte at its very end: a codeword cut off. The file
    // ends there, without the held space.
    std::string cut =
        encodeWith(words, "hello internationally", test::textOptions & ~OPTION_LINE_END_MODEL);
    ASSERT_EQ(static_cast<uint8_t>(cut[13]), 0x82);
    cut[15] = static_cast<char>(0xF0);
    cut.erase(16, cut.size() - 20);
    setBigEndian(cut, 0, static_cast<uint32_t>(cut.size()));
    Outcome outcome = decodeDamaged(words, cut);
    EXPECT_TRUE(outcome.ended);
    EXPECT_TRUE(words.corrupted);
    EXPECT_EQ(outcome.output, "hello");
    EXPECT_EQ(outcome.messages, "File is corrupted!\n");

    // A side stream cut to one byte: decisions run past it.
    std::string side = good[0];
    const uint32_t sideLength = static_cast<uint8_t>(side[side.size() - 1]);
    ASSERT_GT(sideLength, 1u);
    side.erase(side.size() - 4 - sideLength + 1, sideLength - 1);
    setBigEndian(side, side.size() - 4, 1);
    setBigEndian(side, 0, static_cast<uint32_t>(side.size()));
    outcome = decodeDamaged(words, side);
    EXPECT_TRUE(outcome.ended);
    EXPECT_TRUE(words.corrupted);
    EXPECT_NE(outcome.messages.find("File is corrupted! (RangeCoder)\n"), std::string::npos);
}

TEST_F(TextDecoderDamage, RandomBytesEndTheFile) {
    for (uint32_t seed = 0; seed < 300; ++seed) {
        std::string stream = test::randomBytes(10 + seed % 200, seed);
        if (seed % 2) {
            // A sound header and trailer around random content, so the body and the side
            // stream are decoded.
            stream.replace(0, 6, good[seed % good.size()].substr(0, 6));
            if (seed % 4 == 1) stream.replace(6, 7, good[0].substr(6, 7));
            setBigEndian(stream, 0, static_cast<uint32_t>(stream.size()));
            setBigEndian(stream, stream.size() - 4, seed % 7);
        }
        EXPECT_TRUE(decodeDamaged(words, stream).ended) << seed;
    }
}

}  // namespace
}  // namespace kelmo
