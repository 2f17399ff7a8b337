#include "receiver/setup/receiver_options.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/option_parser.h"
#include "base/text_escape.h"
#include "receiver/admission/origin_policy.h"

namespace {

const char *listen_arg = nullptr;
std::vector<const char *> listen_args;  // each -l, in order
const char *replay_arg = nullptr;
std::vector<std::string> replay_args;  // each --replay, in order

int32_t take_listen(option_parser *, const option_spec *) {
  listen_args.push_back(listen_arg);
  return 0;
}

const char *allow_host_arg = nullptr;
std::vector<std::string> allow_host_args;  // each --allow-host

int32_t take_allow_host(option_parser *, const option_spec *) {
  allow_host_args.emplace_back(allow_host_arg);
  return 0;
}

int32_t take_replay(option_parser *, const option_spec *) {
  replay_args.emplace_back(replay_arg);
  return 0;
}

std::string shown(const char *text) {
  std::string out;
  escape_for_terminal(out, text);
  return out;
}

// mongoose serves WebSocket over its HTTP listener. It would also take
// udp:// and other schemes: only ws:// and wss:// are listened on.
bool take_address(const char *url, receiver_options &options) {
  receiver_listen listen{url, {}};
  const char *problem = ws_address_parse(url, listen.address, true);
  if (problem) {
    const std::string text = url;
    if (text.rfind("ws://", 0) != 0 && text.rfind("wss://", 0) != 0)
      std::fprintf(
          stderr,
          "error: cannot listen on \"%s\": cv_receiver serves WebSocket, on a ws:// or wss:// address "
          "such as ws://127.0.0.1:16899/ (no other scheme)\n",
          shown(url).c_str());
    else
      std::fprintf(stderr, "error: cannot listen on \"%s\": the address %s%s\n", shown(url).c_str(), problem,
                   problem == std::string(ws_address_bad_port)
                       ? " (a port is 1 to 65535, or 0 for any free one)"
                       : "");
    return false;
  }
  for (const receiver_listen &other : options.listens)
    if (other.address.host == listen.address.host && other.address.port == listen.address.port &&
        listen.address.port != "0") {
      std::fprintf(stderr, "error: \"%s\" and \"%s\" are the same address and port\n",
                   shown(other.url.c_str()).c_str(), shown(url).c_str());
      return false;
    }
  options.listens.push_back(std::move(listen));
  return true;
}

// A whole number written in decimal alone, from min to max: 010 is ten, 0x10 and 12abc are no number.
bool decimal_of(const char *text, int64_t min, int64_t max, int64_t &value) {
  if (!text || !*text) return false;
  value = 0;
  for (const char *at = text; *at; ++at) {
    if (*at < '0' || *at > '9') return false;
    value = value * 10 + (*at - '0');
    if (value > max) return false;
  }
  return value >= min;
}

// The receiver's numbers, each once: its option, what it is, its unit, its
// default and its range. The help's line and the check of what is given
// are made from the row.
struct number_option {
  const char *name;
  const char *what;
  const char *unit;  // "" for none
  double fallback, min, max;
  bool whole;  // decimal digits alone
  const char *given = nullptr;
  std::string help;
};

std::string figure(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.10g", value);
  return text;
}

number_option numbers[] = {
    {"record-max", "the most the recordings may hold", "MB", static_cast<double>(recording_default_max_mb), 1,
     INT32_MAX, true, nullptr, {}},
    {"speed", "the replay's speed, in times as recorded", "", 1, 0.1, 8, false, nullptr, {}},
    {"fps", "the export's frames a second", "", 60, 1, 1000, true, nullptr, {}},
};

// The value of a number's option: its default, or what was given, checked. \returns false, said, for another.
bool number_of(const number_option &row, double &value) {
  value = row.fallback;
  if (!row.given) return true;
  bool fine = false;
  if (row.whole) {
    int64_t whole = 0;
    fine = decimal_of(row.given, static_cast<int64_t>(row.min), static_cast<int64_t>(row.max), whole);
    value = static_cast<double>(whole);
  } else {
    char *end = nullptr;
    value = *row.given ? std::strtod(row.given, &end) : 0;
    fine = end && *end == '\0' && value >= row.min && value <= row.max;
  }
  if (fine) return true;
  const std::string unit = *row.unit ? std::string("in ") + row.unit + ", " : std::string();
  std::fprintf(stderr, "error: --%s is %sa %s from %s to %s%s (not \"%s\")\n", row.name, unit.c_str(),
               row.whole ? "whole number" : "number", figure(row.min).c_str(), figure(row.max).c_str(),
               row.whole ? " in decimal" : "", shown(row.given).c_str());
  return false;
}

// A host name or address as --allow-host takes it: lower case, letters,
// digits, "-" and "." (an IPv6 address in brackets as the Host header has it).
bool host_name_of(std::string text, std::string &name) {
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  if (text.empty() || text.size() > 253) return false;
  name.clear();
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == ':';
    if (!ok) return false;
    name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return true;
}

}  // namespace

