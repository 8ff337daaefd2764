// Tests of dictionary discovery and of the text analysis: the samples, the statistics, the
// choice of dictionaries and the options it leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Platform.h"
#include "text/WordTransform.h"

namespace kelmo {
namespace {

const std::string kAnalysisDictionaries =
    std::string(KELMO_SOURCE_DIR) + "/tests/files/dictionaries/analysis/";
const std::string kShippedDictionaries = std::string(KELMO_SOURCE_DIR) + "/Lexomat/";

struct Analysis {
    int32_t result = 0;
    std::unique_ptr<WordTransform> words = std::make_unique<WordTransform>();
};

Analysis analyzeFile(const std::string& path, const std::string& folder) {
    Analysis a;
    a.words->dictionaryDirectory = folder;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr) << path;
    if (file == nullptr) return a;
    a.words->prepareTextAnalysis();
    a.result = a.words->analyzeText(file);
    std::fclose(file);
    return a;
}

// Analyses 2000 bytes that are never sampled followed by the body.
Analysis analyze(const std::string& body, const std::string& folder = kAnalysisDictionaries) {
    const test::Workspace work;
    work.write("text", std::string(2000, 'y') + body);
    return analyzeFile(work / "text", folder);
}

std::string repeat(const std::string& unit, int32_t count) {
    std::string s;
    for (int32_t i = 0; i < count; ++i) s += unit;
    return s;
}

// Encodes UTF-8 text in a single-byte encoding given by its letters beyond ASCII (UTF-8) and
// their bytes; without letters, code points below 256 become their byte (Latin-1).
std::string encode(const std::string& utf8, const std::string& letters = "",
                   const std::string& bytes = "") {
    auto decode = [](const std::string& text) {
        std::u32string points;
        for (size_t i = 0; i < text.size();) {
            const uint8_t c = static_cast<uint8_t>(text[i]);
            if (c < 0x80) {
                points.push_back(c);
                i += 1;
            } else {
                points.push_back((c & 0x1F) << 6 | (static_cast<uint8_t>(text[i + 1]) & 0x3F));
                i += 2;
            }
        }
        return points;
    };
    const std::u32string from = decode(letters);
    std::string out;
    for (const char32_t point : decode(utf8)) {
        const size_t at = from.find(point);
        if (point < 0x80 || letters.empty()) {
            out.push_back(static_cast<char>(point));
        } else {
            EXPECT_NE(at, std::u32string::npos);
            out.push_back(at == std::u32string::npos ? '?' : bytes[at]);
        }
    }
    return out;
}

TEST(TextAnalysisTest, SamplesSkipTheFirst2000Bytes) {
    struct Case {
        int32_t length, sampleCount, sampleLength, sampleBytes;
    };
    const Case cases[] = {
        {2000, 0, 0, 0},          {2001, 1, 1, 1},           {53199, 1, 51199, 51199},
        {53200, 5, 10240, 51200}, {100000, 5, 10240, 51200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const Analysis a = analyze(std::string(c.length - 2000, 'x'));
        const TextStatistics& s = a.words->statistics;
        EXPECT_EQ(s.sampleCount, c.sampleCount);
        EXPECT_EQ(s.sampleLength, c.sampleLength);
        EXPECT_EQ(s.sampleBytes, c.sampleBytes);
        EXPECT_EQ(a.words->byteFrequency['x'], c.sampleBytes);
        EXPECT_EQ(a.words->byteFrequency['y'], 0);
    }
    // Up to 2000 bytes a file is never text.
    EXPECT_EQ(analyze(std::string()).result, 0);
}

TEST(TextAnalysisTest, KeepsUtf8LatinOnlyForValidPairs) {
    const std::string valid = "the cat caf\xc3\xa9 dog ";
    struct Case {
        const char* name;
        std::string body;
        bool kept;
        int32_t foldedE9;  // a valid pair counts as one byte, (C3 - C2) * 64 + A9 = E9
    };
    const Case cases[] = {
        {"pairs", repeat(valid, 200), true, 200},
        // Once the option is gone, pairs count as their two bytes.
        {"one lone E9", repeat(valid, 100) + "\xe9 " + repeat(valid, 100), false, 101},
        {"ascii", repeat("the cat cafe dog ", 200), false, 0},
        // The byte after a line feed is never analysed, so the pair's second byte stands alone.
        {"pair after a line feed", repeat("the cat \xc3\xa9\n\xc3\xa9 dog ", 200), false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Analysis a = analyze(c.body);
        ASSERT_GT(a.result, 0);
        EXPECT_EQ((a.words->options & OPTION_UTF8_LATIN) != 0, c.kept);
        EXPECT_EQ(a.words->byteFrequency[0xE9], c.foldedE9);
    }
}

TEST(TextAnalysisTest, ChoosesTheDictionariesWithTheMostHits) {
    // vok-alpha.dic and vok-beta.dic hold the same words: the first listed wins the tie.
    const Analysis a = analyze(repeat("the cat and the dog ", 100));
    ASSERT_GT(a.result, 0);
    EXPECT_EQ(a.words->dictionaryCount, 3);
    ASSERT_EQ(a.words->mainDictionary, 0);
    EXPECT_EQ(a.words->dictionaryNames[0], "vok-alpha.dic");
    EXPECT_EQ(a.words->dictionaryHits[0], 500);
    EXPECT_EQ(a.words->dictionaryHits[1], 500);
    EXPECT_EQ(a.words->totalHits, 500);
    EXPECT_EQ(a.words->mainPartLength, 5);
    EXPECT_EQ(a.words->shortDictionary, -1);
    EXPECT_EQ(a.words->shortPartLength, 0);
}

TEST(TextAnalysisTest, ShortDictionaryNeedsTenHits) {
    // 900 sampled bytes: the share rule asks for 900 / 96 = 9 hits, the count rule for 10.
    for (const int32_t hits : {9, 10}) {
        SCOPED_TRACE(hits);
        std::string body = repeat("zebra ", hits);
        body += std::string(900 - body.size(), 'q');
        const Analysis a = analyze(body);
        EXPECT_EQ(a.words->dictionaryHits[2], hits);
        EXPECT_EQ(a.words->mainDictionary, -1);
        EXPECT_EQ(a.words->shortDictionary, hits >= 10 ? 2 : -1);
        EXPECT_EQ(a.words->shortPartLength, hits >= 10 ? 2 : 0);
        EXPECT_EQ((a.words->options & OPTION_DICTIONARY_WORDS) != 0, hits >= 10);
    }
}

TEST(TextAnalysisTest, WordHitsNeedThreeLettersAndTheWholeWord) {
    struct Case {
        const char* unit;
        int32_t hits;
    };
    const Case cases[] = {
        {"of to ", 0},
        {"cat ", 100},
        {"Cat ", 100},  // lowered before the lookup
        {"cats ", 0},
        // The byte read after a line feed (here the c) is skipped, so only the first cat hits.
        {"cat\n", 1},
        {"cat\r\n", 1},
        // The byte after a CR is no letter either: "at" remains.
        {"\rcat", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.unit)));
        const Analysis a = analyze(repeat(c.unit, 100));
        EXPECT_EQ(a.words->dictionaryHits[0], c.hits);
    }
}

TEST(TextAnalysisTest, PunctuationCountsFollowThePreviousByte) {
    struct Case {
        const char* unit;
        int32_t afterLetter, afterOther;
    };
    const Case cases[] = {
        {"cat. ", 100, 0},
        // A space or a control byte becomes the previous byte too.
        {"cat .", 0, 100},
        {"cat\x01.", 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.unit)));
        const TextStatistics s = analyze(repeat(c.unit, 100)).words->statistics;
        EXPECT_EQ(s.punctAfterLetter, c.afterLetter);
        EXPECT_EQ(s.punctAfterOther, c.afterOther);
    }
}

