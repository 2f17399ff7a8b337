// What cv-input-helper and the client's device source say to each other
// over the socket pair the client makes: lines of text from the helper,
// each "added" line carrying the open descriptor of its device
// (SCM_RIGHTS), and one command from the client.
//   added /dev/input/event7      the device, opened read-only, is yours
//   removed /dev/input/event7    it was unplugged
//   ready                        every device present has been handed over
//   stop                         (from the client) the helper ends
#pragma once

#include <string_view>

inline constexpr std::string_view helper_added = "added ";
inline constexpr std::string_view helper_removed = "removed ";
inline constexpr std::string_view helper_ready = "ready";
inline constexpr std::string_view helper_stop = "stop\n";

/** The exit codes of the helper, besides 0 (stopped, or the client's end closed). */
inline constexpr int helper_exit_usage = 2;         // not started by pkexec on the client's socket
inline constexpr int helper_exit_wrong_caller = 3;  // the socket's peer is not the user polkit authorised
inline constexpr int helper_exit_setup = 4;         // privileges not dropped, or udev not readable
