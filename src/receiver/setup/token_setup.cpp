#include "receiver/setup/token_setup.h"

#include <cstdio>
#include <string>

#include "base/host_name.h"
#include "base/text_escape.h"
#include "receiver/admission/listener.h"
#include "receiver/admission/origin_policy.h"
#include "receiver/setup/token_file.h"

namespace {

// The hosts another machine reaches a listener by: its address, or for one
// on every address each of this machine's (its name may not resolve there).
std::vector<std::string> reached_as(const ws_address &address) {
  if (!host_is_any_address(address.host)) return {ws_url_host(address.host)};
  std::vector<std::string> hosts;
  for (const std::string &own : host_addresses())
    if (address.host == "::" || own.find(':') == std::string::npos) hosts.push_back(ws_url_host(own));
  if (hosts.empty()) hosts.push_back(host_name());
  return hosts;
}

}  // namespace

bool token_setup(const receiver_options &options, const std::vector<ws_address> &bound) {
  const std::string file = options.token_path ? options.token_path : token_file_default();
  if (file.empty()) {
    std::fprintf(stderr, "error: no state directory to keep the token in (no HOME): give --token-file\n");
    return false;
  }
  std::string token;
  if (const char *problem = token_file_load(file, options.new_token, token)) {
    std::string shown;
    escape_for_terminal(shown, file);
    std::fprintf(stderr, "error: cannot use the token file %s: %s\n", shown.c_str(), problem);
    return false;
  }
  listener_require_token(token);
  std::string clients, page;
  for (const ws_address &address : bound) {
    if (host_is_loopback(address.host)) continue;
    const char *s = address.tls ? "s" : "";
    for (const std::string &host : reached_as(address)) {
      const std::string at = host + ":" + address.port;
      clients += std::string(clients.empty() ? "cv_client -a " : " (or -a ") + "ws" + s + "://" + at + "/" +
                 token + (clients.empty() ? " -n NAME -k -m -g" : ")");
      if (page.empty()) page = std::string("http") + s + "://" + at + "/?token=" + token;
    }
  }
  std::fprintf(stderr,
               "info: other machines need the token: on the gaming PC, %s; in a streaming host on another "
               "machine, a browser source of %s\n",
               clients.c_str(), page.c_str());
  return true;
}
