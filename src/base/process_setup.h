// What the platform must do before the program reads its command line or
// writes its first line.
#pragma once

/**
 * On Windows: the console shows UTF-8, and argv is replaced by the command
 * line as UTF-8 (Windows hands it over in the ANSI code page), so that a
 * name reaches the server as the same bytes as on other systems. Elsewhere
 * it changes nothing.
 */
void process_setup(int &argc, char **&argv);
