// What is done with a recording besides playing it: --verify checks it
// whole and sums it up, with a SHA-256 of the file for a run's submission;
// --export writes it out a row per input (csv, jsonl) or as subtitles of
// the input log per video frame (ass), for editors and run verification.
#pragma once

#include <string>
#include <vector>

#include "receiver/recording/recording_format.h"

/** Reads the recording at path whole into out. \returns null, or why it cannot be read. */
const char *recording_load(const std::string &path, recording &out, std::string &file);

/** One input of a recording, as the exports write it. */
struct recorded_input {
  double time_ms;      // since the recording's start
  std::string client;  // the batch's client name
  std::string device;  // keyboard, mouse or gamepad
  std::string what;    // a key's name, "button 1", "axis 0", "move", "wheel", "added" ...
  std::string value;   // 1 pressed, 0 let go; a position, an axis' value, a descriptor ...
  double duration_ms;  // a press's, until it was let go; -1 for no press or one never let go
};

/** A recording's inputs, in order, every press with its length. */
std::vector<recorded_input> recording_inputs(const recording &rec);

/** The summary --verify prints: whole or cut, duration, events per device, presses per key, longest silence.
 */
std::string recording_summary(const recording &rec, const std::string &file);

/** format: csv, jsonl or ass (fps: the video's frames a second; notation: plain, numpad or arrows). */
std::string recording_export(const recording &rec, const std::string &format, int fps,
                             const std::string &notation);
