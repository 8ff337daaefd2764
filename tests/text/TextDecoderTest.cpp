// The text decoder on hand-made bodies: marks in places the encoder never puts them, capital
// runs, held spaces and line ends.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "WordFilterHarness.h"
#include "coder/ArithmeticCoder.h"
#include "model/CodingState.h"

namespace kelmo {
namespace {

using namespace std::string_literals;

// A stream with the fixture dictionary, options 5B 30 (words, surrounding marks, plain text,
// case marks, UTF-8 folding; no line-end model), the body and an empty side stream.
std::string streamWithBody(const std::string& body) {
    std::string stream = "\0\0\0\0\x5B\x30\x00\x00\x04test"s + body + "\0\0\0\0"s;
    const uint32_t total = static_cast<uint32_t>(stream.size());
    for (int i = 0; i < 4; ++i) stream[i] = static_cast<char>(total >> (24 - 8 * i));
    return stream;
}

TEST(TextDecoder, HandMadeBodies) {
    const struct {
        const char* name;
        std::string body, text;
    } cases[] = {
        {"no space after, without a space",
         "\x0B"
         "a",
         "a"},
        {"no space after, with a space", "\x0B a", "a"},
        {"no space before, without a held space",
         "\x08"
         "a",
         "a"},
        {"no space before, with a held space", "a \x08,", "a,"},
        {"literal capital ends a capital run",
         "\x0C"
         "aAb",
         "AAb"},
        {"capital run over a codeword and a space", "\x0C\x82 \x82", "HELLO hello"},
        {"capital codeword", "\x7F\x82", "Hello"},
        {"capital of a folded letter", "\x7F\xE9t\xE9", "\xC3\x89t\xC3\xA9"},
        {"CR LF mark",
         "a\x07"
         "b",
         "a\r\nb"},
        {"escaped capital mark", "\x06\x7F", "\x7F"},
        {"held space at the end", "a ", "a "},
        {"empty body", "", ""},
    };
    for (const auto& c : cases) {
        WordTransform words;
        test::useTestDictionary(words, 0);
        test::WordFilterHarness decoder(words);
        EXPECT_EQ(decoder.decodeStream(streamWithBody(c.body), 100), c.text) << c.name;
        EXPECT_FALSE(words.corrupted) << c.name;
    }
}

TEST(TextDecoder, ExtractionSpoolsTheStreamFromTheCoder) {
    // Without a transformed file the decoder first copies the stream from the coder: the 4-byte
    // total and then total - 4 bytes, whatever they hold, with a progress counter at index
    // 16384 of the copy. The byte coded after the stream must come next from the coder.
    std::string text;
    for (int i = 0; text.size() < 32000; ++i) text += "Question " + std::to_string(i) + ", more\n";
    std::string stream;
    {
        WordTransform words;
        test::useTestDictionary(words, test::textOptions);
        test::WordFilterHarness encoder(words);
        stream = encoder.encodeText(text);
    }
    ASSERT_GT(stream.size(), 4u + 16384u);
    ASSERT_LT(stream.size(), 4u + 32768u);
    const std::string counter = "     16384 \b\b\b\b\b\b\b\b\b\b\b";
    const struct {
        const char* name;
        std::string stream, text, printed, messages;
    } cases[] = {
        {"transformed text", stream, text, counter, ""},
        {"total below the header",
         "\0\0\0\x07"
         "abc"s,
         "", "", "File is corrupted!\n"},
        {"total below 4", "\0\0\0\x02"s, "", "", "File is corrupted!\n"},
    };
    for (const auto& c : cases) {
        CodingState state;
        state.setLevel(0);
        std::FILE* archive = std::tmpfile();
        {
            ArithmeticCoder coder(CoderMode::Compress, archive, state);
            for (const char b : c.stream) coder.encodeByte(static_cast<uint8_t>(b));
            coder.encodeByte(0xA5);
            coder.flush();
        }
        std::rewind(archive);
        CodingState decoding;
        decoding.setLevel(0);
        ArithmeticCoder coder(CoderMode::Decompress, archive, decoding);
        WordTransform words;
        test::useTestDictionary(words, 0);
        std::string restored;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        {
            WordFilter decoder(&coder, words);
            for (int b; restored.size() <= c.text.size() && (b = decoder.decode()) >= 0;)
                restored.push_back(static_cast<char>(b));
        }
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.name;
        EXPECT_EQ(messages, c.messages) << c.name;
        EXPECT_TRUE(restored == c.text) << c.name;
        EXPECT_EQ(coder.decodeByte(), 0xA5) << c.name;
        std::fclose(archive);
    }
}

}  // namespace
}  // namespace kelmo
