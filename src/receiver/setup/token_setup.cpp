#include "receiver/setup/token_setup.h"

#include <cstdio>
#include <string>

#include "base/host_name.h"
#include "base/text_escape.h"
#include "receiver/admission/listener.h"
#include "receiver/admission/origin_policy.h"
#include "receiver/setup/tls_setup.h"
#include "receiver/setup/token_file.h"

namespace {

std::string shown(const std::string &text) {
  std::string out;
  escape_for_terminal(out, text);
  return out;
}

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
  // The command for the gaming PC whole, as it is pasted there: over TLS
  // with the certificate it trusts, copied beside it.
  std::string clients, page, trust;
  const std::string certificate = tls_certificate_path();
  const std::string certificate_name = certificate.substr(certificate.find_last_of("/\\") + 1);
  std::string here;  // a plain listener's page on this PC, for the browser source here
  for (const ws_address &address : bound) {
    if (host_is_loopback(address.host)) {
      if (!address.tls && here.empty())
        here = "http://" + ws_url_host(address.host) + ":" + address.port + "/";
      continue;
    }
    const char *s = address.tls ? "s" : "";
    for (const std::string &host : reached_as(address)) {
      const std::string at = host + ":" + address.port;
      if (clients.empty() && address.tls) trust = shown(certificate_name);
      clients += std::string(clients.empty() ? (address.tls ? "SSL_CERT_FILE=" + trust + " cv_client -a "
                                                            : "cv_client -a ")
                                             : " (or -a ") +
                 "ws" + s + "://" + at + "/" + token + (clients.empty() ? " -n NAME -k -m -g" : ")");
      // A browser source takes no self-signed certificate: only a plain page is one to paste elsewhere.
      if (page.empty() && !address.tls) page = "http://" + at + "/?token=" + token;
    }
  }
  std::string then = trust.empty() ? std::string()
                                   : " (the certificate " + trust +
                                         " copied beside it; in PowerShell, $env:SSL_CERT_FILE=\"" + trust +
                                         "\" first)";
  std::fprintf(stderr, "info: other machines need the token: on the gaming PC, %s%s; %s\n", clients.c_str(),
               then.c_str(),
               !page.empty() ? ("in a streaming host on another machine, a browser source of " + page).c_str()
               : !here.empty()
                   ? ("the browser source is the plain page on this PC, " + here).c_str()
                   : "a browser source takes no self-signed certificate: give it a plain listener "
                     "on this PC (-l ws://127.0.0.1:16900/)");
  return true;
}
