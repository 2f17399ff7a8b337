// The recording file: batches back exactly as they were, whatever their
// bytes, and a file cut anywhere read to its last whole record.
#include "receiver/recording/recording_format.h"

#include <gtest/gtest.h>

#include <string>

#include "wire/batch.h"

namespace {

// A recording read whole, as the tools and the replay read it: a record at a time.
struct recording {
  recording_header header;
  std::vector<recorded_batch> batches;
  bool ended = false;
  uint64_t ended_at_us = 0, bytes_read = 0, damaged_at = 0;
  const char *damage = nullptr;
};

const char *recording_read(std::string_view file, recording &out) {
  recording_reader reader;
  out = {};
  if (const char *problem = reader.open_bytes(file)) return problem;
  out.header = reader.header();
  for (recorded_batch batch; reader.next(batch);) out.batches.push_back(batch);
  out.ended = reader.ended();
  out.ended_at_us = reader.ended_at_us();
  out.bytes_read = reader.bytes_read();
  out.damaged_at = reader.damaged_at();
  out.damage = reader.damage();
  return nullptr;
}

std::string name_block(const std::string &name) {
  std::string block = name;
  block.resize(batch_name_size, '\0');
  return block;
}

struct written {
  std::string file;
  std::vector<recorded_batch> batches;
};

written write(const std::vector<std::pair<uint64_t, std::string>> &batches, bool end) {
  written out;
  recording_header header{1767225600000000, 42, "127.0.0.1:5000",
                          batches.front().second.substr(0, batch_name_size)};
  out.file = recording_header_bytes(header);
  std::string last = header.name_block;
  uint64_t previous = 0;
  for (const auto &[at, bytes] : batches) {
    out.file += recording_batch_record(at - previous, bytes, last);
    out.batches.push_back({at, bytes});
    previous = at;
  }
  if (end) out.file += recording_end_record(7);
  return out;
}

TEST(RecordingFormat, BatchesComeBackExactlyWhateverTheirBytes) {
  std::string zeros(600, '\0');  // runs longer than one count holds
  std::string odd_name = name_block("desk");
  odd_name[40] = 'x';  // bytes after the name's end are kept too
  const written w = write({{0, name_block("desk") + std::string("\x00\x01\x02", 3) + zeros + "\xff"},
                           {5000, name_block("desk") + std::string(24, '\x7f')},
                           {5001, odd_name + std::string(1, '\0')},
                           {900000000, name_block("couch") + zeros}},
                          true);
  recording rec;
  ASSERT_EQ(recording_read(w.file, rec), nullptr);
  EXPECT_TRUE(rec.ended);
  EXPECT_EQ(rec.ended_at_us, 900000007u);
  EXPECT_EQ(rec.header.peer, "127.0.0.1:5000");
  EXPECT_EQ(rec.header.wall_start_us, 1767225600000000u);
  ASSERT_EQ(rec.batches.size(), w.batches.size());
  for (size_t i = 0; i < w.batches.size(); ++i) {
    EXPECT_EQ(rec.batches[i].at_us, w.batches[i].at_us) << i;
    EXPECT_EQ(rec.batches[i].bytes, w.batches[i].bytes) << i;
  }
  EXPECT_LT(w.file.size(), 320u) << "runs of zeros are shortened";
}

TEST(RecordingFormat, AFileCutAnywhereReadsToItsLastWholeRecord) {
  const written w = write({{0, name_block("desk") + std::string(25, 'a')},
                           {10, name_block("desk") + std::string(25, 'b')},
                           {20, name_block("desk") + std::string(25, 'c')}},
                          true);
  size_t before = 0;
  bool header_read = false;
  for (size_t cut = 0; cut <= w.file.size(); ++cut) {
    recording rec;
    const char *problem = recording_read(std::string_view(w.file).substr(0, cut), rec);
    if (problem) {
      EXPECT_FALSE(header_read) << "once the header is whole, a cut file is still read, at " << cut;
      continue;
    }
    header_read = true;
    EXPECT_GE(rec.batches.size(), before) << cut;
    before = rec.batches.size();
    for (size_t i = 0; i < rec.batches.size(); ++i)
      EXPECT_EQ(rec.batches[i].bytes, w.batches[i].bytes) << cut;
    EXPECT_EQ(rec.ended, cut == w.file.size()) << cut;
    EXPECT_LE(rec.bytes_read, cut);
  }
  EXPECT_EQ(before, 3u);
}

TEST(RecordingFormat, AFlippedBitEndsTheReadingAtItsRecordAndSaysWhere) {
  const written w = write({{0, name_block("desk") + std::string(25, 'a')},
                           {10, name_block("desk") + std::string(25, 'b')},
                           {20, name_block("desk") + std::string(25, 'c')}},
                          true);
  const size_t header =
      recording_header_bytes({1767225600000000, 42, "127.0.0.1:5000", name_block("desk")}).size();
  const size_t record = (w.file.size() - header - recording_end_record(7).size()) / 3;
  for (size_t at = header; at < w.file.size(); ++at) {
    std::string damaged = w.file;
    damaged[at] ^= 0x10;
    recording rec;
    ASSERT_EQ(recording_read(damaged, rec), nullptr) << at;
    const size_t whole = (at - header) / record;  // the records before the damaged one
    EXPECT_EQ(rec.batches.size(), std::min<size_t>(whole, 3)) << at;
    for (size_t i = 0; i < rec.batches.size(); ++i) EXPECT_EQ(rec.batches[i].bytes, w.batches[i].bytes) << at;
    EXPECT_FALSE(rec.ended) << at;
    if (rec.damaged_at) {
      EXPECT_EQ(rec.damaged_at, header + std::min<size_t>(whole, 3) * record) << at;
    }
  }
}

TEST(RecordingFormat, WhatIsNoRecordingIsSaidSo) {
  recording rec;
  EXPECT_NE(recording_read("", rec), nullptr);
  EXPECT_NE(recording_read("GIF89a and more", rec), nullptr);
  std::string other = write({{0, name_block("desk") + "x"}}, true).file;
  other[6] = 9;  // another version
  EXPECT_NE(recording_read(other, rec), nullptr);
}

}  // namespace
