// The files the receiver keeps between runs (its token, its certificate),
// in the user's state directory, and the user's own certificate and key.
// Its own files are trusted only as the user's: never read or written
// through a link, never a FIFO or device waited on, never in a directory
// or file of another user's or one others may write to.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

/**
 * The state directory: $XDG_STATE_HOME/cv_client (by default
 * ~/.local/state/cv_client) on Linux, %LOCALAPPDATA%\cv_client on Windows;
 * "" when the system names no such place.
 */
std::string state_directory();

/** The path of name in the state directory; "" when there is none. */
std::string state_file(const std::string &name);

/** What state_file_read returns when there is no such file (and its directory may be used). */
extern const char state_file_missing[];

/**
 * Reads one of the receiver's own files whole, at most limit bytes: a
 * regular file of the user's in a directory of the user's that no one else
 * may write to (the state directory itself, if open to others, is made the
 * user's alone, with a line); a secret's file that others may read is made
 * the user's alone again.
 * \returns null when read, state_file_missing when there is none, or why it
 * may not be used.
 */
const char *state_file_read(const std::string &path, std::string &text, size_t limit, bool secret);

/**
 * Writes text as the whole of one of the receiver's own files: its
 * directory made as needed (for the user alone) and checked as for
 * reading, the file written whole before it replaces an older one (a link
 * there is replaced, never written through), readable by the user alone
 * when secret is set.
 * \returns null, or why it cannot.
 */
const char *state_file_write(const std::string &path, const std::string &text, bool secret);

/**
 * Reads a file the user gave (--cert, --key) as given, links followed,
 * never changed; a plain file only. open_to_others is set when others may
 * read it.
 * \returns null when read, or why it cannot be.
 */
const char *user_file_read(const std::string &path, std::string &text, size_t limit, bool &open_to_others);

/**
 * Makes dir, with its parents as needed, a directory for files of the
 * user's alone: made 0700; one of the user's that others may read or write
 * is made the user's alone, with a line; a link, another user's or no
 * directory is refused.
 * \returns null, or why it cannot be used.
 */
const char *own_directory_prepare(const std::string &dir);
