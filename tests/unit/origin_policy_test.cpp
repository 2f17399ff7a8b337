// Which pages may open the overlay's stream, for each kind of listen address.
#include "receiver/admission/origin_policy.h"

#include <gtest/gtest.h>

namespace {

struct origin_case {
  const char *listen_host;
  const char *origin;
  const char *host_header;
  bool allowed;
  bool tls = false;  // a wss:// listener, serving its page over https://
};

TEST(OriginPolicy, AGridOfOriginsAgainstListenHosts) {
  const origin_case cases[] = {
      // No Origin: not a browser.
      {"127.0.0.1", "", "", true},
      {"0.0.0.0", "", "", true},
      // A loopback listener: any loopback name on its port, nothing else.
      {"127.0.0.1", "http://127.0.0.1:16899", "127.0.0.1:16899", true},
      {"127.0.0.1", "http://localhost:16899", "localhost:16899", true},
      {"127.0.0.1", "http://LOCALHOST:16899", "", true},
      {"127.0.0.1", "http://[::1]:16899", "", true},
      {"localhost", "http://127.0.0.5:16899", "", true},
      {"127.0.0.1", "http://127.0.0.1:8080", "", false},
      {"127.0.0.1", "http://127.0.0.1", "", false},
      {"127.0.0.1", "https://127.0.0.1:16899", "", false},
      {"127.0.0.1", "http://127.0.0.1:16899/page", "", false},
      {"127.0.0.1", "http://localhost.evil.example:16899", "", false},
      {"127.0.0.1", "http://127.0.0.1.evil.example:16899", "", false},
      {"127.0.0.1", "http://evil.example:16899", "127.0.0.1:16899", false},
      {"127.0.0.1", "null", "", false},
      {"127.0.0.1", "http://[::1:16899", "", false},
      {"127.0.0.1", "http://[::1]x:16899", "", false},
      {"127.0.0.1", "http://:16899", "", false},
      // A listener on one address: that address.
      {"10.0.0.2", "http://10.0.0.2:16899", "10.0.0.2:16899", true},
      {"10.0.0.2", "http://127.0.0.1:16899", "127.0.0.1:16899", false},
      {"desk.lan", "http://DESK.lan:16899", "", true},
      // A listener on every address: loopback names, and an address literal
      // the request was sent to, never a name.
      {"0.0.0.0", "http://localhost:16899", "", true},
      {"0.0.0.0", "http://10.0.0.2:16899", "10.0.0.2:16899", true},
      {"0.0.0.0", "http://10.0.0.2:16899", "10.0.0.3:16899", false},
      {"0.0.0.0", "http://desk.lan:16899", "desk.lan:16899", false},
      {"::", "http://[fd00::2]:16899", "[fd00::2]:16899", true},
      {"0.0.0.0", "http://300.0.0.2:16899", "300.0.0.2:16899", false},
      // A TLS listener serves its page over https://, and only that is its own.
      {"127.0.0.1", "https://127.0.0.1:16899", "127.0.0.1:16899", true, true},
      {"127.0.0.1", "HTTPS://localhost:16899", "", true, true},
      {"127.0.0.1", "http://127.0.0.1:16899", "127.0.0.1:16899", false, true},
      {"127.0.0.1", "https://127.0.0.1", "", false, true},
      {"127.0.0.1", "https://evil.example:16899", "127.0.0.1:16899", false, true},
      {"127.0.0.1", "null", "", false, true},
      {"10.0.0.2", "https://10.0.0.2:16899", "10.0.0.2:16899", true, true},
      {"0.0.0.0", "https://10.0.0.2:16899", "10.0.0.2:16899", true, true},
      {"0.0.0.0", "https://10.0.0.2:16899", "10.0.0.3:16899", false, true},
      {"0.0.0.0", "https://desk.lan:16899", "desk.lan:16899", false, true},
      {"::", "https://[fd00::2]:16899", "[fd00::2]:16899", true, true},
      {"127.0.0.1", "https://127.0.0.1:16899/page", "", false, true},
  };
  for (const origin_case &c : cases)
    EXPECT_EQ(origin_allowed(c.origin, c.host_header, c.listen_host, "16899", c.tls), c.allowed)
        << (c.tls ? "TLS " : "") << c.listen_host << " / " << c.origin << " / " << c.host_header;
}

TEST(OriginPolicy, LoopbackHosts) {
  for (const char *host : {"localhost", "LocalHost", "::1", "127.0.0.1", "127.255.0.9"})
    EXPECT_TRUE(host_is_loopback(host)) << host;
  for (const char *host : {"0.0.0.0", "::", "128.0.0.1", "127.0.0", "127.0.0.1.", "localhost.", "10.0.0.1"})
    EXPECT_FALSE(host_is_loopback(host)) << host;
}

}  // namespace
