// A received event as a line of text: readable words for the terminal, or
// a JSON object, the form --json prints and the overlay page's stream
// carries.
#pragma once

#include <cstdint>
#include <string>

#include "wire/batch_reader.h"

/** "client: key_pressed key A (0x30) raw ..." for the terminal, escaped. */
std::string event_words(const batch_contents &contents, const batch_entry &entry);

/**
 * {"client":..., "event":..., its fields, "received_us":...} as valid UTF-8
 * JSON; with a connection other than 0, "connection":<it> after the client.
 */
std::string event_json(const batch_contents &contents, const batch_entry &entry, uint64_t received_us,
                       unsigned long connection = 0);
