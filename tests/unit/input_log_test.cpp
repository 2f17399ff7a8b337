// The exports' input log against the table of cases the page's log runs
// too (tests/cases/input_log.txt): the same inputs, the same rows.
#include "receiver/recording/input_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string trimmed(const std::string &text) {
  const size_t from = text.find_first_not_of(" \t"), to = text.find_last_not_of(" \t");
  return from == std::string::npos ? std::string() : text.substr(from, to - from + 1);
}

std::vector<std::string> split(const std::string &text, char by) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, by);) parts.push_back(trimmed(part));
  if (!text.empty() && text.back() == by) parts.emplace_back();
  return parts;
}

TEST(InputLog, WritesEveryCaseOfTheTableAsThePageDoes) {
  std::ifstream table(CV_CASES "/input_log.txt");
  ASSERT_TRUE(table) << CV_CASES "/input_log.txt";
  size_t cases = 0;
  for (std::string line; std::getline(table, line);) {
    if (trimmed(line).empty() || line[0] == '#') continue;
    const std::vector<std::string> parts = split(line, '|');
    ASSERT_EQ(parts.size(), 7u) << line;
    SCOPED_TRACE(parts[0]);
    log_controls controls;
    ASSERT_EQ(log_controls_read(parts[2], parts[3].empty() ? "neutral" : parts[3], parts[4], controls),
              nullptr);
    input_log log(parts[1], 60, controls);
    for (const std::string &step : split(parts[5], ';')) {
      std::stringstream words(step);
      double at = 0;
      std::string kind, what, value;
      words >> at >> kind >> what >> value;
      if (kind == "dpad")
        log.pad_button(1, static_cast<unsigned>(std::stoi(what)), value == "1", at, "");
      else if (kind == "axis")
        log.pad_axis(1, static_cast<unsigned>(std::stoi(what)), std::stoi(value), at);
      else
        log.key(what, value == "1", at);
    }
    std::vector<std::string> rows;
    for (const log_row &row : log.rows()) rows.push_back(row.text);
    EXPECT_EQ(rows, split(parts[6], ','));
    ++cases;
  }
  EXPECT_GE(cases, 20u);
}

TEST(InputLog, ControlsOfNoFormAreRefused) {
  log_controls controls;
  for (const auto &[dirs, socd, buttons] :
       std::vector<std::tuple<std::string, std::string, std::string>>{{"W,S,A", "", ""},
                                                                      {"W,W,A,D", "", ""},
                                                                      {"esdf!", "", ""},
                                                                      {"", "sideways", ""},
                                                                      {"", "", "U"},
                                                                      {"", "", "U:TOOLONGNAME"},
                                                                      {"wasd", "", "W:LP"}})
    EXPECT_NE(log_controls_read(dirs, socd, buttons, controls), nullptr) << dirs << socd << buttons;
  EXPECT_EQ(log_controls_read("i,k,j,l", "last", "U:LP, O:MP", controls), nullptr);
  EXPECT_EQ(controls.dirs.at("I"), 'u');
  EXPECT_EQ(controls.buttons.at("O"), "MP");
}

}  // namespace