TEST(TextAnalysisTest, LineBreaksAndIndentation) {
    struct Case {
        const char* unit;
        int32_t indented, wordBreaks, otherBreaks;
    };
    const Case cases[] = {
        {"cat\n cat ", 100, 100, 0}, {"cat\n\tcat ", 0, 0, 100},  // only a space is a blank
        {"cat\n  cat ", 0, 0, 100},  {"cat\ncat ", 0, 100, 0},   {"cat.\ncat ", 0, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.unit)));
        const TextStatistics s = analyze(repeat(c.unit, 100)).words->statistics;
        EXPECT_EQ(s.indentedLines, c.indented);
        EXPECT_EQ(s.wordBreaks, c.wordBreaks);
        EXPECT_EQ(s.otherBreaks, c.otherBreaks);
    }
}

TEST(TextAnalysisTest, OptionsLeftByTheAnalysis) {
    struct Case {
        const char* name;
        std::string body;
        int32_t result;
    };
    const Case cases[] = {
        // Dictionary words, no line breaks, no punctuation.
        {"words", repeat("the cat and the dog ", 100),
         OPTION_PARTIAL_WORDS | OPTION_CASE_MARKS | OPTION_WORD_SURROROUNDING_MODELING |
             OPTION_PLAIN_TEXT | OPTION_DICTIONARY_WORDS},
        // Line breaks between words keep the line-end model ...
        {"paragraph lines", repeat("cat and the dog\nbird ", 100),
         OPTION_PARTIAL_WORDS | OPTION_CASE_MARKS | OPTION_WORD_SURROROUNDING_MODELING |
             OPTION_LINE_END_MODEL | OPTION_PLAIN_TEXT | OPTION_DICTIONARY_WORDS},
        // ... and paragraph lines starting with one space swap the space after each line feed.
        {"indented paragraph lines", repeat("cat and the dog\n bird ", 100),
         OPTION_PARTIAL_WORDS | OPTION_CASE_MARKS | OPTION_WORD_SURROROUNDING_MODELING |
             OPTION_LINE_SPACE_SWAP | OPTION_LINE_END_MODEL | OPTION_PLAIN_TEXT |
             OPTION_DICTIONARY_WORDS},
        // Control bytes: binary text if the words fit a dictionary, else no text at all.
        {"control bytes with words", repeat("the cat\x01\x02 dog ", 100),
         OPTION_PARTIAL_WORDS | OPTION_CASE_MARKS | OPTION_DICTIONARY_WORDS},
        {"control bytes without words", repeat("xyz\x01\x02 qqq ", 100), 0},
        // A dominant repeat distance (14 x hist[14] > 65536) marks records: without plain text
        // the words are given up; a plain text keeps them.
        {"control bytes in records", repeat("the cat\x01\x02 dog ", 4000), 0},
        {"plain text with a long period", repeat("cat dog fish bird ", 3000),
         OPTION_PARTIAL_WORDS | OPTION_CASE_MARKS | OPTION_WORD_SURROROUNDING_MODELING |
             OPTION_PLAIN_TEXT | OPTION_DICTIONARY_WORDS},
        // No dictionary word and no line breaks: nothing is left.
        {"no words", repeat("xyz qqq ", 100), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Analysis a = analyze(c.body);
        EXPECT_EQ(a.result, c.result) << std::hex << a.result;
    }
}

TEST(TextAnalysisTest, RepeatDistancesAndMarkup) {
    struct Case {
        const char* name;
        std::string body;
        int32_t best, bestCount, markup;
    };
    const Case cases[] = {
        // First occurrences lie more than 1023 bytes behind position 0 and are not counted.
        {"period 4", repeat("abcd", 500), 4, 1996, 1},
        // A byte equal to the previous one is no repeat.
        {"doubled bytes", repeat("aabb", 500), 4, 998, 1},
        // 500 angles in 1000 bytes: q = 40, markup = 500 / 40 + 1.
        {"angles", repeat("<>xy", 250), 4, 996, 13},
        // 40 angles are not more than q.
        {"few angles", repeat("<abcdefghijklmnopqrstuvwx", 40), 25, 975, 1},
        // Under 25 bytes q is 0.
        {"tiny", "<><><", 2, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextStatistics s = analyze(c.body).words->statistics;
        EXPECT_EQ(s.best, c.best);
        EXPECT_EQ(s.bestCount, c.bestCount);
        EXPECT_EQ(s.markup, c.markup);
    }
}

TEST(TextAnalysisTest, ListsMatchingRegularFilesOnly) {
    const test::Workspace work;
    const std::string& folder = work.path();
    const std::string dictionary = "0\n" + std::string(12, '\n') + "cat\n";
    for (const char* name :
         {"vok-b.dic", "vok-a.dic", "VOK-c.dic", "vok-e.txt", "vok-short-.dic"}) {
        test::writeFile(folder + name, dictionary);
    }
    std::filesystem::create_directory(folder + "vok-d.dic");
    WordTransform words;
    words.scanDictionaries(folder);
    ASSERT_EQ(words.dictionaryCount, 3);
    EXPECT_EQ(words.dictionaryNames[0], "vok-a.dic");
    EXPECT_EQ(words.dictionaryNames[1], "vok-b.dic");
    EXPECT_EQ(words.dictionaryNames[2], "vok-short-.dic");
    EXPECT_EQ(words.sampleWords.count("cat"), 3u);
}

TEST(TextAnalysisTest, RegistersAt255Dictionaries) {
    const test::Workspace work;
    const std::string& folder = work.path();
    for (int i = 0; i < 256; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "vok-%03d.dic", i);
        test::writeFile(folder + name, "0\n" + std::string(12, '\n') + "word" + name + "\n");
    }
    WordTransform words;
    words.scanDictionaries(folder);
    EXPECT_EQ(words.dictionaryCount, 255);
    EXPECT_EQ(words.dictionaryNames[254], "vok-254.dic");
    EXPECT_EQ(words.sampleWords.count("wordvok-255.dic"), 0u);
}

TEST(TextAnalysisTest, SamplesTwoHundredWordsAndTheirPairVariants) {
    const test::Workspace work;
    const std::string& folder = work.path();
    std::string dictionary = "0\n\n\xe9\n\n\x82\n" + std::string(8, '\n');
    for (int i = 0; i < 201; ++i) dictionary.append("w").append(std::to_string(i)).append("\xe9\n");
    test::writeFile(folder + "vok-x.dic", dictionary);
    WordTransform words;
    words.scanDictionaries(folder);
    EXPECT_EQ(words.letterTable[0xE9], 1);
    EXPECT_EQ(words.letterTable[0x82], 1);
    EXPECT_EQ(words.sampleWords.count("w0\xe9"), 1u);
    EXPECT_EQ(words.sampleWords.count("w0\x82"), 1u);  // the variant in pair 1
    EXPECT_EQ(words.sampleWords.count("w199\xe9"), 1u);
    EXPECT_EQ(words.sampleWords.count("w199\x82"), 0u);  // the 200th word has no variants
    EXPECT_EQ(words.sampleWords.count("w200\xe9"), 0u);
    EXPECT_EQ(words.sampleWords.size(), 399u);
}

TEST(TextAnalysisTest, FolderWithoutDictionariesIsScannedAgain) {
    const test::Workspace work;
    const std::string& folder = work.path();
    WordTransform words;
    words.dictionaryDirectory = folder;
    words.prepareTextAnalysis();
    EXPECT_EQ(words.dictionaryCount, 0);
    EXPECT_EQ(words.options, MODE3_PRESET_OPTIONS);
    test::writeFile(folder + "vok-a.dic", "0\n" + std::string(12, '\n') + "cat\n");
    words.prepareTextAnalysis();
    EXPECT_EQ(words.dictionaryCount, 1);
    // Once words are sampled the folder is not read again.
    test::writeFile(folder + "vok-b.dic", "0\n" + std::string(12, '\n') + "dog\n");
    words.prepareTextAnalysis();
    EXPECT_EQ(words.dictionaryCount, 1);

    // No folder at all: no dictionary, and the analysis still runs.
    WordTransform none;
    none.dictionaryDirectory.clear();
    none.prepareTextAnalysis();
    EXPECT_EQ(none.dictionaryCount, 0);
}

TEST(TextAnalysisTest, FindsTheFolderBesideTheProgram) {
    const test::Workspace work;
    const std::string& root = work.path();
    std::filesystem::create_directories(root + "plain/Lexomat");
    std::filesystem::create_directories(root + "usr/bin");
    std::filesystem::create_directories(root + "usr/share/kelmo/Lexomat");
    EXPECT_EQ(WordTransform::dictionaryDirectoryFor(root + "plain/kelmo"), root + "plain/Lexomat/");
    EXPECT_EQ(WordTransform::dictionaryDirectoryFor(root + "usr/bin/kelmo"),
              root + "usr/bin/../share/kelmo/Lexomat/");
    EXPECT_EQ(WordTransform::dictionaryDirectoryFor(root + "other/kelmo"), root + "other/Lexomat/");
    EXPECT_EQ(WordTransform::dictionaryDirectoryFor(""), "");
}

// A text of each shipped language in UTF-8 and in each encoding of its dictionary's pairs, the
// dictionary that the analysis must choose for it and the pair that the encoder then takes.
struct LanguageCase {
    const char* name;
    std::string text;
    const char* dictionary;
    int32_t charsetIndex;
};

std::vector<LanguageCase> languageCases() {
    const std::string german =
        "Es war einmal ein K\u00f6nig, der hatte drei S\u00f6hne. Der \u00e4lteste Sohn wollte "
        "\u00fcber die Berge gehen und die Welt sehen, aber sein Vater sagte, dass er bleiben "
        "m\u00fcsse. Wir k\u00f6nnen nicht wissen, was morgen geschieht. Die Stra\u00dfe "
        "f\u00fchrt durch den gro\u00dfen Wald, wo die B\u00e4ume sehr alt sind. ";
    const std::string french =
        "Il \u00e9tait une fois un roi qui avait trois fils. Le plus \u00e2g\u00e9 voulait voir "
        "le monde, mais son p\u00e8re lui a dit qu'il devait rester \u00e0 la maison. Nous ne "
        "savons pas ce qui arrivera demain, mais nous devons \u00eatre pr\u00eats. ";
    const std::string polish =
        "Dawno temu \u017cy\u0142 sobie kr\u00f3l, kt\u00f3ry mia\u0142 trzech syn\u00f3w. "
        "Najstarszy syn chcia\u0142 zobaczy\u0107 \u015bwiat, ale ojciec powiedzia\u0142, "
        "\u017ce musi zosta\u0107 w domu. Nie wiemy, co b\u0119dzie jutro, ale musimy by\u0107 "
        "gotowi. Droga prowadzi przez wielki las, gdzie drzewa s\u0105 bardzo stare. ";
    const std::string russian =
        "\u041c\u044b \u043d\u0435 \u0437\u043d\u0430\u0435\u043c, \u0447\u0442\u043e "
        "\u0431\u0443\u0434\u0435\u0442 \u0437\u0430\u0432\u0442\u0440\u0430, \u043d\u043e "
        "\u043c\u044b \u0434\u043e\u043b\u0436\u043d\u044b \u0431\u044b\u0442\u044c "
        "\u0433\u043e\u0442\u043e\u0432\u044b. \u042d\u0442\u043e \u043e\u0447\u0435\u043d\u044c "
        "\u0445\u043e\u0440\u043e\u0448\u043e, \u0438 \u044f \u0437\u043d\u0430\u044e, "
        "\u0447\u0442\u043e \u0442\u044b \u0441\u043a\u0430\u0437\u0430\u043b. ";
    // The Russian alphabet in Unicode order with yo last, and its bytes in four encodings.
    std::string cyrillic, cp1251, cp866;
    const std::string koi8r =
        "\xe1\xe2\xf7\xe7\xe4\xe5\xf6\xfa\xe9\xea\xeb\xec\xed\xee\xef\xf0\xf2\xf3\xf4\xf5\xe6\xe8"
        "\xe3\xfe\xfb\xfd\xff\xf9\xf8\xfc\xe0\xf1\xc1\xc2\xd7\xc7\xc4\xc5\xd6\xda\xc9\xca\xcb\xcc"
        "\xcd\xce\xcf\xd0\xd2\xd3\xd4\xd5\xc6\xc8\xc3\xde\xdb\xdd\xdf\xd9\xd8\xdc\xc0\xd1\xa3\xb3";
    std::string iso8859_5;
    for (int b = 0xB0; b < 0xF0; ++b) iso8859_5 += static_cast<char>(b);
    iso8859_5 += "\xf1\xa1";
    for (char32_t point = 0x410; point < 0x450; ++point) {
        cyrillic += static_cast<char>(0xC0 | point >> 6);
        cyrillic += static_cast<char>(0x80 | (point & 0x3F));
        cp1251 += static_cast<char>(0xC0 + (point - 0x410));
        cp866 += static_cast<char>(point < 0x440 ? 0x80 + (point - 0x410) : 0xE0 + (point - 0x440));
    }
    cyrillic += "\u0451\u0401";
    cp1251 += "\xb8\xa8";
    cp866 += "\xf1\xf0";
    const std::string spanish =
        "Hab\u00eda una vez un rey que ten\u00eda tres hijos. El mayor quer\u00eda ver el mundo, "
        "pero su padre le dijo que deb\u00eda quedarse en casa. No sabemos qu\u00e9 pasar\u00e1 "
        "ma\u00f1ana, pero tenemos que estar preparados. El camino pasa por un bosque muy grande, "
        "donde los \u00e1rboles son muy viejos. ";
    const std::string italian =
        "C'era una volta un re che aveva tre figli. Il pi\u00f9 grande voleva vedere il mondo, ma "
        "suo padre gli disse che doveva restare a casa. Non sappiamo che cosa succeder\u00e0 "
        "domani, per\u00f2 dobbiamo essere pronti. La strada passa per un bosco molto grande, dove "
        "gli alberi sono molto vecchi. ";
    // A dash beyond Latin-1 ends the folding of two-byte UTF-8 letters: the text is read as raw
    // bytes, which only the UTF-8 dictionaries know.
    const std::string dash = "\u2013 ";
    const std::string polishLetters =
        "\u0105\u0107\u0119\u0142\u0144\u00f3\u015b\u017a\u017c\u0104\u0106\u0118\u0141\u0143\u00d3"
        "\u015a\u0179\u017b";
    return {
        {"German Latin-1", encode(german), "vok-de-2.dic", 0},
        {"German UTF-8 within Latin-1", german, "vok-de-2.dic", 0},
        {"German UTF-8", german + dash, "vok-de-u8.dic", 0},
        {"German CP850", encode(german, "\u00df\u00e4\u00f6\u00fc", "\xe1\x84\x94\x81"),
         "vok-de-2.dic", 2},
        {"French Latin-1", encode(french), "vok-fr-2.dic", 0},
        {"French UTF-8", french + dash, "vok-fr-u8.dic", 0},
        {"French CP850", encode(french, "\u00e0\u00e2\u00e8\u00e9\u00ea", "\x85\x83\x8a\x82\x88"),
         "vok-fr-2.dic", 2},
        {"Spanish Latin-1", encode(spanish), "vok-es-2.dic", 0},
        {"Spanish UTF-8", spanish + dash, "vok-es-u8.dic", 0},
        {"Spanish CP850", encode(spanish, "\u00e1\u00e9\u00ed\u00f1", "\xa0\x82\xa1\xa4"),
         "vok-es-2.dic", 2},
        {"Italian Latin-1", encode(italian), "vok-it-2.dic", 0},
        {"Italian UTF-8", italian + dash, "vok-it-u8.dic", 0},
        {"Italian CP850", encode(italian, "\u00e0\u00f2\u00f9", "\x85\x95\x97"), "vok-it-2.dic", 2},
        {"Polish ISO 8859-2",
         encode(polish, polishLetters,
                "\xb1\xe6\xea\xb3\xf1\xf3\xb6\xbc\xbf\xa1\xc6\xca\xa3\xd1\xd3\xa6\xac\xaf"),
         "vok-pl-2.dic", 0},
        {"Polish Windows-1250",
         encode(polish, polishLetters,
                "\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf\xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf"),
         "vok-pl-2.dic", 1},
        {"Polish CP852",
         encode(polish, polishLetters,
                "\xa5\x86\xa9\x88\xe4\xa2\x98\xab\xbe\xa4\x8f\xa8\x9d\xe3\xe0\x97\x8d\xbd"),
         "vok-pl-2.dic", 2},
        {"Polish UTF-8", polish, "vok-pl-u8.dic", 0},
        {"Russian Windows-1251", encode(russian, cyrillic, cp1251), "vok-ru-2.dic", 0},
        {"Russian KOI8-R", encode(russian, cyrillic, koi8r), "vok-ru-2.dic", 1},
        {"Russian ISO 8859-5", encode(russian, cyrillic, iso8859_5), "vok-ru-2.dic", 2},
        {"Russian CP866", encode(russian, cyrillic, cp866), "vok-ru-2.dic", 3},
        {"Russian UTF-8", russian, "vok-ru-u8.dic", 0},
    };
}

TEST(TextAnalysisTest, ShippedDictionariesFitTheirLanguages) {
    for (const LanguageCase& c : languageCases()) {
        SCOPED_TRACE(c.name);
        const Analysis a = analyze(repeat(c.text, 40), kShippedDictionaries);
        WordTransform& w = *a.words;
        ASSERT_GT(a.result, 0);
        ASSERT_GE(w.mainDictionary, 0);
        EXPECT_EQ(w.dictionaryNames[w.mainDictionary], c.dictionary);
        EXPECT_EQ(w.shortDictionary, -1);
        const std::string path = kShippedDictionaries + c.dictionary;
        ASSERT_TRUE(w.loadDictionaries(path.c_str(), nullptr, true));
        EXPECT_EQ(w.charsetIndex, c.charsetIndex);
    }
}

// The analysis lowers letters through the upper-case line of the dictionary loaded last (in a run,
// for the file before). The 8-bit lists of French, Spanish, Italian and Polish therefore hold no
// capitals above 127, and German's touch no first byte of a Russian letter: after any of them
// the UTF-8 lists are still found for Polish and Russian.
TEST(TextAnalysisTest, ShippedUtf8ListsFoundAfterAnEightBitLoad) {
    const test::Workspace work;
    for (const char* previous :
         {"vok-de-2.dic", "vok-fr-2.dic", "vok-es-2.dic", "vok-it-2.dic", "vok-pl-2.dic"}) {
        // As in a run: the first analysis scans the folder, the file before loads its list.
        WordTransform words;
        words.dictionaryDirectory = kShippedDictionaries;
        words.prepareTextAnalysis();
        ASSERT_TRUE(
            words.loadDictionaries((kShippedDictionaries + previous).c_str(), nullptr, true));
        for (const LanguageCase& c : languageCases()) {
            if (std::string(c.dictionary).find("-u8") == std::string::npos) continue;
            SCOPED_TRACE(std::string(previous) + ", then " + c.name);
            work.write("text", std::string(2000, 'y') + repeat(c.text, 40));
            std::FILE* file = std::fopen((work / "text").c_str(), "rb");
            ASSERT_NE(file, nullptr);
            words.prepareTextAnalysis();
            EXPECT_GT(words.analyzeText(file), 0);
            std::fclose(file);
            ASSERT_GE(words.mainDictionary, 0);
            EXPECT_EQ(words.dictionaryNames[words.mainDictionary], c.dictionary);
        }
    }
}

// The program codes each of them through the transform and restores it byte for byte (slow only
// for loading the large dictionaries three times a file).
TEST(TextAnalysisTest, ShippedDictionariesRoundTripSlow) {
    for (const LanguageCase& c : languageCases()) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string(2000, 'y') + repeat(c.text, 40);
        const test::Workspace work;
        work.write("text", text);
        const test::ProgramResult made = work.run({"-0", "archive", "text"});
        ASSERT_EQ(made.status, 0) << made.err;
        EXPECT_NE(made.out.find("text) "), std::string::npos) << made.out;
        const test::Workspace out;
        const test::ProgramResult restored = out.run({work / "archive"});
        ASSERT_EQ(restored.status, 0) << restored.err;
        EXPECT_TRUE(out.read("text") == text);
    }
}

