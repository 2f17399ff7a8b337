// The user's overlay folder and the files in it, opened beneath it one name
// at a time without following a link at any step, never waiting on what is
// opened (a FIFO, a device): what is served is a plain file inside the
// folder as it is at the open, whatever is renamed or swapped meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/** An open folder or file; -1 (an invalid handle) for none. */
struct dir_file {
  intptr_t handle = -1;
};

/** Opens the folder itself (links followed: it is the user's own choice). \returns false when it cannot. */
bool dir_file_open_root(const std::string &path, dir_file &root);

/**
 * Opens name ("a/b.css": parts without "." or "..") beneath root: each
 * folder on the way and the file itself a real one, no link, and the file
 * a regular file of at most limit bytes, its size in size.
 * \returns false when there is no such file.
 */
bool dir_file_open(const dir_file &root, const std::string &name, uint64_t limit, dir_file &file,
                   uint64_t &size);

/**
 * The names in folder (one plain part) beneath root, itself a real folder
 * and no link: up to max of them, in no order, "." and ".." left out.
 * \returns false when there is no such folder.
 */
bool dir_file_list(const dir_file &root, const std::string &folder, size_t max,
                   std::vector<std::string> &names);

/** Reads up to size bytes; \returns the count read, 0 at the end, -1 on an error. */
long dir_file_read(dir_file &file, void *data, size_t size);

void dir_file_close(dir_file &file);
