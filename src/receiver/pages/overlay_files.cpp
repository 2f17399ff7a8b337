#include "receiver/pages/overlay_files.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/json_writer.h"
#include "receiver/admission/content_policy.h"
#include "receiver/admission/peer_lines.h"
#include "receiver/admission/peer_name.h"
#include "receiver/admission/receiver_limits.h"
#include "receiver/pages/dir_file.h"
#include "receiver/pages/overlay_assets.h"

namespace {

dir_file own_dir;  // the user's folder; none for the built-in files alone

constexpr uint64_t dir_file_limit = 4 * 1024 * 1024;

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

const char *type_of(const std::string &name) {
  const size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  if (extension == ".html") return "text/html; charset=utf-8";
  if (extension == ".css") return "text/css; charset=utf-8";
  if (extension == ".js") return "text/javascript; charset=utf-8";
  if (extension == ".json") return "application/json";
  if (extension == ".svg") return "image/svg+xml";
  if (extension == ".png") return "image/png";
  return "application/octet-stream";
}

// An answer on its way: the body is handed to mongoose a piece at a time,
// as the peer takes what it was given, from the built-in bytes or the
// user's open file. What mongoose holds for one answer stays near
// overlay_answer_piece, whatever the peer does.
struct answer {
  const unsigned char *data = nullptr;  // built-in
  dir_file file;                        // or the user's
  uint64_t left = 0;
  uint64_t progress_ms = 0;  // when the peer last took bytes
};
std::unordered_map<unsigned long, answer> answers;  // by connection id

void finish(mg_connection *c, answer &a) {
  dir_file_close(a.file);
  a.left = 0;
  c->is_draining = 1;
}

void hand_on(mg_connection *c, answer &a) {
  unsigned char piece[16 * 1024];
  while (a.left > 0 && c->send.len < overlay_answer_piece && !c->is_closing) {
    const size_t size = static_cast<size_t>(std::min<uint64_t>(a.left, sizeof(piece)));
    if (a.data) {
      mg_send(c, a.data, size);
      a.data += size;
      a.left -= size;
      continue;
    }
    const long got = dir_file_read(a.file, piece, size);
    if (got <= 0) {  // shorter than it was: the peer sees a body cut short, never another's bytes
      dir_file_close(a.file);
      c->is_closing = 1;
      return;
    }
    mg_send(c, piece, static_cast<size_t>(got));
    a.left -= static_cast<uint64_t>(got);
  }
  if (a.left == 0) finish(c, a);
}

// An answered connection's handler, for the rest of its life: what it says
// is not looked at.
void handle_answer(mg_connection *c, int ev, void *ev_data) {
  const auto found = answers.find(c->id);
  if (found == answers.end()) return;
  answer &a = found->second;
  switch (ev) {
    case MG_EV_WRITE:
      a.progress_ms = mg_millis();
      hand_on(c, a);
      break;
    case MG_EV_POLL: {
      const uint64_t now = *static_cast<const uint64_t *>(ev_data);
      if (c->is_closing || now - a.progress_ms <= receiver_limit.answer_stall_ms) break;
      if (peer_line_due(c, "an answer it did not take was cut", now))
        std::fprintf(stderr, "info: cut the answer to %s: it took nothing of it for %" PRIu64 " s\n",
                     peer_name(c).c_str(), receiver_limit.answer_stall_ms / 1000);
      c->is_closing = 1;
      break;
    }
    case MG_EV_CLOSE:
      dir_file_close(a.file);
      answers.erase(found);
      break;
    default: break;
  }
}

void send_head(mg_connection *c, const char *type, uint64_t size, const char *headers) {
  mg_printf(c,
            "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %" PRIu64
            "\r\nCache-Control: no-cache\r\n"
            "X-Content-Type-Options: nosniff\r\n%sConnection: close\r\n\r\n",
            type, size, headers);
}

void start_answer(mg_connection *c, const char *type, uint64_t size, const char *headers, answer &&a) {
  send_head(c, type, size, headers);
  a.left = size;
  a.progress_ms = mg_millis();
  c->fn = handle_answer;
  hand_on(c, answers[c->id] = std::move(a));
}

// The user's file for name, when there is one inside the directory.
bool serve_from_dir(mg_connection *c, const std::string &name, const char *headers) {
  answer a;
  uint64_t size = 0;
  if (!dir_file_open(own_dir, name, dir_file_limit, a.file, size)) return false;
  start_answer(c, type_of(name), size, headers, std::move(a));
  return true;
}

// GET /skins/: the skins in the user's folder, as a JSON list of their
// names (skins/NAME/skin.json a plain file, NAME of letters, digits, "-"
// and "_"), sorted; [] without a folder. The setup page offers them.
constexpr size_t skins_listed_max = 64;
void serve_skin_list(mg_connection *c, const char *headers) {
  std::vector<std::string> names, skins;
  if (own_dir.handle != -1) dir_file_list(own_dir, "skins", 4 * skins_listed_max, names);
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    dir_file file;
    uint64_t size = 0;
    if (!overlay_skin_name(name) ||
        !dir_file_open(own_dir, "skins/" + name + "/skin.json", dir_file_limit, file, size))
      continue;
    dir_file_close(file);
    skins.push_back(name);
    if (skins.size() == skins_listed_max) break;
  }
  std::string body;
  json_writer json(body);
  json.begin_array();
  for (const std::string &skin : skins) json.value(skin);
  json.end_array();
  send_head(c, "application/json", body.size(), headers);
  mg_send(c, body.data(), body.size());
  c->is_draining = 1;
}

}  // namespace

