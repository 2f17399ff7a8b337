#include "receiver/token_file.h"

#include "receiver/access_token.h"
#include "receiver/state_files.h"

std::string token_file_default() { return state_file("receiver-token"); }

const char *token_file_load(const std::string &path, bool renew, std::string &token) {
  std::string text;
  const bool found = !renew && state_file_read(path, text, 64, true);
  if (found && access_token_valid(text)) {
    token = text.substr(0, 32);
    return nullptr;
  }
  if (found) return "it holds no token (32 hex digits); --new-token replaces it";
  token = access_token_new();
  if (token.empty()) return "the system gave no random bytes";
  if (!state_file_write(path, token + "\n", true)) return "cannot write it";
  return nullptr;
}
