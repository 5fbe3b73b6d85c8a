/*
 * Pins the UTF-8 helpers down byte by byte: lossy decoding and validity, trimming, character
 * counts and prefixes, and wrapping in directional isolates. The table-driven tests pair an input
 * with its exact result. Their loops use EXPECT and print the row's name or limit, so one failing
 * row is identified and the later ones still run.
 */
#include "core/text.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace orvelle;

namespace {
const std::string R = "\xEF\xBF\xBD";  // U+FFFD
}

// A sequence cut short counts as one error, while a byte that cannot continue its lead starts a
// new one. So E2 82 before "z" gives one U+FFFD, but E0 80 AF gives three, since 80 may not follow
// E0.
TEST(Text, LossyDecodingReplacesEachMaximalInvalidSubpart) {
  struct Case {
    const char* name;
    std::string bytes, expected;
  } cases[] = {
      {"valid text unchanged", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"},
      {"empty", "", ""},
      {"overlong two bytes", "\xC0\xAF", R + R},
      {"overlong three bytes", "\xE0\x80\xAF", R + R + R},
      {"overlong four bytes", "\xF0\x80\x80\xAF", R + R + R + R},
      {"surrogate", "a\xED\xA0\x80z", "a" + R + R + R + "z"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"lead byte F5", "\xF5\x80", R + R},
      {"FF", "\xFF", R},
      {"lone continuation", "a\x80z", "a" + R + "z"},
      {"two continuations", "\x80\xBF", R + R},
      {"truncated at the end", "a\xE2\x82", "a" + R},
      {"truncated four-byte at the end", "\xF0\x9F\x98", R},
      {"truncated before ASCII", "\xE2\x82z", R + "z"},
      {"truncated before a valid sequence", "\xF0\x9F\x98\xF0\x9F\x98\x80", R + "\xF0\x9F\x98\x80"},
      {"lone lead at the end", "\xC3", R},
      {"lead followed by a lead", "\xC3\xC3\xA9", R + "\xC3\xA9"},
      {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.bytes), c.expected) << c.name;
    // Validity and decoding must agree: text is valid exactly when lossy decoding leaves it
    // unchanged.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.expected) << c.name;
  }
}

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    const char* name;
    // Trimming stops at the first character from each end that is not white space, so a blank
    // between two invalid bytes stays.
    std::string text, expected;
  } cases[] = {
      {"ASCII blanks and tabs", " \t\n\r\v\fa b\t ", "a b"},
      {"no-break space", "\xC2\xA0x\xC2\xA0", "x"},
      {"ideographic space", "\xE3\x80\x80x\xE3\x80\x80", "x"},
      {"line and paragraph separators", "\xE2\x80\xA8x\xE2\x80\xA9", "x"},
      {"next line, ogham, narrow and math spaces", "\xC2\x85\xE1\x9A\x80x\xE2\x80\xAF\xE2\x81\x9F", "x"},
      {"en quad to hair space", "\xE2\x80\x80\xE2\x80\x8Ax", "x"},
      {"inner white space kept", " a\xC2\xA0 b ", "a\xC2\xA0 b"},
      {"zero width space is not white space", "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},
      {"byte order mark is not white space", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
      {"Mongolian vowel separator is not white space", "x\xE1\xA0\x8E", "x\xE1\xA0\x8E"},
      {"only white space", " \xC2\xA0\xE3\x80\x80\t", ""},
      {"empty", "", ""},
      {"invalid bytes stop the trim", " \xFF \x80 ", "\xFF \x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(trim_unicode(c.text)), c.expected) << c.name;
}

TEST(Text, CountsCharactersNotBytes) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀: 4 characters, 10 bytes
  EXPECT_EQ(utf8_length(text), 4u);
  EXPECT_EQ(utf8_length(""), 0u);
  struct Case {
    // The prefix ends on a character boundary: a limit of 3 takes 1 + 2 + 3 = 6 bytes, and a limit
    // past the fourth character gives the whole 10.
    std::size_t max_chars, bytes;
  } cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 6}, {4, 10}, {5, 10}, {1000, 10}};
  for (const auto& c : cases) EXPECT_EQ(utf8_prefix_bytes(text, c.max_chars), c.bytes) << c.max_chars;
}

TEST(Text, AnOutsideNameIsSetApartAndCannotCloseItsIsolateEarly) {
  const std::string fsi = "\xE2\x81\xA8", pdi = "\xE2\x81\xA9";
  struct Case {
    const char* name;
    // Literals are split after \xAE because a hex escape takes every hex digit that follows, and
    // the "e" or "b" would be read as part of it.
    std::string text, expected;
  } cases[] = {
      {"plain", "Sodium", fsi + "Sodium" + pdi},
      {"empty", "", fsi + pdi},
      {"right-to-left override kept inside", "gpj.\xE2\x80\xAE" "exe", fsi + "gpj.\xE2\x80\xAE" "exe" + pdi},
      {"its own isolate marks dropped", "a" + pdi + "\xE2\x80\xAE" "b\xE2\x81\xA6\xE2\x81\xA7" + fsi, fsi + "a\xE2\x80\xAE" "b" + pdi},
      {"a cut mark is left as it is", "a\xE2\x81", fsi + "a\xE2\x81" + pdi},
      {"neighbours of the marks kept", "\xE2\x81\xA5\xE2\x81\xAA", fsi + "\xE2\x81\xA5\xE2\x81\xAA" + pdi},
  };
  for (const auto& c : cases) EXPECT_EQ(isolated(c.text), c.expected) << c.name;
}
