/*
 * Checks the pure parts of the Microsoft sign-in, without network or browser: the PKCE pair, the
 * state, and the addresses built from the configuration. The identity service's address comes from
 * an environment variable, which each test that calls oauth_client sets first.
 */
#include <gtest/gtest.h>

#include "auth/microsoft.hpp"
#include "kit/stderr_capture.hpp"

using namespace orvelle;

TEST(OAuth, ChallengeIsTheS256OfTheVerifier) {
  // The example of RFC 7636, appendix B.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(OAuth, FreshPkcePairsAndStatesHaveTheirLengthsAndDiffer) {
  auto a = make_pkce_pair(), b = make_pkce_pair();
  EXPECT_EQ(a.verifier.size(), 43u);
  // The pair must belong together: the service later hashes the verifier to compare.
  EXPECT_EQ(a.challenge, pkce_challenge(a.verifier));
  EXPECT_NE(a.verifier, b.verifier);
  // These 64 characters are the base64url alphabet, without '=' padding.
  EXPECT_EQ(a.verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  std::string s1 = make_state(), s2 = make_state();
  EXPECT_EQ(s1.size(), 22u);
  EXPECT_NE(s1, s2);
}

TEST(OAuth, AuthorizationAddressWithTheDefaultPort) {
  ::setenv("ORVELLE_TEST_MICROSOFT_URL", "https://login.example", 1);
  // The space in the id shows the form encoding: it becomes client+id in the address below.
  auto client = oauth_client(AuthConfig{"client id", "https://api", 8901});
  ASSERT_TRUE(client);
  EXPECT_EQ(client->redirect_uri, "http://localhost:8901");
  EXPECT_EQ(client->token_url, "https://login.example/consumers/oauth2/v2.0/token");
  EXPECT_EQ(authorization_url(*client, PkcePair{"v", "CHALLENGE-_"}, "STATE"),
            "https://login.example/consumers/oauth2/v2.0/authorize?response_type=code&client_id=client+id"
            "&state=STATE&code_challenge=CHALLENGE-_&code_challenge_method=S256"
            "&redirect_uri=http%3A%2F%2Flocalhost%3A8901&scope=XboxLive.signin+offline_access");
}

TEST(OAuth, AnUnparsableIdentityAddressFailsAsMicrosoftAuth) {
  ::setenv("ORVELLE_TEST_MICROSOFT_URL", "https://[::1", 1);
  // The bracket of the IPv6 host is never closed, so the address cannot be parsed. oauth_client
  // itself writes the stderr line.
  orvelle::testkit::StderrCapture err;
  auto client = oauth_client(AuthConfig{"id", "https://api", 8901});
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().kind, CommandErrorKind::microsoft_auth_failed);
  EXPECT_TRUE(err.text().starts_with("[auth] échec Microsoft OAuth: ")) << err.text();
}
