// The recordings' files as the system holds them: read only when they are
// regular files (a FIFO or a device is never waited on), made for the user
// alone and never over another, and locked while they are written, so that
// no receiver removes a recording that another is still writing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

/** Opens path for reading, a regular file only; its size in size. \returns null with why in why. */
std::FILE *recording_file_open(const std::string &path, uint64_t &size, const char *&why);

/**
 * Makes path, a new file for the user alone (0600), and opens it for
 * writing, locked until it is closed. \returns null when it cannot: exists
 * is set when a file of that name is there already (another name may do).
 */
std::FILE *recording_file_create(const std::string &path, bool &exists);

/** Whether a writer (of this process or another) holds path's lock. */
bool recording_file_in_use(const std::string &path);

/** Asks the system to put what was written to stream on the disk. */
void recording_file_sync(std::FILE *stream);
