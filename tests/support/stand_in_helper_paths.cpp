// The privilege prompt and the input helper of the test build
// (tests/stand_in/cv_client): a stand-in for pkexec (the real one needs
// polkit and an agent) and the build's own helper.
#include "capture/devices/helper_paths.h"

const char *privilege_prompt_path() { return CV_STAND_IN_PROMPT; }

std::string input_helper_path() { return CV_TEST_INPUT_HELPER; }
