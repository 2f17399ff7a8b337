// What is done with a recording besides playing it: --verify checks it
// whole and sums it up, with a SHA-256 of the file for a run's submission;
// --export writes it out a row per input (csv, jsonl) or as subtitles of
// the input log per video frame (ass), for editors and run verification.
// Both read the file as they go: what they hold does not grow with it
// (the exports keep a number a press, the subtitles a row). Times are the
// records' own, placed on one clock per client as the page places them; a
// key's auto-repeat is no press.
// Names and peers from the file are shown as a live client's are: never a
// control sequence for the terminal, never a formula for a spreadsheet.
#pragma once

#include <cstdio>
#include <string>

/** --verify: the summary of the recording at path on out. \returns the exit code: 0 whole and sound, else 1.
 */
int recording_verify(const std::string &path, std::FILE *out);

/**
 * --export: format csv, jsonl or ass (fps: the video's frames a second;
 * notation: plain, numpad or arrows; dirs, socd, buttons: the keys of a
 * keyboard's stick and buttons, as the page's parameters) on out, every
 * time in ms from the connection's start, which the output states.
 * \returns the exit code.
 */
int recording_export(const std::string &path, const std::string &format, int fps, const std::string &notation,
                     const std::string &dirs, const std::string &socd, const std::string &buttons,
                     std::FILE *out);
