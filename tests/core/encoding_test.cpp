/*
 * Checks the text encodings: base64, base64url, form encoding, path segments and hex. Tables pair
 * raw bytes with their expected text, and where a decoder exists the pair is checked in both
 * directions and all 256 byte values make a round trip. Malformed text must decode to nullopt. The
 * base64 decoders accept a single spelling for given bytes, while the form and hex decoders take
 * hex digits in either case.
 */
#include "core/encoding.hpp"

#include <gtest/gtest.h>

using namespace orvelle;

namespace {

struct Pair {
  const char* name;
  std::string bytes;
  std::string text;
};

// 256 is 3 * 85 + 1, so in base64 this input also ends in an incomplete group.
std::string all_bytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

}  // namespace

TEST(Base64, RoundTripsKnownVectors) {
  const Pair cases[] = {
      {"empty", "", ""},
      {"one byte", "f", "Zg=="},
      {"two bytes", "fo", "Zm8="},
      {"three bytes", "foo", "Zm9v"},
      {"six bytes", "foobar", "Zm9vYmFy"},
      {"high bytes use + and /", "\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.text) << c.name;
    EXPECT_EQ(base64_decode(c.text), c.bytes) << c.name;
  }
  EXPECT_EQ(base64_decode(base64_encode(all_bytes())), all_bytes());
}

TEST(Base64, RefusesEverySecondSpelling) {
  // "Zg==" is "f": its second symbol, 32 or 100000, carries two bits of data and four that must be
  // zero. "Zh==" has 33, 100001, and would decode to the same byte if those bits were ignored. The
  // last row gives its length explicitly to keep the NUL, making four symbols, so the length is
  // right and the symbol itself is refused.
  const std::pair<const char*, std::string> refused[] = {
      {"missing padding", "Zg"},
      {"half padding", "Zg="},
      {"too much padding", "Zg==="},
      {"padding only", "===="},
      {"padding inside", "Zg==Zm8="},
      {"non-zero trailing bits after one byte", "Zh=="},
      {"non-zero trailing bits after two bytes", "Zm9="},
      {"url alphabet", "-_-_"},
      {"blank inside", "Zm9v Zm9v"},
      {"line feed at end", "Zm9v\n"},
      {"dangling symbol", "Zm9vY"},
      {"nul byte", std::string("Zm9\0", 4)},
  };
  for (const auto& [name, text] : refused) EXPECT_EQ(base64_decode(text), std::nullopt) << name;
}

TEST(Base64Url, RoundTripsWithoutPaddingAndRefusesOtherForms) {
  // In the last row 256 bits fill 42 symbols of six and leave four: 1111 padded with 00 is 60, the
  // symbol "8".
  const Pair cases[] = {
      {"empty", "", ""},
      {"one byte", "f", "Zg"},
      {"two bytes", "fo", "Zm8"},
      {"url alphabet", "\xfb\xff\xbf", "-_-_"},
      // A PKCE verifier of 32 random bytes encodes to 43 symbols.
      {"32 bytes", std::string(32, '\xff'), std::string(42, '_') + "8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64url_encode(c.bytes), c.text) << c.name;
    EXPECT_EQ(base64url_decode(c.text), c.bytes) << c.name;
  }
  EXPECT_EQ(base64url_decode(base64url_encode(all_bytes())), all_bytes());

  const std::pair<const char*, std::string> refused[] = {
      {"padding", "Zg=="},
      {"standard alphabet", "+/+/"},
      {"non-zero trailing bits", "Zh"},
      {"dangling symbol", "Zm9vY"},
      {"blank", "Zm 9v"},
  };
  for (const auto& [name, text] : refused) EXPECT_EQ(base64url_decode(text), std::nullopt) << name;
}

TEST(FormEncoding, KeepsOnlyTheUnreservedSetAndRoundTrips) {
  // Unlike a path segment, a blank becomes "+", "~" is escaped and "*" is kept. A literal "+" must
  // turn into %2B, or it would decode as a blank.
  const Pair cases[] = {
      {"kept characters", "AZaz09*-._", "AZaz09*-._"},
      {"blank as plus", "a b.jar", "a+b.jar"},
      {"reserved characters", "a&b=c+d/e?f#g%h~", "a%26b%3Dc%2Bd%2Fe%3Ff%23g%25h%7E"},
      {"utf-8 upper-case escapes", "été", "%C3%A9t%C3%A9"},
      {"control bytes", std::string("\0\n", 2), "%00%0A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(form_encode(c.bytes), c.text) << c.name;
    EXPECT_EQ(form_decode(c.text), c.bytes) << c.name;
  }
  EXPECT_EQ(form_decode(form_encode(all_bytes())), all_bytes());
  // The encoder writes upper-case escapes, but lower-case ones from elsewhere are read too.
  EXPECT_EQ(form_decode("%c3%a9"), "é");
}

TEST(FormEncoding, JoinsPairsInOrder) {
  EXPECT_EQ(form_encode_pairs({{"filename", "a b.jar"}, {"audience", "staff"}}), "filename=a+b.jar&audience=staff");
  // Names and values are escaped one by one before joining, so a "=" or "&" inside them can't be
  // taken for a separator. Empty ones still keep their "=".
  EXPECT_EQ(form_encode_pairs({{"k", ""}, {"", "v"}, {"a=b", "c&d"}}), "k=&=v&a%3Db=c%26d");
  EXPECT_EQ(form_encode_pairs({}), "");
}

TEST(FormEncoding, RefusesMalformedEscapes) {
  for (const char* text : {"%", "%4", "a%zz", "%G0", "abc%2"}) EXPECT_EQ(form_decode(text), std::nullopt) << text;
}

TEST(PathSegment, EncodesEverythingThatCouldLeaveTheSegment) {
  // Dots are escaped only when one or two of them make up the whole segment. "../../admin" keeps
  // its dots, because with the slashes escaped it is one ordinary name.
  const Pair cases[] = {
      {"plain", "sodium-0.5.3", "sodium-0.5.3"},
      {"slash", "../../admin", "..%2F..%2Fadmin"},
      {"query and fragment", "a?b#c", "a%3Fb%23c"},
      {"blank and plus", "a b+c", "a%20b%2Bc"},
      {"tilde kept", "a~b", "a~b"},
      {"percent", "100%", "100%25"},
      {"utf-8", "é", "%C3%A9"},
      {"a lone dot", ".", "%2E"},
      {"two dots", "..", "%2E%2E"},
      {"three dots are a name", "...", "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode_segment(c.bytes), c.text) << c.name;
}

TEST(Hex, EncodesLowerCaseAndDecodesEitherCase) {
  // The explicit length is needed because the first byte is NUL, where a plain literal would end.
  EXPECT_EQ(hex_encode(std::string("\x00\x01\xab\xff", 4)), "0001abff");
  EXPECT_EQ(hex_encode(""), "");
  EXPECT_EQ(hex_decode("0001ABff"), std::string("\x00\x01\xab\xff", 4));
  EXPECT_EQ(hex_decode(hex_encode(all_bytes())), all_bytes());
  // An odd number of digits, a symbol outside hex, a 0x prefix and a leading blank are refused,
  // not skipped.
  for (const char* text : {"0", "abc", "zz", "0x00", " 00"}) EXPECT_EQ(hex_decode(text), std::nullopt) << text;
}
