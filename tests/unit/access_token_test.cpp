// The receiver's token: where a request carries it, which peers need none,
// and what a token file may hold.
#include "receiver/admission/access_token.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Sets the uri and query by hand, with no HTTP parsing. mg_str only points at the text it is
// given, so uri and query must outlive the returned message, as the tests' literals do.
mg_http_message request(const char *uri, const char *query) {
  mg_http_message message{};
  message.uri = mg_str(uri);
  message.query = mg_str(query);
  return message;
}

TEST(AccessToken, WhereARequestCarriesIt) {
  // The query's token parameter beats the path even when it is empty: "/abc?token=" gives "". A
  // name that merely starts alike does not count, so "tokens=abc" leaves the path's "events" as
  // the token.
  const struct {
    const char *uri, *query, *token;
  } cases[] = {
      {"/abc", "", "abc"},
      {"/", "", ""},
      {"/events", "token=abc", "abc"},
      {"/events", "show=keyboard&token=abc&x=1", "abc"},
      {"/events", "tokens=abc", "events"},
      {"/abc", "token=", ""},
      {"/events", "", "events"},
  };
  for (const auto &c : cases) {
    const mg_http_message message = request(c.uri, c.query);
    EXPECT_EQ(access_token_of(message), c.token) << c.uri << "?" << c.query;
  }
}

TEST(AccessToken, MatchesOnlyItselfWholeAndNeverWhenEmpty) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(access_token_matches(token, token));
  const std::string others[] = {std::string(),
                                token.substr(0, 31),
                                token + "0",
                                std::string(32, '0'),
                                "1123456789abcdef0123456789abcdef",
                                "0123456789abcdef0123456789abcdee"};
  for (const std::string &given : others) EXPECT_FALSE(access_token_matches(token, given)) << given;
  EXPECT_FALSE(access_token_matches("", ""));
}

TEST(AccessToken, NewTokensAre32HexDigitsAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string token = access_token_new();
    EXPECT_TRUE(access_token_valid(token)) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 100u);
  // One newline at the end is allowed, two are not. The texts below also fail on 31 digits, an
  // upper-case digit and a 'g'.
  EXPECT_TRUE(access_token_valid("0123456789abcdef0123456789abcdef\n"));
  for (const char *text : {"", "0123456789abcdef0123456789abcde", "0123456789ABCDEF0123456789abcdef",
                           "0123456789abcdef0123456789abcdef\n\n", "0123456789abcdef0123456789abcdeg"})
    EXPECT_FALSE(access_token_valid(text)) << text;
}

TEST(AccessToken, LoopbackPeers) {
  auto peer = [](const char *address) {
    mg_addr a{};
    EXPECT_TRUE(mg_aton(mg_str(address), &a)) << address;
    return a;
  };
  for (const char *address : {"127.0.0.1", "127.9.8.7", "::1", "::ffff:127.0.0.1"})
    EXPECT_TRUE(access_peer_is_loopback(peer(address))) << address;
  for (const char *address : {"10.0.0.1", "128.0.0.1", "0.0.0.0", "::", "::2", "fe80::1", "::ffff:10.0.0.1"})
    EXPECT_FALSE(access_peer_is_loopback(peer(address))) << address;
}

}  // namespace
