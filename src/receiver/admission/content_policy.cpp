#include "receiver/admission/content_policy.h"

#include "receiver/admission/origin_policy.h"

namespace {

// The stream's addresses a page reached at host may open: its own, by the
// name it was asked by ('self' alone does not name ws:// in every browser a
// streaming host embeds), and on loopback by each loopback name, which the
// receiver takes as one.
std::string stream_sources(std::string_view host) {
  if (host.empty()) return {};
  const size_t close = host.rfind(']'), colon = host.rfind(':');
  const bool has_port = colon != std::string_view::npos && (close == std::string_view::npos || colon > close);
  std::string_view name = has_port ? host.substr(0, colon) : host;
  const std::string port = has_port ? std::string(host.substr(colon)) : std::string();
  if (name.size() > 2 && name.front() == '[') name = name.substr(1, name.size() - 2);
  std::string out;
  const auto add = [&](std::string_view at) {
    out += " ws://" + std::string(at) + " wss://" + std::string(at);
  };
  add(host);
  if (!host_is_loopback(name)) return out;
  for (const char *loopback : {"localhost", "127.0.0.1", "[::1]"})
    if (loopback + port != host) add(loopback + port);
  return out;
}

}  // namespace

std::string content_policy_page(std::string_view host, bool frameable) {
  // Styles inline too: a streaming host puts its own custom CSS in as a style element.
  return "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
         "font-src 'self' data:; connect-src 'self'" +
         stream_sources(host) + "; frame-src 'self'; base-uri 'none'; form-action 'none'" +
         (frameable ? "" : "; frame-ancestors 'self'");
}