TEST(TextAnalysisTest, ShippedDictionariesLoadInEveryPair) {
    for (const std::string& name : listDirectory(kShippedDictionaries, "vok-*.dic")) {
        SCOPED_TRACE(name);
        const std::string path = kShippedDictionaries + name;
        WordTransform probe;
        probe.options = MODE3_PRESET_OPTIONS;
        ASSERT_TRUE(probe.loadDictionaries(path.c_str(), nullptr, true));
        const int32_t letters = probe.lowerCount[0];
        for (int32_t g = 0; g < CHARSET_PAIRS; ++g) {
            if (g > 0 && probe.lowerCount[g] == 1) continue;
            WordTransform words;
            words.options = MODE3_PRESET_OPTIONS;
            words.charsetIndex = g;
            ASSERT_TRUE(words.loadDictionaries(path.c_str(), nullptr, false)) << g;
            EXPECT_EQ(words.lowerCount[g], letters);
            // Every word is new and long enough; a few lose their three slots (at most 3, or
            // one in 256 of the hundreds of thousands of words of the larger lists).
            EXPECT_GE(words.lastWordNumber,
                      words.headerWordCount - std::max(3, words.headerWordCount / 256));
            EXPECT_LE(words.lastWordNumber, words.headerWordCount);
            EXPECT_LT(words.headerWordCount, words.maxWords);
        }
    }
}

