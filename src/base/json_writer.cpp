#include "base/json_writer.h"

#include "base/text_escape.h"

void json_writer::comma() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (first_.empty()) return;
  if (!first_.back()) out_ += ',';
  first_.back() = false;
}

json_writer &json_writer::open(char bracket) {
  comma();
  out_ += bracket;
  first_.push_back(true);
  return *this;
}

json_writer &json_writer::close(char bracket) {
  out_ += bracket;
  if (!first_.empty()) first_.pop_back();
  return *this;
}

json_writer &json_writer::key(std::string_view name) {
  comma();
  out_ += '"';
  escape_for_json(out_, name);
  out_ += "\":";
  after_key_ = true;
  return *this;
}

json_writer &json_writer::value(std::string_view text) {
  comma();
  out_ += '"';
  escape_for_json(out_, text);
  out_ += '"';
  return *this;
}

json_writer &json_writer::value(uint64_t number) {
  comma();
  out_ += std::to_string(number);
  return *this;
}

json_writer &json_writer::value(int64_t number) {
  comma();
  out_ += std::to_string(number);
  return *this;
}

json_writer &json_writer::members(std::string_view json) {
  if (json.empty()) return *this;
  comma();
  out_ += json;
  return *this;
}