bool overlay_skin_name(const std::string &name) {
  // A served name's characters, without a "." and led by a letter or a digit.
  return plain_name(name) && name.size() <= 64 && name.find_first_of("./") == std::string::npos &&
         std::isalnum(static_cast<unsigned char>(name[0]));
}

const char *overlay_use_dir(const std::string &dir) {
  dir_file_close(own_dir);
  return dir_file_open_root(dir, own_dir) ? nullptr : "it is not a directory that can be read";
}

bool overlay_serve(mg_connection *c, const mg_http_message &request, const char *headers) {
  if (mg_strcmp(request.method, mg_str("GET")) != 0) return false;
  std::string target(request.uri.buf, request.uri.len);
  if (target == "/" || target == "/overlay") target = "/index.html";
  if (target == "/setup") target = "/setup.html";
  // A page runs its own scripts and talks to the receiver alone; anything
  // else runs nothing (a skin's SVG is an image, never a page that reads
  // the stream). The overlay may be framed by a streamer's own page; the
  // setup page, which shows the address with its token, by no other site.
  std::string more = headers;
  const bool page = target.ends_with(".html");
  const mg_str *host = mg_http_get_header(const_cast<mg_http_message *>(&request), "Host");
  more += "Content-Security-Policy: " +
          (page ? content_policy_page(host ? std::string_view(host->buf, host->len) : std::string_view(),
                                      target == "/index.html")
                : std::string(content_policy_file)) +
          "\r\n";
  headers = more.c_str();
  if (target == "/skins/") {  // a folder's address: never a file's name
    serve_skin_list(c, headers);
    return true;
  }
  const std::string name = target.substr(1);
  if (own_dir.handle != -1) {
    if (!plain_name(name)) return false;  // never the built-in file for it either
    if (serve_from_dir(c, name, headers)) return true;
  }
  for (size_t i = 0; i < overlay_asset_count; ++i) {
    const overlay_asset &asset = overlay_assets[i];
    if (target != asset.path) continue;
    answer a;
    a.data = static_cast<const unsigned char *>(asset.data);
    start_answer(c, asset.content_type, asset.size, headers, std::move(a));
    return true;
  }
  return false;
}