TEST(TextAnalysisTest, ShippedDictionariesOnTheTestData) {
    const uint32_t text = OPTION_PARTIAL_WORDS | OPTION_CASE_MARKS | OPTION_LINE_END_MODEL |
                          OPTION_PLAIN_TEXT | OPTION_DICTIONARY_WORDS;
    struct Case {
        const char* file;
        uint32_t result;
    };
    const Case cases[] = {
        {"alice29.txt", text | OPTION_WORD_SURROROUNDING_MODELING},
        // More punctuation after blanks than after letters: no spacing of punctuation.
        {"lcet10.txt", text},
        {"kppkn.gtb", 0},
        {"fireworks.jpeg", 0},
        {"geo.protodata", 0},
    };
    int found = 0;
    for (const Case& c : cases) {
        const std::string path = test::testdataPath(c.file);
        if (path.empty()) continue;
        ++found;
        SCOPED_TRACE(c.file);
        const Analysis a = analyzeFile(path, kShippedDictionaries);
        const WordTransform& w = *a.words;
        EXPECT_EQ(a.result, static_cast<int32_t>(c.result)) << std::hex << a.result;
        if (c.result == 0) continue;
        ASSERT_GE(w.mainDictionary, 0);
        EXPECT_EQ(w.dictionaryNames[w.mainDictionary], "vok-en.dic");
        ASSERT_GE(w.shortDictionary, 0);
        EXPECT_EQ(w.dictionaryNames[w.shortDictionary], "vok-short-en.dic");
        EXPECT_EQ(w.mainPartLength, 2);
        EXPECT_EQ(w.shortPartLength, 2);
    }
    if (found == 0) GTEST_SKIP() << "no shared test data";
}

}  // namespace
}  // namespace kelmo