bool receiver_options_read(int argc, char **argv, receiver_options &options) {
  int32_t json = 0, verbose = 0, new_token = 0;
  for (number_option &row : numbers) {
    row.given = nullptr;
    row.help = std::string(row.what) + ", " + figure(row.min) + " to " + figure(row.max) +
               (*row.unit ? std::string(" ") + row.unit : std::string()) + " (default " +
               figure(row.fallback) + ")";
  }
  number_option &record_max = numbers[0], &speed = numbers[1], &fps = numbers[2];
  const option_spec table[] = {
      {kind_bool, 'h', "help", nullptr, "show this help message and exit", help_and_exit, 0, no_negation},
      {kind_text, 'l', "listen", &listen_arg,
       "address to listen on, ws:// or wss:// (default ws://127.0.0.1:16899/); give it again for more",
       take_listen, 0, 0},
      {kind_bool, 'j', "json", &json, "print one JSON object per event", nullptr, 0, 0},
      {kind_bool, 'v', "verbose", &verbose, "also print the network library's own lines", nullptr, 0, 0},
      {kind_text, 0, "token-file", &options.token_path,
       "where the token for other machines is kept (default: the user's state directory)", nullptr, 0, 0},
      {kind_bool, 0, "new-token", &new_token, "make a new token, which ends the old one", nullptr, 0, 0},
      {kind_text, 0, "cert", &options.certificate_path,
       "wss://: the certificate (PEM; default: one of its own)", nullptr, 0, 0},
      {kind_text, 0, "key", &options.key_path, "wss://: the certificate's private key (PEM)", nullptr, 0, 0},
      {kind_text, 0, "overlay-dir", &options.overlay_dir,
       "serve the overlay page's files from this directory first", nullptr, 0, 0},
      {kind_text, 0, "record", &options.record_dir, "keep each client's stream as a file in this directory",
       nullptr, 0, 0},
      {kind_text, 0, "allow-host", &allow_host_arg,
       "a name this receiver is reached by besides its addresses (a Host it answers); give it again for more",
       take_allow_host, 0, 0},
      {kind_text, 0, record_max.name, &record_max.given, record_max.help.c_str(), nullptr, 0, 0},
      {kind_text, 0, "replay", &replay_arg,
       "play these recordings to the overlay pages (more may follow as operands)", take_replay, 0, 0},
      {kind_text, 0, speed.name, &speed.given, speed.help.c_str(), nullptr, 0, 0},
      {kind_text, 0, "export", &options.export_file, "write this recording out, --to csv, jsonl or ass",
       nullptr, 0, 0},
      {kind_text, 0, "to", &options.export_format, "the export's format: csv, jsonl or ass", nullptr, 0, 0},
      {kind_text, 0, fps.name, &fps.given, fps.help.c_str(), nullptr, 0, 0},
      {kind_text, 0, "dirs", &options.dirs,
       "the export's stick keys, as the page's dirs=: wasd, arrows, hitbox or up,down,left,right", nullptr, 0,
       0},
      {kind_text, 0, "socd", &options.socd, "the export's opposite stick keys: neutral, last or up", nullptr,
       0, 0},
      {kind_text, 0, "buttons", &options.buttons, "the export's button names, as buttons=: U:LP,I:MP",
       nullptr, 0, 0},
      {kind_text, 0, "notation", &options.notation, "the export's notation: plain, numpad or arrows", nullptr,
       0, 0},
      {kind_text, 0, "verify", &options.verify_file, "check this recording whole and sum it up", nullptr, 0,
       0},
      {kind_end, 0, nullptr, nullptr, nullptr, nullptr, 0, 0},
  };
  const char *usage[] = {"cv_receiver [options]", nullptr};
  option_parser parser;
  option_parser_init(&parser, table, usage, 0);
  option_parser_describe(
      &parser, "\nShows what cv_client clients send: their events printed, a live overlay page, recordings.",
      "\nThe overlay page is at http://HOST:PORT/ (https:// with wss://), for a streaming host's browser "
      "source;"
      "\nits setup page, at /setup, sets it up with a live preview and writes the address to paste."
      "\nThe page's parameters (man cv_receiver): show= mode= board= layout= layout-file= counters= graph= "
      "reset= minhold="
      "\nnotation= dirs= socd= buttons= fps= loglen= logdir= keys= speed= dir= fade= client= scale= anchor= "
      "theme= opaque= skin= "
      "bg= mouse= sensitivity= "
      "demo=."
      "\n\nRecordings: --record DIR keeps each client's stream; --replay FILE... plays them to the pages"
      "\n(also at /replay); --export FILE --to csv|jsonl|ass writes one out; --verify FILE checks one."
      "\n\nTwo PCs with TLS: cv_receiver -l wss://0.0.0.0:16899/ -l ws://127.0.0.1:16900/ (the client on"
      "\nthe gaming PC over wss://, the browser source on this PC at http://127.0.0.1:16900/)."
      "\n\ncv_receiver " CV_VERSION ", of cv-client");
  listen_args.clear();
  replay_args.clear();
  allow_host_args.clear();
  const int32_t operands = option_parser_run(&parser, argc, const_cast<const char **>(argv));
  if (!replay_args.empty())
    for (int32_t i = 0; i < operands; ++i) replay_args.emplace_back(argv[i]);
  else if (operands > 0) {
    std::fprintf(stderr, "error: \"%s\" is no option (recordings to play back follow --replay)\n",
                 shown(argv[0]).c_str());
    return false;
  }
  options.replay = replay_args;
  double record_max_mb = 0, replay_speed = 0, frames = 0;
  if (!number_of(record_max, record_max_mb) || !number_of(speed, replay_speed) || !number_of(fps, frames))
    return false;
  options.record_max_bytes = static_cast<uint64_t>(record_max_mb) * 1024 * 1024;
  options.speed = static_cast<float>(replay_speed);
  options.fps = static_cast<int32_t>(frames);
  for (const std::string &given : allow_host_args) {
    std::string name;
    if (!host_name_of(given, name)) {
      std::fprintf(stderr,
                   "error: --allow-host takes a host name or address, such as streampc.local (not \"%s\")\n",
                   shown(given.c_str()).c_str());
      return false;
    }
    options.allowed_hosts.push_back(name);
  }
  const std::string notation = options.notation;
  if (notation != "plain" && notation != "numpad" && notation != "arrows") {
    std::fprintf(stderr, "error: --notation is plain, numpad or arrows\n");
    return false;
  }
  if (options.export_file && !options.export_format) {
    std::fprintf(stderr, "error: --export wants --to csv, jsonl or ass\n");
    return false;
  }
  options.json = json != 0;
  options.verbose = verbose != 0;
  options.new_token = new_token != 0;
  if (listen_args.empty()) listen_args.push_back(receiver_default_listen);
  for (const char *url : listen_args)
    if (!take_address(url, options)) return false;
  if (!receiver_any_tls(options) && (options.certificate_path || options.key_path)) {
    std::fprintf(stderr,
                 "error: --cert and --key are for a wss:// listener, and every -l here is ws:// (make one "
                 "wss://, or leave them out)\n");
    return false;
  }
  return true;
}

bool receiver_any_tls(const receiver_options &options) {
  for (const receiver_listen &listen : options.listens)
    if (listen.address.tls) return true;
  return false;
}

bool receiver_loopback_only(const receiver_options &options) {
  for (const receiver_listen &listen : options.listens)
    if (!host_is_loopback(listen.address.host)) return false;
  return true;
}
