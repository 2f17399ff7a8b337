// A recording's file name, made and checked by one rule: when it began
// (UTC), whose it is, its connection, and a part no other receiver picks,
// e.g. 20270102-093912-desk-17-3fa09c.cvrec.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr const char recording_suffix[] = ".cvrec";

/** A new name for the recording of connection id, whose first batch begins with name_block. */
std::string recording_name_new(std::string_view name_block, unsigned long id);

/** Whether name is a recording's own name (as recording_name_new makes them), nothing else. */
bool recording_name_valid(std::string_view name);
