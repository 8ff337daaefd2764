// The text decoder on hand-made bodies: marks in places the encoder never puts them, capital
// runs, held spaces and line ends.

#include <gtest/gtest.h>

#include <string>

#include "WordFilterHarness.h"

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

}  // namespace
}  // namespace kelmo
