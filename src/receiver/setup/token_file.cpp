#include "receiver/setup/token_file.h"

#include "receiver/admission/access_token.h"
#include "receiver/setup/state_files.h"

std::string token_file_default() { return state_file("receiver-token"); }

const char *token_file_load(const std::string &path, bool renew, std::string &token) {
  std::string text;
  const char *problem = state_file_read(path, text, 64, true);
  // One that is there but cannot be used is an error, even with renew: a
  // new token is never put where an odd file was.
  if (problem && problem != state_file_missing) return problem;
  if (!renew && !problem) {
    if (!access_token_valid(text)) return "it holds no token (32 hex digits); --new-token replaces it";
    token = text.substr(0, 32);
    return nullptr;
  }
  token = access_token_new();
  if (token.empty()) return "the system gave no random bytes";
  return state_file_write(path, token + "\n", true);
}
