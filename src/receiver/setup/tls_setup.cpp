#include "receiver/setup/tls_setup.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/host_name.h"
#include "base/text_escape.h"
#include "receiver/admission/listener.h"
#include "receiver/admission/origin_policy.h"
#include "receiver/setup/certificate.h"
#include "receiver/setup/state_files.h"

namespace {

constexpr size_t pem_limit = 1 << 20;

// Its own certificate, while one is used: for what address, kept where,
// and the machine's addresses as last looked at.
bool own = false;
std::vector<ws_address> own_addresses;  // the wss:// listeners'
bool own_any_address = false;           // one of them is on every address
std::string own_certificate_file, own_key_file, own_certificate;
std::vector<std::string> seen_addresses;
uint64_t looked_ms = 0;

std::string shown(const std::string &path) { return path_for_terminal(path); }

// The names a client may reach its own certificate's receiver by: the
// listen address, or for one on every address the machine's addresses;
// its name and loopback; each once.
std::vector<std::string> wanted_names() {
  std::vector<std::string> candidates;
  for (const ws_address &address : own_addresses)
    if (host_is_any_address(address.host))
      candidates.insert(candidates.end(), seen_addresses.begin(), seen_addresses.end());
    else
      candidates.push_back(address.host);
  candidates.push_back(host_name());
  for (const char *name : {"localhost", "127.0.0.1", "::1"}) candidates.push_back(name);
  std::vector<std::string> names;
  for (const std::string &name : candidates)
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  return names;
}

// The names wanted that the certificate lacks, as one text ("" for none).
std::string missing_names(const std::string &certificate, const std::vector<std::string> &wanted) {
  const std::vector<std::string> has = certificate_names(certificate);
  std::string missing;
  for (const std::string &name : wanted)
    if (std::find(has.begin(), has.end(), name) == has.end()) missing += (missing.empty() ? "" : ", ") + name;
  return missing;
}

std::string served_certificate;  // the path of the certificate served

void say_tls(const std::string &path, const std::string &certificate) {
  served_certificate = path;
  const std::string where = shown(path);
  std::fprintf(stderr,
               "info: TLS with the certificate %s (SHA-256 %s); a client trusts it with SSL_CERT_FILE=%s\n",
               where.c_str(), certificate_fingerprint(certificate).c_str(), where.c_str());
}

// Makes its own certificate for the names wanted now and keeps it.
bool make_own(std::string &certificate, std::string &key) {
  if (const char *problem = certificate_make(wanted_names(), certificate, key)) {
    std::fprintf(stderr, "error: cannot make a certificate: %s\n", problem);
    return false;
  }
  const char *problem = state_file_write(own_key_file, key, true);
  if (!problem) problem = state_file_write(own_certificate_file, certificate, false);
  if (problem) {
    std::fprintf(stderr, "error: cannot keep the certificate in %s: %s\n",
                 shown(own_certificate_file).c_str(), problem);
    return false;
  }
  return true;
}

void use_own(const std::string &certificate, const std::string &key) {
  own_certificate = certificate;
  listener_use_tls(certificate, key);
}

bool set_up_users(const char *certificate_path, const char *key_path) {
  std::string certificate, key;
  bool certificate_open = false, key_open = false;
  const char *problem = user_file_read(certificate_path, certificate, pem_limit, certificate_open);
  const char *unread = certificate_path;
  if (!problem) {
    problem = user_file_read(key_path, key, pem_limit, key_open);
    unread = key_path;
  }
  if (problem) {
    std::fprintf(stderr, "error: cannot read %s: %s\n", shown(unread).c_str(), problem);
    return false;
  }
  if (const char *problem = certificate_check_pair(certificate, key)) {
    std::fprintf(stderr, "error: cannot use the certificate %s with the key %s: %s\n",
                 shown(certificate_path).c_str(), shown(key_path).c_str(), problem);
    return false;
  }
  if (key_open)
    std::fprintf(stderr, "warning: the key %s may be read by other users (chmod 600 it)\n",
                 shown(key_path).c_str());
  listener_use_tls(certificate, key);
  say_tls(certificate_path, certificate);
  return true;
}

bool set_up_own(const std::vector<ws_address> &addresses) {
  std::string file = "receiver-" + addresses.front().host;
  for (char &c : file)
    if (c == ':' || c == '/' || c == '\\') c = '_';
  own_certificate_file = state_file(file + ".crt");
  own_key_file = state_file(file + ".key");
  if (own_certificate_file.empty()) {
    std::fprintf(stderr,
                 "error: no state directory to keep the certificate in (no HOME): give --cert and --key\n");
    return false;
  }
  own = true;
  own_addresses = addresses;
  own_any_address = std::any_of(addresses.begin(), addresses.end(),
                                [](const ws_address &a) { return host_is_any_address(a.host); });
  seen_addresses = host_addresses();
  std::string certificate, key;
  const char *problem = state_file_read(own_certificate_file, certificate, pem_limit, false);
  if (!problem) problem = state_file_read(own_key_file, key, pem_limit, true);
  if (problem && problem != state_file_missing) {
    std::fprintf(stderr, "error: cannot use the certificate %s or its key: %s\n",
                 shown(own_certificate_file).c_str(), problem);
    return false;
  }
  bool make = problem == state_file_missing;
  if (!make) {
    if (const char *broken = certificate_check_pair(certificate, key)) {
      std::fprintf(stderr, "info: making the certificate %s anew: %s\n", shown(own_certificate_file).c_str(),
                   broken);
      make = true;
    } else if (const std::string missing = missing_names(certificate, wanted_names()); !missing.empty()) {
      std::fprintf(stderr, "info: making the certificate %s anew: it is not for %s\n",
                   shown(own_certificate_file).c_str(), shown(missing).c_str());
      make = true;
    }
  }
  if (make && !make_own(certificate, key)) return false;
  use_own(certificate, key);
  say_tls(own_certificate_file, certificate);
  return true;
}

}  // namespace

bool tls_setup(const std::vector<ws_address> &addresses, const char *certificate_path, const char *key_path) {
  if (certificate_path || key_path) {
    if (!certificate_path || !key_path) {
      std::fprintf(stderr, "error: --cert and --key go together\n");
      return false;
    }
    return set_up_users(certificate_path, key_path);
  }
  return set_up_own(addresses);
}

void tls_tick(uint64_t now_ms) {
  if (!own || !own_any_address || now_ms - looked_ms < tls_addresses_interval_ms) return;
  looked_ms = now_ms;
  std::vector<std::string> addresses = host_addresses();
  if (addresses == seen_addresses) return;
  seen_addresses = std::move(addresses);
  const std::string missing = missing_names(own_certificate, wanted_names());
  if (missing.empty()) return;
  std::string certificate, key;
  if (!make_own(certificate, key)) return;  // the old one stays, its line said
  use_own(certificate, key);
  std::fprintf(
      stderr,
      "info: this machine's addresses changed (now also %s): a new certificate, for new connections\n",
      shown(missing).c_str());
  say_tls(own_certificate_file, certificate);
}

std::string tls_certificate_path() { return served_certificate; }
