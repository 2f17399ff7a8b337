// A JSON text written as it goes, into a string the caller owns: objects,
// arrays, keys and values, with the commas between them. Strings are
// escaped as escape_for_json does (valid UTF-8 always, whatever the bytes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class json_writer {
 public:
  /** Writes at the end of out. */
  explicit json_writer(std::string &out) : out_(out) {}

  json_writer &begin_object() { return open('{'); }
  json_writer &end_object() { return close('}'); }
  json_writer &begin_array() { return open('['); }
  json_writer &end_array() { return close(']'); }

  /** An object's key; its value follows. */
  json_writer &key(std::string_view name);

  json_writer &value(std::string_view text);
  json_writer &value(const char *text) { return value(std::string_view(text)); }
  json_writer &value(uint64_t number);
  /** A signed number (an axis's place, below zero). */
  json_writer &value(int64_t number);

  /** Members written already as JSON ("\"a\":1,\"b\":2"), added to the open object as they are. */
  json_writer &members(std::string_view json);

 private:
  json_writer &open(char bracket);
  json_writer &close(char bracket);
  void comma();

  std::string &out_;
  std::vector<bool> first_;  // per open container: nothing in it yet
  bool after_key_ = false;   // a key was written: its value needs no comma
};
