#include "receiver/overlay_files.h"

#include <algorithm>
#include <cctype>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "receiver/origin_policy.h"
#include "receiver/overlay_assets.h"

namespace {

namespace fs = std::filesystem;

std::string own_host, own_port;
bool own_tls = false;
fs::path own_dir;  // canonical; empty for the built-in files alone

constexpr size_t dir_file_limit = 4 * 1024 * 1024;

// A name of the form a/b.css: letters, digits, "." "-" "_", no empty, "."
// or ".." part; nothing else is looked for in the directory.
bool plain_name(const std::string &name) {
  if (name.empty()) return false;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = std::min(name.find('/', start), name.size());
    const std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (const char c : part)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
    start = end + 1;
  }
  return true;
}

const char *type_of(const fs::path &file) {
  const std::string extension = file.extension().string();
  if (extension == ".html") return "text/html; charset=utf-8";
  if (extension == ".css") return "text/css; charset=utf-8";
  if (extension == ".js") return "text/javascript; charset=utf-8";
  if (extension == ".json") return "application/json";
  if (extension == ".svg") return "image/svg+xml";
  if (extension == ".png") return "image/png";
  return "application/octet-stream";
}

void send_file(mg_connection *c, const char *type, const void *data, size_t size) {
  mg_printf(c,
            "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %zu\r\nCache-Control: no-cache\r\n"
            "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n",
            type, size);
  mg_send(c, data, size);
  c->is_draining = 1;
}

// The user's file for name, when there is one inside the directory.
bool serve_from_dir(mg_connection *c, const std::string &name) {
  std::error_code error;
  const fs::path file = fs::canonical(own_dir / fs::path(name), error);
  if (error) return false;
  // Inside the directory once every link is followed, and a plain file.
  const auto [dir_end, file_at] = std::mismatch(own_dir.begin(), own_dir.end(), file.begin(), file.end());
  if (dir_end != own_dir.end() || file_at == file.end() || !fs::is_regular_file(file, error)) return false;
  const auto size = fs::file_size(file, error);
  if (error || size > dir_file_limit) return false;
  std::ifstream in(file, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) return false;
  send_file(c, type_of(file), data.data(), data.size());
  return true;
}

std::string header(const mg_http_message &request, const char *name) {
  const mg_str *value = mg_http_get_header(const_cast<mg_http_message *>(&request), name);
  return value ? std::string(value->buf, value->len) : std::string();
}

}  // namespace

bool overlay_listens_on_loopback() { return host_is_loopback(own_host); }

void overlay_setup(const std::string &listen_host, const std::string &listen_port, bool tls) {
  own_tls = tls;
  own_host = listen_host;
  own_port = listen_port;
}

bool overlay_origin_allowed(const mg_http_message &request) {
  return origin_allowed(header(request, "Origin"), header(request, "Host"), own_host, own_port, own_tls);
}

const char *overlay_use_dir(const std::string &dir) {
  std::error_code error;
  own_dir = fs::canonical(fs::path(dir), error);
  if (error || !fs::is_directory(own_dir, error)) {
    own_dir.clear();
    return "it is not a directory that can be read";
  }
  return nullptr;
}

bool overlay_serve(mg_connection *c, const mg_http_message &request) {
  if (mg_strcmp(request.method, mg_str("GET")) != 0) return false;
  std::string target(request.uri.buf, request.uri.len);
  if (target == "/" || target == "/overlay") target = "/index.html";
  const std::string name = target.substr(1);
  if (!own_dir.empty()) {
    if (!plain_name(name)) return false;  // never the built-in file for it either
    if (serve_from_dir(c, name)) return true;
  }
  for (size_t i = 0; i < overlay_asset_count; ++i) {
    const overlay_asset &asset = overlay_assets[i];
    if (target != asset.path) continue;
    send_file(c, asset.content_type, asset.data, asset.size);
    return true;
  }
  return false;
}

bool overlay_wants_events(const mg_http_message &request) {
  return mg_strcmp(request.uri, mg_str("/events")) == 0;
}
