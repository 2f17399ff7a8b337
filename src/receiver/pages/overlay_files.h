// The overlay page on the receiver's own listeners: GET / (or /overlay) and
// its files, built into the program or from the user's folder.
#pragma once

#include <mongoose.h>

#include <cstddef>
#include <cstdint>
#include <string>

/**
 * An answer's body is handed to mongoose in pieces as the peer takes them,
 * never more than about this much held for one answer; an answer of which
 * the peer took nothing for a while (receiver_limits.h) is cut.
 */
inline constexpr size_t overlay_answer_piece = 64 * 1024;

/**
 * Serves the files of dir over the built-in ones (a user's own styles and
 * scripts, read at each request): only plain names inside it, opened
 * beneath it a part at a time (dir_file.h): nothing a "..", an odd
 * character or a link at any step would lead out of it to, and nothing
 * but plain files.
 * \returns null, or why dir cannot be used.
 */
const char *overlay_use_dir(const std::string &dir);

/**
 * Answers a GET of the page or one of its files (and of /skins/, the names
 * of the image skins in the user's folder, as JSON), with these further
 * header lines ("" or lines each ending in CRLF), taking c over until the
 * answer is sent; false when the target is none of them.
 */
bool overlay_serve(mg_connection *c, const mg_http_message &request, const char *headers);

/**
 * Whether name is a skin's (skins/NAME/ in the user's folder): letters,
 * digits, "-" and "_", led by a letter or a digit, 64 at most; the page
 * takes skin= by the same rule (one table of cases runs in both).
 */
bool overlay_skin_name(const std::string &name);
