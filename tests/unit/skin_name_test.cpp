// A skin's name as the receiver lists skins: the table of cases the page's
// tests run too (tests/cases/skin_names.txt).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "receiver/pages/overlay_files.h"

namespace {

TEST(SkinName, TheReceiverTakesTheNamesThePageTakes) {
  std::ifstream table(CV_CASES "/skin_names.txt");
  ASSERT_TRUE(table);
  size_t cases = 0;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t bar = line.find('|');
    ASSERT_NE(bar, std::string::npos) << line;
    const auto trimmed = [](std::string text) {
      while (!text.empty() && text.back() == ' ') text.pop_back();
      while (!text.empty() && text.front() == ' ') text.erase(0, 1);
      return text;
    };
    const std::string name = trimmed(line.substr(0, bar)), valid = trimmed(line.substr(bar + 1));
    EXPECT_EQ(overlay_skin_name(name), valid == "yes") << '"' << name << '"';
    ++cases;
  }
  EXPECT_GE(cases, 10u);
}

}  // namespace
