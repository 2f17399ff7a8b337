// What the device source reads from the system: the displays' size and the
// keyboard layout, from small trees and files of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "capture/devices/display_box.h"
#include "capture/keyboard_layout.h"

namespace {

namespace fs = std::filesystem;

// A directory of the test's own that lives as long as the object. The process id in its name keeps
// test processes running side by side apart; within one process the tests share the path, so two
// of these must not be alive at once.
struct scratch {
  fs::path dir = fs::temp_directory_path() / ("cv-device-setup-" + std::to_string(::getpid()));
  scratch() { fs::create_directories(dir); }
  ~scratch() { fs::remove_all(dir); }
  void write(const std::string &name, const std::string &text) {
    fs::create_directories((dir / name).parent_path());
    // The stream is a temporary, closed at the end of the statement, so the text is in the file
    // before anything reads it.
    std::ofstream(dir / name) << text;
  }
};

TEST(DisplayBox, ConnectedDisplaysSitSideBySide) {
  scratch drm;
  drm.write("card0-HDMI-A-1/status", "connected\n");
  drm.write("card0-HDMI-A-1/modes", "2560x1440\n1920x1080\n");
  drm.write("card0-DP-1/status", "connected\n");
  drm.write("card0-DP-1/modes", "1920x1080\n");
  drm.write("card0-DP-2/status", "disconnected\n");
  drm.write("card0-DP-2/modes", "3840x2160\n");
  drm.write("card1/status", "connected\n");  // a card, not a connector
  const device_display_box box = display_box_read(drm.dir.c_str());
  // Of each connected display only the first mode counts. The widths add up to 4480, and the
  // height is the larger of 1440 and 1080, not their sum.
  EXPECT_EQ(box.width, 2560 + 1920);
  EXPECT_EQ(box.height, 1440);
}

TEST(DisplayBox, NothingReadableGivesTheFallback) {
  scratch drm;
  drm.write("card0-eDP-1/status", "connected\n");
  drm.write("card0-eDP-1/modes", "");  // connected, but no mode yet
  // A connected display without a mode and a directory that does not exist both end in the same
  // fallback.
  for (const fs::path &dir : {drm.dir, drm.dir / "missing"}) {
    const device_display_box box = display_box_read(dir.c_str());
    EXPECT_EQ(box.width, display_box_fallback.width);
    EXPECT_EQ(box.height, display_box_fallback.height);
  }
}

TEST(KeyboardLayout, TheSystemFileTheEnvironmentAndTheDefault) {
  scratch etc;
  etc.write("keyboard",
            "# KEYBOARD CONFIGURATION FILE\nXKBMODEL=\"pc105\"\nXKBLAYOUT=\"de\"\nXKBVARIANT='nodeadkeys'\n"
            "XKBOPTIONS=\"compose:ralt\"\nBACKSPACE=\"guess\"\n");
  etc.write("keyboard-without-layout", "XKBMODEL=\"pc105\"\n");
  const std::string file = (etc.dir / "keyboard").string();
  // The variable beats the file, so one set on the machine would spoil the cases that read the
  // file.
  unsetenv("XKB_DEFAULT_LAYOUT");
  keyboard_layout read = keyboard_layout_read(file.c_str());
  EXPECT_EQ(read.model, "pc105");
  EXPECT_EQ(read.layout, "de");
  EXPECT_EQ(read.variant, "nodeadkeys");
  EXPECT_EQ(read.options, "compose:ralt");
  EXPECT_EQ(read.source, file);
  // A file that can be read but names no layout counts like a missing one, and the source says so.
  for (const char *other : {"keyboard-without-layout", "missing"}) {
    read = keyboard_layout_read((etc.dir / other).c_str());
    EXPECT_EQ(read.layout, "us") << other;
    EXPECT_EQ(read.source, "the default") << other;
  }
  setenv("XKB_DEFAULT_LAYOUT", "fr", 1);
  read = keyboard_layout_read(file.c_str());
  // Removed before the checks, so that it does not reach later tests in this process.
  unsetenv("XKB_DEFAULT_LAYOUT");
  EXPECT_EQ(read.layout, "fr");
  // The file's "nodeadkeys" belongs to its "de" layout and must not be mixed with "fr" from the
  // environment.
  EXPECT_EQ(read.variant, "");
  EXPECT_EQ(read.source, "XKB_DEFAULT_LAYOUT");
}

}  // namespace
