// The text encoder's streams, byte for byte on small inputs, and round trips through the
// decoder for every behaviour of the transform.

#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "WordFilterHarness.h"

namespace kelmo {
namespace {

using namespace std::string_literals;
using test::textOptions;
using test::WordFilterHarness;

constexpr uint32_t noLineEnds = textOptions & ~OPTION_LINE_END_MODEL;

struct Stream {
    std::string header, body, side;
};

uint32_t bigEndianAt(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// Splits a stream that uses the one-dictionary header of the fixture (13 bytes).
Stream split(const std::string& stream) {
    Stream s;
    if (stream.size() < 17) return s;
    const uint32_t sideLength = bigEndianAt(stream, stream.size() - 4);
    s.header = stream.substr(0, 13);
    s.body = stream.substr(13, stream.size() - 17 - sideLength);
    s.side = stream.substr(stream.size() - 4 - sideLength, sideLength);
    return s;
}

// Encodes input, checks the length field, decodes the stream again with the same transform
// state and checks that every byte comes back and exactly the stream is read.
std::string roundTrip(const std::string& input, uint32_t options) {
    WordTransform words;
    test::useTestDictionary(words, options);
    std::string stream;
    {
        WordFilterHarness encoder(words);
        stream = encoder.encodeText(input);
    }
    EXPECT_GE(stream.size(), 10u);
    if (stream.size() >= 4) {
        EXPECT_EQ(bigEndianAt(stream, 0), stream.size());
    }
    WordFilterHarness decoder(words);
    const std::string restored = decoder.decodeStream(stream, input.size());
    EXPECT_EQ(restored, input);
    EXPECT_EQ(decoder.decodeNext(), -1);
    EXPECT_EQ(decoder.consumedBytes(), static_cast<int32_t>(stream.size()));
    return stream;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(digits[static_cast<uint8_t>(c) >> 4]);
        out.push_back(digits[static_cast<uint8_t>(c) & 15]);
    }
    return out;
}

TEST(TextEncoder, HeaderOfATextWithTheDictionary) {
    // Total 26, options 7B 30, charset 0, no short part, main part "test"; the body; one space
    // decision (between "Hello" and "world") flushed as five zero bytes; side length 5.
    EXPECT_EQ(hex(roundTrip("Hello world", textOptions)),
              "00 00 00 1A 7B 30 00 00 04 74 65 73 74 7F 82 20 83 00 00 00 00 00 00 00 00 05");
    EXPECT_EQ(hex(roundTrip("", textOptions)),
              "00 00 00 11 7B 30 00 00 04 74 65 73 74 00 00 00 00");
    // Without the dictionary the body follows the option bytes.
    EXPECT_EQ(hex(roundTrip("of", OPTION_LINE_END_MODEL | OPTION_PLAIN_TEXT)),
              "00 00 00 0C 2B 00 6F 66 00 00 00 00");
}

TEST(TextEncoder, BodiesAndSideStreams) {
    // Codewords: the = 80, hello = 82, world = 83, question = 85, line = 88, next = 8D,
    // say = 8E, now = 8F (cafe = 87).
    const struct {
        const char* name;
        uint32_t options;
        std::string input, body, side;
    } cases[] = {
        {"capitalised", noLineEnds, "Hello", "7F 82", ""},
        {"all capitals", noLineEnds, "HELLO world", "0C 82 20 83", ""},
        {"capitals then lower case", noLineEnds, "HELLOworld", "0C 82 0B 83", ""},
        {"mixed case", noLineEnds, "HeLLo", "7F 68 65 0C 6C 6C 0B 6F", ""},
        {"short words are literal", noLineEnds, "of a the", "6F 66 20 61 20 80", ""},
        {"prefix and suffix", noLineEnds, "questioning unquestion", "85 69 6E 67 20 75 6E 85", ""},
        {"comma after a word", noLineEnds, "hello, world", "82 20 08 2C 20 83", ""},
        {"parentheses", noLineEnds, "say (hello) now", "8E 20 28 0B 20 82 20 08 29 20 8F", ""},
        {"full stop that ends the file", noLineEnds, "hello.", "82 2E", ""},
        {"parenthesis that starts the file", noLineEnds, "(hello", "28 0B 20 82", ""},
        {"mark bytes", noLineEnds & ~OPTION_UTF8_LATIN, "\x06\x07\x08\x0B\x0C\x7F\x80"s,
         "06 06 06 07 06 08 06 0B 06 0C 06 7F 06 80", ""},
        {"folded UTF-8", noLineEnds, "\xC3\xA9t\xC3\xA9 \xC2\xB0", "E9 74 E9 20 06 B0", ""},
        {"LF inside a paragraph", textOptions, "hello\nworld", "82 20 83", "00 BF FF FF FE"},
        {"CR LF inside a paragraph", textOptions, "hello\r\nworld", "82 20 83", "00 7F FF FF FF"},
        {"CR LF after a full stop", textOptions, "hello.\r\nHello", "82 20 08 2E 07 7F 82", ""},
        {"lone LF in a CR LF file", textOptions, "the\r\nthe\nthe", "80 20 80 0A 80",
         "00 7F FF FF FF"},
        {"line feed before a letter", textOptions | OPTION_LINE_SPACE_SWAP, "line\nnext",
         "88 0A 20 8D", ""},
        {"line feed before one space", textOptions | OPTION_LINE_SPACE_SWAP, "line\n next",
         "88 20 8D", "00 BF FF FF FE"},
        {"line feed before two spaces", textOptions | OPTION_LINE_SPACE_SWAP, "line\n  next",
         "88 0A 20 20 20 8D", ""},
        {"line feed that ends the file", textOptions | OPTION_LINE_SPACE_SWAP, "end\n",
         "65 6E 64 0A 20", ""},
    };
    for (const auto& c : cases) {
        const Stream s = split(roundTrip(c.input, c.options));
        EXPECT_EQ(hex(s.body), c.body) << c.name;
        EXPECT_EQ(hex(s.side), c.side) << c.name;
    }
}

TEST(TextEncoder, RoundTrips) {
    const uint32_t binary = OPTION_DICTIONARY_WORDS | OPTION_LINE_END_MODEL | OPTION_PARTIAL_WORDS;
    std::string longWord(1500, 'q');
    longWord[700] = 'Q';
    const struct {
        const char* name;
        uint32_t options;
        std::string input;
    } cases[] = {
        {"sentence case and punctuation", textOptions,
         "The question of a paragraph: say \"hello\" (now), or HELLO-world; A. B? I'm OK.\n"},
        {"CR LF paragraphs with a lone LF", textOptions,
         "one line of text\r\nwith a break. New line\r\nhere\nlone, and\r\n\r\nthe end\r\n"},
        {"LF paragraphs", textOptions, "hello world\nwith more text\nand more.\n\nNew para\n\n\n"},
        {"line feeds and spaces swapped", textOptions | OPTION_LINE_SPACE_SWAP,
         "a\n\nb\n c\n  d\n   e\n\n \n  \nf \n"},
        {"UTF-8 letters", textOptions,
         "Caf\xC3\xA9 CAF\xC3\x89 caf\xC3\xA9s na\xC3\xAFve \xC3\x80 la"},
        {"long words", textOptions, longWord + " " + std::string(1100, 'x') + " internationalism"},
        {"control bytes in plain text", textOptions & ~OPTION_UTF8_LATIN,
         "tab\there\x01\x02 more\x80\xFF text\x00 and"s},
        {"control bytes in binary text", binary,
         "text \x01 more text with some words\x07\x02 and the rest of the line is text again "
         "\x03\x04 then\x80 words and more words after the run has ended\n"s},
        {"binary", binary, test::randomBytes(3000, 5)},
        {"binary without words", OPTION_LINE_END_MODEL, test::randomBytes(3000, 6)},
        {"words without case marks",
         OPTION_DICTIONARY_WORDS | OPTION_PLAIN_TEXT | OPTION_PARTIAL_WORDS,
         "Hello WORLD the International question"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        roundTrip(c.input, c.options);
    }
}

std::string repeat(const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

TEST(TextEncoder, RawRuns) {
    // Without OPTION_PLAIN_TEXT an escaped non-text byte starts a run of 32 characters copied
    // unchanged (so "the" stays literal); a non-text byte inside restarts the count (TAB is one,
    // CR and LF are not); a file dense in non-text bytes (over a quarter) continues with runs of
    // 128. With OPTION_PLAIN_TEXT no byte is non-text, so no run starts.
    const uint32_t binary = OPTION_DICTIONARY_WORDS | OPTION_PARTIAL_WORDS;
    const uint32_t plain = binary | OPTION_PLAIN_TEXT;
    const std::string thes = repeat(" the", 8);  // 32 characters
    const struct {
        const char* name;
        uint32_t options;
        std::string input, body;
    } cases[] = {
        {"run of 32", binary, "the \x80" + thes + " the",
         "80 20 06 80" + repeat(" 20 74 68 65", 8) + " 20 80"},
        {"restarted run", binary,
         "the \x80"
         "ab\x01" +
             thes + " the",
         "80 20 06 80 61 62 01" + repeat(" 20 74 68 65", 8) + " 20 80"},
        {"TAB restarts the run", binary, "the \x80\t" + thes + " the",
         "80 20 06 80 09" + repeat(" 20 74 68 65", 8) + " 20 80"},
        // Counted as text, the TAB would end the run one byte early, inside the last "the".
        {"TAB is non-text", binary, "the \x80\t" + thes + "the",
         "80 20 06 80 09" + repeat(" 20 74 68 65", 8) + " 80"},
        {"CR LF inside the run", binary, "the \x80\r\n" + repeat(" the", 7) + "ab the",
         "80 20 06 80 0D 0A" + repeat(" 20 74 68 65", 7) + " 61 62 20 80"},
        {"sparse non-text", binary, "\x07" + repeat("\x01", 10) + thes + " the",
         "06 07" + repeat(" 01", 10) + repeat(" 20 74 68 65", 8) + " 20 80"},
        {"dense non-text", binary, "\x07" + repeat("\x01", 3000) + thes + " the",
         "06 07" + repeat(" 01", 3000) + repeat(" 20 74 68 65", 9)},
        {"no run in plain text", plain, "the \x80\x01 the", "80 20 06 80 01 20 80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex(split(roundTrip(c.input, c.options)).body), c.body) << c.name;
}

TEST(TextEncoder, EachFileStartsWithoutAPreviousCharacter) {
    // The file before ends in a letter; the next one still starts as if nothing preceded it, so
    // its opening parenthesis is not set off from a word.
    WordTransform words;
    test::useTestDictionary(words, noLineEnds);
    {
        WordFilterHarness first(words);
        first.encodeText("hello");
    }
    test::useTestDictionary(words, noLineEnds);
    WordFilterHarness second(words);
    EXPECT_EQ(hex(split(second.encodeText("(hello")).body), "28 0B 20 82");
}

TEST(TextEncoder, LineEndContextsOnBothSides) {
    // The distance of a gap counts from 1 after the last line feed, for a CR LF pair from the
    // CR; bands of 5 and the character before the gap choose the context. Encoder and decoder
    // must train the same one. Only the first converted line break is followed by the state bit.
    const struct {
        const char* name;
        std::string input;
        int32_t context;
        uint32_t spaces, breaks;
        int32_t decisions;
    } cases[] = {
        {"CR LF from the CR at distance 4", "abc\r\nef", 92, 1, 5, 2},
        {"LF at distance 5", "abcd\nef", 172, 1, 5, 2},
        {"space counted from the line feed", "ab\nabcd efg", 172, 5, 1, 3},
        {"space after a comma", "ab, cd", 152, 5, 1, 1},
        {"CR LF after a full stop", "xy.\r\ncd", 157, 1, 5, 2},
        {"second line break", "ab\ncd\nef", 92, 1, 5, 3},
    };
    for (const auto& c : cases) {
        WordTransform words;
        test::useTestDictionary(words, textOptions);
        std::string stream;
        {
            WordFilterHarness encoder(words);
            stream = encoder.encodeText(c.input);
        }
        EXPECT_EQ(words.lineEnd.decisionCount, c.decisions) << c.name;
        EXPECT_EQ(words.lineEnd.spaceCount[c.context], c.spaces) << c.name;
        EXPECT_EQ(words.lineEnd.breakCount[c.context], c.breaks) << c.name;
        WordFilterHarness decoder(words);
        EXPECT_EQ(decoder.decodeStream(stream, c.input.size()), c.input) << c.name;
        EXPECT_EQ(words.lineEnd.spaceCount[c.context], c.spaces) << c.name;
        EXPECT_EQ(words.lineEnd.breakCount[c.context], c.breaks) << c.name;
    }
}

TEST(TextEncoder, SecondCharsetPair) {
    // The text is written in pair 1 (e-acute = 0x82, capital 0x90); pair 0 of the dictionary
    // holds cafe with 0xE9. The capital is a code byte and escaped. Pair 1's letters 0x82 and
    // 0x85 are no code bytes, so cafe, word 8, has the eighth code byte 0x89.
    WordTransform words;
    test::useTestDictionary(words, noLineEnds & ~OPTION_UTF8_LATIN);
    words.byteFrequency[0x82] = 100;
    const std::string input = "caf\x82 CAF\x90 Caf\x82";
    WordFilterHarness encoder(words);
    const std::string stream = encoder.encodeText(input);
    ASSERT_GT(stream.size(), 13u);
    EXPECT_EQ(stream[6], 1);
    EXPECT_EQ(hex(split(stream).body), "89 20 0C 63 61 66 06 90 20 7F 89");
    WordFilterHarness decoder(words);
    EXPECT_EQ(decoder.decodeStream(stream, input.size()), input);
}

TEST(TextEncoder, StopsAtOnceAfterADamagedStream) {
    WordTransform words;
    test::useTestDictionary(words, noLineEnds);
    words.corrupted = true;
    WordFilterHarness encoder(words);
    EXPECT_EQ(split(encoder.encodeText("hello world")).body, "");
}

TEST(TextEncoder, BadUtf8EndsTheBody) {
    WordTransform words;
    test::useTestDictionary(words, noLineEnds);
    WordFilterHarness encoder(words);
    EXPECT_EQ(hex(split(encoder.encodeText("the \xE9t\xC3\xA9")).body), "80 20");
}

}  // namespace
}  // namespace kelmo
