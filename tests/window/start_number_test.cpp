/*
 * Pins down parseStartNumber case by case: which texts it accepts and what whole number they give,
 * and which ones it refuses with a RunError that quotes the text. The decimal separator is an
 * argument, so the same text can pass with one separator and fail with another. characterCount is
 * checked for counting characters instead of bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/run/start_number.h"

namespace quendrix {
namespace {

/// U+066B ARABIC DECIMAL SEPARATOR, the decimal separator of Arabic and Persian locales.
const std::string ArabicPoint = "\u066B";

TEST(ParseStartNumber, AcceptsTheNumberSyntax)
{
    struct Case {
        std::string text;
        std::string separator;
        Wide expected;
    };
    const Wide max64 = TwoToThe64 - 1;
    // Fractions round up: 15e-1 is 1.5 and gives 2, while -0,5 gives 0. Results are capped at -1
    // below and at 2^64 above, so a huge exponent is no error.
    const std::vector<Case> cases = {
        {"153", ",", 153},
        {"  153  ", ",", 153},
        {"+153", ",", 153},
        {"0153", ",", 153},
        {"1,5e2", ",", 150},
        {"1.5e2", ".", 150},
        {"1E3", ",", 1000},
        {"1e+3", ",", 1000},
        {"15e-1", ",", 2},
        {"153,", ",", 153},
        {",5", ",", 1},
        {"0,0001", ",", 1},
        {"1e-99999", ",", 1},
        {"152,0000", ",", 152},
        {"-0", ",", 0},
        {"-0,5", ",", 0},
        {"-1", ",", -1},
        {"-1e30", ",", -1},
        {"18446744073709551615", ",", max64},
        {"18446744073709551614,5", ",", max64},
        {"18446744073709551616", ",", TwoToThe64},
        {"1e30", ",", TwoToThe64},
        {"9e99999999999999", ",", TwoToThe64},
        {"0e99999", ",", 0},
        {"370" + ArabicPoint + "5", ArabicPoint, 371},
        {"1" + ArabicPoint + "5e2", ArabicPoint, 150},
        {ArabicPoint + "5", ArabicPoint, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseStartNumber(c.text, c.separator), c.expected);
    }
}

TEST(ParseStartNumber, RejectsEverythingElseWithTheTextAsTyped)
{
    struct Case {
        std::string text;
        std::string separator;
    };
    // Blanks around a number are accepted but not inside it, and a tab is refused. Two literals
    // are split so that the digit after an escape is not read as part of it; the one with the NUL
    // gives its length, because the text would otherwise end there.
    const std::vector<Case> cases = {
        {"abc", ","},
        {"", ","},
        {"   ", ","},
        {",", ","},
        {"1.5", ","},
        {"1,5", "."},
        {"1.000", ","},
        {"1 000", ","},
        {"--1", ","},
        {"- 1", ","},
        {"+-1", ","},
        {"e5", ","},
        {"1e", ","},
        {"1e+", ","},
        {"1e1,5", ","},
        {"0x10", ","},
        {"inf", ","},
        {"nan", ","},
        {"12a", ","},
        {"1\t", ","},
        {"1,2,3", ","},
        {"1,5", ArabicPoint},
        {"1" + ArabicPoint + "5", ","},
        {"1.5", ArabicPoint},
        {"1\xd9"
         "5",
         ArabicPoint},  // the separator's first byte alone
        {std::string("12\0"
                     "3",
                     4),
         ","},  // a pasted NUL stays in the text shown
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parseStartNumber(c.text, c.separator);
            ADD_FAILURE() << "accepted";
        } catch (const RunError& error) {
            // Whole strings are compared, so what follows a NUL counts too. The message has no
            // full stop here; the error box adds one.
            EXPECT_EQ(error.text(), "'" + c.text + "' ist kein gültiger Gleitkommawert");
        }
    }
}

// In UTF-8 "ä12" takes four bytes and "€" three, so a byte count would fail here.
TEST(CharacterCount, CountsUtf8CodePoints)
{
    EXPECT_EQ(characterCount(""), 0U);
    EXPECT_EQ(characterCount("153"), 3U);
    EXPECT_EQ(characterCount("ä12"), 3U);
    EXPECT_EQ(characterCount("€"), 1U);
}

}  // namespace
}  // namespace quendrix
