/*
 * Checks the client's side of the WebSocket opening handshake: the key it sends, the request built
 * from a parsed URL, and the judgement of the server's answer. The answer is tied to the key,
 * since the accept value is computed from it. The checks with fixed keys give exact text to
 * compare, while generated keys can only be tested for length and difference.
 */
#include "net/ws_handshake.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(WsHandshake, AcceptValueFollowsTheRfcExample) {
  EXPECT_EQ(ws_handshake_accept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WsHandshake, KeysAreFreshSixteenByteNonces) {
  const std::string a = ws_handshake_key(), b = ws_handshake_key();
  EXPECT_EQ(a.size(), 24u);  // base64 of 16 bytes
  EXPECT_NE(a, b);
}

TEST(WsHandshake, RequestNamesTheUrlsHostAndTarget) {
  struct request_case {
    const char *url, *request_line, *host;
  };
  // Host leaves out the port only when it is the scheme's default, so wss on port 80 keeps it. An
  // IPv6 host gets back the brackets that parsing removed.
  const request_case cases[] = {
      {"ws://localhost:16899/", "GET / HTTP/1.1", "localhost:16899"},
      {"ws://stream-pc.lan/p?q=1#frag", "GET /p?q=1 HTTP/1.1", "stream-pc.lan"},
      {"ws://h:80/", "GET / HTTP/1.1", "h"},
      {"wss://h:443/x", "GET /x HTTP/1.1", "h"},
      {"wss://h:80/x", "GET /x HTTP/1.1", "h:80"},
      {"ws://[::1]:9000/", "GET / HTTP/1.1", "[::1]:9000"},
  };
  for (const auto &c : cases) {
    ws_address address;
    ASSERT_EQ(ws_address_parse(c.url, address), nullptr) << c.url;
    const std::string request = ws_handshake_request(address, "KEY");
    EXPECT_EQ(request, std::string(c.request_line) + "\r\nHost: " + c.host +
                           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                           "Sec-WebSocket-Key: KEY\r\n\r\n")
        << c.url;
  }
}

TEST(WsHandshake, OnlyAValidSwitchForThisKeyIsAccepted) {
  const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  const std::string good_accept = "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n";
  const std::string switching = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
  struct answer_case {
    std::string answer;
    bool valid;
  };
  // Each refused row spoils one thing in an otherwise good answer. 1010 begins with 101, so the
  // status must match as a whole, and an extension or subprotocol is refused because the request
  // offered none.
  const answer_case cases[] = {
      {"HTTP/1.1 101 Switching Protocols\r\n" + switching + good_accept + "\r\n", true},
      {"HTTP/1.1 101 Switching Protocols\r\nupgrade: WebSocket\r\nconnection: keep-alive, Upgrade\r\n" +
           good_accept + "\r\n",
       true},
      {"HTTP/1.1 101 Switching Protocols\r\n" + switching + "\r\n", false},
      {"HTTP/1.1 101 Switching Protocols\r\n" + switching + "Sec-WebSocket-Accept: AAAA\r\n\r\n", false},
      {"XXXXXXXX 101 Switching Protocols\r\n" + switching + good_accept + "\r\n", false},
      {"HTTP/2.0 101 Switching Protocols\r\n" + switching + good_accept + "\r\n", false},
      {"HTTP/1.1 200 OK\r\n" + switching + good_accept + "\r\n", false},
      {"HTTP/1.1 1010 Switching\r\n" + switching + good_accept + "\r\n", false},
      {"HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\n" + good_accept + "\r\n", false},
      {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n" + good_accept + "\r\n", false},
      {"HTTP/1.1 101 Switching Protocols\r\n" + switching + good_accept +
           "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n",
       false},
      {"HTTP/1.1 101 Switching Protocols\r\n" + switching + good_accept + "Sec-WebSocket-Protocol: x\r\n\r\n",
       false},
  };
  for (const auto &c : cases) {
    // The parsed message points into the answer's own bytes, so that string has to outlive the
    // check.
    mg_http_message message;
    mg_http_parse(c.answer.data(), c.answer.size(), &message);
    const char *problem = ws_handshake_check(message, key);
    EXPECT_EQ(problem == nullptr, c.valid) << c.answer << (problem ? problem : "");
  }
}

}  // namespace
