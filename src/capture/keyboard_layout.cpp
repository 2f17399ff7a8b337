#include "capture/keyboard_layout.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The value of a NAME=value line, unquoted: "de", 'de' or de.
std::string value_of(const char *text) {
  std::string value(text);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' '))
    value.pop_back();
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

std::string environment(const char *name) {
  const char *value = std::getenv(name);
  return value ? value : "";
}

keyboard_layout read_file(const char *path) {
  keyboard_layout result{};
  FILE *file = std::fopen(path, "r");
  if (!file) return result;
  const struct {
    const char *name;
    std::string *value;
  } fields[] = {{"XKBMODEL=", &result.model},
                {"XKBLAYOUT=", &result.layout},
                {"XKBVARIANT=", &result.variant},
                {"XKBOPTIONS=", &result.options}};
  char line[512];
  while (std::fgets(line, sizeof(line), file)) {
    const char *text = line + std::strspn(line, " \t");
    for (const auto &field : fields)
      if (std::strncmp(text, field.name, std::strlen(field.name)) == 0)
        *field.value = value_of(text + std::strlen(field.name));
  }
  std::fclose(file);
  result.source = path;
  return result;
}

}  // namespace

keyboard_layout keyboard_layout_read(const char *path) {
  if (!environment("XKB_DEFAULT_LAYOUT").empty())
    return {environment("XKB_DEFAULT_MODEL"), environment("XKB_DEFAULT_LAYOUT"),
            environment("XKB_DEFAULT_VARIANT"), environment("XKB_DEFAULT_OPTIONS"), "XKB_DEFAULT_LAYOUT"};
  keyboard_layout from_file = read_file(path);
  if (!from_file.layout.empty()) return from_file;
  return {"", "us", "", "", "the default"};
}
