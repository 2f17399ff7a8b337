// The words of a failed connection where no real peer makes the case at
// will: a connection that stalls in one stage or another of the window.
#include <gtest/gtest.h>

#include <string>

#include "net/connect_report.h"
#include "net/scheme_probe.h"

namespace {

connect_report at(connect_stage stage, bool tls, connect_cause cause = connect_cause::none) {
  connect_report r;
  r.host = "10.0.0.5";
  r.port = "16899";
  r.port_given = true;
  r.tls = tls;
  r.dialled = "10.0.0.5";
  r.stage = stage;
  r.cause = cause;
  return r;
}

TEST(ConnectReport, EachStageOfAStalledConnectionInWords) {
  const struct {
    connect_report report;
    const char *words;
  } cases[] = {
      {at(connect_stage::resolving, false), ""},
      {at(connect_stage::answered, false), ""},
      {at(connect_stage::upgrade_sent, false, connect_cause::said), ""},
      {at(connect_stage::dialling, false), "no answer from 10.0.0.5:16899 within 100 ms: a firewall"},
      {at(connect_stage::handshaking, true),
       "10.0.0.5:16899 took the connection, but the TLS handshake did not finish within 100 ms (a slow "
       "network, "
       "or a server that does not speak TLS: then use ws://)"},
      {at(connect_stage::upgrade_sent, false),
       "10.0.0.5:16899 took the connection, but did not answer the WebSocket upgrade within 100 ms"},
      {at(connect_stage::upgrade_sent, false, connect_cause::closed),
       "10.0.0.5:16899 ended the connection without answering the WebSocket upgrade"},
  };
  for (const auto &c : cases) {
    const std::string words = connect_failure_words(c.report, 100);
    if (*c.words == 0)
      EXPECT_EQ(words, "");
    else
      EXPECT_EQ(words.rfind(c.words, 0), 0u) << words;
  }
  connect_report six = at(connect_stage::dialling, false);
  six.host = "fd00::5";
  six.dialled = "[fd00::5]";
  EXPECT_EQ(connect_failure_words(six, 100).rfind("no answer from [fd00::5]:16899", 0), 0u);
}

TEST(SchemeProbe, TheFirstBytesTellTheScheme) {
  const unsigned char server_hello[] = {0x16, 0x03, 0x03, 0x00, 0x5a};
  const unsigned char alert[] = {0x15, 0x03, 0x01, 0x00, 0x02};
  const unsigned char status[] = {'H', 'T', 'T', 'P', '/', '1'};
  const unsigned char other[] = {'S', 'S', 'H', '-', '2'};
  EXPECT_TRUE(scheme_probe_answer_speaks(true, server_hello, sizeof(server_hello)));
  EXPECT_TRUE(scheme_probe_answer_speaks(true, alert, sizeof(alert)));
  EXPECT_FALSE(scheme_probe_answer_speaks(true, status, sizeof(status)));
  EXPECT_FALSE(scheme_probe_answer_speaks(true, other, sizeof(other)));
  EXPECT_TRUE(scheme_probe_answer_speaks(false, status, sizeof(status)));
  EXPECT_FALSE(scheme_probe_answer_speaks(false, server_hello, sizeof(server_hello)));
}

}  // namespace
