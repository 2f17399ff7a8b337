/*
 * Runs URLs through ws_address_parse, which returns null and fills the address for a good URL, and
 * returns a non-null problem for a bad one.
 */
#include "net/ws_address.h"

#include <gtest/gtest.h>

namespace {

TEST(WsAddress, SplitsValidUrls) {
  struct split_case {
    const char *url;
    bool tls;
    const char *host, *port, *target;
  };
  // Missing ports become 80 or 443 by scheme, brackets leave the host, a fragment is dropped, and
  // a query without a path gains a slash.
  const split_case cases[] = {
      {"ws://127.0.0.1:16899/", false, "127.0.0.1", "16899", "/"},
      {"ws://localhost", false, "localhost", "80", "/"},
      {"WSS://host.lan/a/b?c", true, "host.lan", "443", "/a/b?c"},
      {"ws://[::1]:9000/x", false, "::1", "9000", "/x"},
      {"ws://h:1?q", false, "h", "1", "/?q"},
      {"ws://h/p?q#frag", false, "h", "80", "/p?q"},
      {"ws://h#frag", false, "h", "80", "/"},
      {"ws://[fe80::1%25]:1/", false, "fe80::1%25", "1", "/"},
  };
  for (const auto &c : cases) {
    ws_address a;
    ASSERT_EQ(ws_address_parse(c.url, a), nullptr) << c.url;
    EXPECT_EQ(a.tls, c.tls) << c.url;
    EXPECT_EQ(a.host, c.host) << c.url;
    EXPECT_EQ(a.port, c.port) << c.url;
    EXPECT_EQ(a.target, c.target) << c.url;
  }
}

TEST(WsAddress, RejectsWhatIsNotAWebSocketUrl) {
  // Ports must be whole numbers from 1 to 65535; user names, spaces and control characters are
  // refused, as CR LF would start a new request line.
  const char *bad[] = {"abc",           "http://127.0.0.1/", "ws://",           "ws://:80/",  "ws://h:0/",
                       "ws://h:65536/", "ws://h:8x/",        "ws://u@h/",       "ws://[::1/", "ws://[::1]x/",
                       "tcp://h:1",     "ws://h/a b",        "ws://h/\r\nX: y", "ws://h\t/"};
  for (const char *url : bad) {
    ws_address a;
    EXPECT_NE(ws_address_parse(url, a), nullptr) << url;
  }
}

}  // namespace
