// What cv_receiver is told on its command line, as one record: the rooms
// (the listener, the capture clients, the overlay, TLS, the token) are
// handed what they need of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/ws_address.h"

struct receiver_listen {
  std::string url;     // as typed
  ws_address address;  // its parts; port "0" for one the system picks
};

struct receiver_options {
  std::vector<receiver_listen> listens;  // one or more, in the order given
  bool json = false;                     // --json
  bool verbose = false;                  // -v
  bool new_token = false;                // --new-token
  const char *token_path = nullptr;      // --token-file, or null for the state directory's
  const char *certificate_path = nullptr, *key_path = nullptr;  // --cert, --key
  const char *overlay_dir = nullptr;                            // --overlay-dir
  const char *record_dir = nullptr;                             // --record: each client's stream kept there
  uint64_t record_max_bytes = 0;                                // --record-max, in bytes
  std::vector<std::string> replay;                              // --replay: recordings played to the pages
  float speed = 1;                                              // --speed: the replay's, 0.1 to 8
  const char *export_file = nullptr;                            // --export: a recording written out...
  const char *export_format = nullptr;                          // --to: ...as csv, jsonl or ass
  int32_t fps = 60;                                             // --fps: the frames of an export
  const char *notation = "plain";                               // --notation: an export's, as the page's log
  const char *dirs = "", *socd = "neutral", *buttons = "";      // --dirs, --socd, --buttons: the export's log
  const char *verify_file = nullptr;                            // --verify: a recording checked whole
  std::vector<std::string> allowed_hosts;  // --allow-host: names it is reached by, lower case
};

/** What the recordings of a --record directory may hold when --record-max does not say, in MB. */
inline constexpr uint64_t recording_default_max_mb = 1024;

/** The listen address when none is given. */
inline constexpr const char *receiver_default_listen = "ws://127.0.0.1:16899/";

/**
 * Reads the command line (the help screen and option errors end the
 * process, as the parser does). \returns false, its error line said, for
 * options that cannot be used together or an address that cannot be
 * listened on.
 */
bool receiver_options_read(int argc, char **argv, receiver_options &options);

/** Whether a listener is wss://. */
bool receiver_any_tls(const receiver_options &options);

/** Whether every listener is on a loopback address (no token is needed then). */
bool receiver_loopback_only(const receiver_options &options);
