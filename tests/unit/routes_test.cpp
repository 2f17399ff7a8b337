// The table of routes as the receiver's listener reads it: which row takes
// a request, and whether its access admits it, without a network.
#include "receiver/admission/routes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void page(mg_connection *, const mg_http_message &, const std::string &) {}
void stream(mg_connection *, const mg_http_message &, const std::string &) {}
void client(mg_connection *, const mg_http_message &, const std::string &) {}
void replay(mg_connection *, const mg_http_message &, const std::string &) {}
void setup(mg_connection *, const mg_http_message &, const std::string &) {}

constexpr route table[] = {
    {route_get_or_post, "/replay", access_changes, replay},
    {route_get, "/setup", access_page | access_own_origin, setup},
    {route_get, "/", access_page, page},
    {route_get, "*", 0, page},
    {route_upgrade, "/events", 0, stream},
    {route_upgrade, "*", 0, client},
};

TEST(Routes, EachRequestIsTakenByTheFirstRowForItsMethodAndPath) {
  const struct {
    const char *method;
    bool upgrade;
    const char *path;
    route_handler handler;  // null: no row takes it
  } cases[] = {
      {"GET", false, "/", page},          {"GET", false, "/overlay.css", page},
      {"GET", false, "/setup", setup},    {"GET", false, "/setupx", page},
      {"GET", false, "/replay", replay},  {"POST", false, "/replay", replay},
      {"POST", false, "/", nullptr},      {"PUT", false, "/replay", nullptr},
      {"HEAD", false, "/", nullptr},      {"GET", true, "/events", stream},
      {"GET", true, "/", client},         {"GET", true, "/3f0c9a1e", client},
      {"POST", true, "/events", nullptr}, {"GET", true, "/eventsx", client},
  };
  for (const auto &c : cases) {
    const route *found = route_find(table, std::size(table), c.method, c.upgrade, c.path);
    EXPECT_EQ(found ? found->handler : nullptr, c.handler)
        << c.method << " " << c.path << (c.upgrade ? " upgrade" : "");
  }
}

TEST(Routes, AccessAdmitsTheReceiversOwnPagesAndReadsFromAnyOther) {
  const route &to_replay = table[0], &to_setup = table[1], &to_page = table[2];
  const struct {
    const route &r;
    route_request request;
    route_verdict verdict;
  } cases[] = {
      {to_replay, {"GET", false, ""}, route_ok},             // reading where it is
      {to_replay, {"POST", true, "same-origin"}, route_ok},  // its own page's control
      {to_replay, {"POST", true, ""}, route_ok},             // a program (no Origin, no Fetch headers)
      {to_replay,
       {"POST", false, "cross-site"},
       route_foreign_change},                                          // a form or a no-cors fetch elsewhere
      {to_replay, {"POST", true, "same-site"}, route_foreign_change},  // another port of the machine
      {to_setup, {"GET", true, ""}, route_ok},
      {to_setup, {"GET", false, "cross-site"}, route_foreign_origin},
      {to_page, {"GET", false, "cross-site"}, route_ok},  // the overlay may be framed or fetched by any page
  };
  for (const auto &c : cases)
    EXPECT_EQ(route_admit(c.r, c.request), c.verdict)
        << c.r.path << " " << c.request.method << " " << c.request.fetch_site;
}

}  // namespace
