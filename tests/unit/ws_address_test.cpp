#include "net/ws_address.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(WsAddress, SplitsValidUrls) {
  struct split_case {
    const char *url;
    bool tls;
    const char *host, *port, *path;
  };
  const split_case cases[] = {
      {"ws://127.0.0.1:16899/", false, "127.0.0.1", "16899", "/"},
      {"ws://localhost", false, "localhost", "80", "/"},
      {"WSS://host.lan/a/b?c", true, "host.lan", "443", "/a/b?c"},
      {"ws://[::1]:9000/x", false, "::1", "9000", "/x"},
      {"ws://h:1?q", false, "h", "1", "/?q"},
  };
  for (const auto &c : cases) {
    ws_address a;
    ASSERT_EQ(ws_address_parse(c.url, a), nullptr) << c.url;
    EXPECT_EQ(a.tls, c.tls) << c.url;
    EXPECT_EQ(a.host, c.host) << c.url;
    EXPECT_EQ(a.port, c.port) << c.url;
    EXPECT_EQ(a.path, c.path) << c.url;
  }
}

TEST(WsAddress, RejectsWhatIsNotAWebSocketUrl) {
  const char *bad[] = {"abc",        "http://127.0.0.1/", "ws://",      "ws://:80/",
                       "ws://h:0/",  "ws://h:65536/",     "ws://h:8x/", "ws://u@h/",
                       "ws://[::1/", "ws://[::1]x/",      "tcp://h:1"};
  for (const char *url : bad) {
    ws_address a;
    EXPECT_NE(ws_address_parse(url, a), nullptr) << url;
  }
}

TEST(WsAddress, ResolvesThroughTheSystemResolver) {
  const std::pair<const char *, const char *> cases[] = {
      {"ws://localhost:5/p", "ws://127.0.0.1:5/p"},
      {"ws://127.0.0.1:6/", "ws://127.0.0.1:6/"},
      {"wss://[::1]:7/", "wss://[::1]:7/"},
  };
  for (const auto &[url, dial] : cases) {
    ws_address a;
    ASSERT_EQ(ws_address_parse(url, a), nullptr);
    std::string out;
    ASSERT_EQ(ws_address_resolve(a, out), nullptr) << url;
    EXPECT_EQ(out, dial);
  }
}

TEST(WsAddress, NameFromTheHostsFileResolves) {
  // This machine's own name is in /etc/hosts (or its resolver's local
  // database); nothing is asked of a DNS server.
  char name[256] = "";
  ASSERT_EQ(gethostname(name, sizeof(name)), 0);
  ws_address a;
  ASSERT_EQ(ws_address_parse((std::string("ws://") + name + ":9/").c_str(), a), nullptr);
  std::string out;
  EXPECT_EQ(ws_address_resolve(a, out), nullptr);
}

}  // namespace
