#include "receiver/overlay_files.h"

#include <string>

#include "receiver/origin_policy.h"
#include "receiver/overlay_assets.h"

namespace {

std::string own_host, own_port;

std::string header(const mg_http_message &request, const char *name) {
  const mg_str *value = mg_http_get_header(const_cast<mg_http_message *>(&request), name);
  return value ? std::string(value->buf, value->len) : std::string();
}

}  // namespace

bool overlay_listens_on_loopback() { return host_is_loopback(own_host); }

void overlay_setup(const std::string &listen_host, const std::string &listen_port) {
  own_host = listen_host;
  own_port = listen_port;
}

bool overlay_origin_allowed(const mg_http_message &request) {
  return origin_allowed(header(request, "Origin"), header(request, "Host"), own_host, own_port);
}

bool overlay_serve(mg_connection *c, const mg_http_message &request) {
  if (mg_strcmp(request.method, mg_str("GET")) != 0) return false;
  std::string target(request.uri.buf, request.uri.len);
  if (target == "/" || target == "/overlay") target = "/index.html";
  for (size_t i = 0; i < overlay_asset_count; ++i) {
    const overlay_asset &asset = overlay_assets[i];
    if (target != asset.path) continue;
    mg_printf(c,
              "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %zu\r\nCache-Control: no-cache\r\n"
              "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n",
              asset.content_type, asset.size);
    mg_send(c, asset.data, asset.size);
    c->is_draining = 1;
    return true;
  }
  return false;
}

bool overlay_wants_events(const mg_http_message &request) {
  return mg_strcmp(request.uri, mg_str("/events")) == 0;
}
