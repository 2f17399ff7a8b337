/*
 * Runs host lookups that finish in the background: start one, poll it until it reports an end, or
 * abandon it. A lookup is given up exactly once, either by polling it to its end or by abandoning
 * it. The hosts used need no outside name server.
 */
#include "net/name_lookup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// Waits for the lookup; the hosts file and numeric hosts answer at once.
bool finish(name_lookup *lookup, std::vector<std::string> &addresses, const char **problem) {
  // Waits about five seconds at least before giving up. The lookup is then abandoned here, so the
  // caller must not touch it after a false result.
  for (int i = 0; i < 5000; ++i) {
    if (name_lookup_finished(lookup, addresses, problem)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  name_lookup_abandon(lookup);
  return false;
}

TEST(NameLookup, NumericHostsComeBackAsUrlHosts) {
  // An IPv6 address needs brackets in a URL, where a colon would otherwise start the port.
  const std::pair<const char *, const char *> cases[] = {{"127.0.0.1", "127.0.0.1"}, {"::1", "[::1]"}};
  for (const auto &[host, url_host] : cases) {
    const char *problem = nullptr;
    name_lookup *lookup = name_lookup_start(host, "16899", &problem);
    ASSERT_NE(lookup, nullptr) << problem;
    std::vector<std::string> addresses;
    ASSERT_TRUE(finish(lookup, addresses, &problem)) << host;
    EXPECT_EQ(problem, nullptr) << host;
    EXPECT_EQ(addresses, std::vector<std::string>{url_host}) << host;
  }
}

TEST(NameLookup, ThisMachinesNameResolvesFromTheHostsFile) {
  char name[256] = "";
  ASSERT_EQ(gethostname(name, sizeof(name)), 0);
  const char *problem = nullptr;
  name_lookup *lookup = name_lookup_start(name, "9", &problem);
  ASSERT_NE(lookup, nullptr);
  std::vector<std::string> addresses;
  ASSERT_TRUE(finish(lookup, addresses, &problem));
  EXPECT_EQ(problem, nullptr);
  EXPECT_FALSE(addresses.empty());
}

// Starts and abandons 20 lookups without polling any of them.
TEST(NameLookup, AbandonedLookupsAreReleasedByLaterOnes) {
  // Given up at once, whatever state the resolver is in; under the
  // sanitizers nothing may leak or race.
  for (int i = 0; i < 20; ++i) {
    const char *problem = nullptr;
    name_lookup *lookup = name_lookup_start("localhost", "80", &problem);
    ASSERT_NE(lookup, nullptr);
    name_lookup_abandon(lookup);
  }
  const char *problem = nullptr;
  std::vector<std::string> addresses;
  name_lookup *lookup = name_lookup_start("127.0.0.1", "80", &problem);
  ASSERT_TRUE(finish(lookup, addresses, &problem));
  // A lookup begun after all those must still deliver its own address and none of theirs.
  EXPECT_EQ(addresses, std::vector<std::string>{"127.0.0.1"});
}

}  // namespace
