#include "receiver/recording/recording_format.h"

#include <algorithm>
#include <cstring>

#include <mongoose.h>

#include "receiver/recording/recording_file.h"
#include "wire/batch.h"

namespace {

enum record_kind : uint64_t { kind_batch = 0, kind_new_name = 1, kind_end = 2 };

void put_varint(std::string &out, uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>(0x80 | (value & 0x7f));
    value >>= 7;
  }
  out += static_cast<char>(value);
}

void put_u32(std::string &out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// Every record ends with the CRC-32 of its bytes before it.
std::string &sealed(std::string &record) {
  put_u32(record, mg_crc32(0, record.data(), record.size()));
  return record;
}

void put_u64(std::string &out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// Runs of zeros as 0x00 and their length (1 to 255); other bytes as they are.
void put_body(std::string &out, std::string_view body) {
  out.reserve(out.size() + body.size() + body.size() / 8);
  for (size_t at = 0; at < body.size();) {
    const void *zero = std::memchr(body.data() + at, 0, body.size() - at);
    const size_t until =
        zero ? static_cast<size_t>(static_cast<const char *>(zero) - body.data()) : body.size();
    out.append(body.data() + at, until - at);  // the bytes before the next zero, as they are
    at = until;
    size_t run = 0;
    while (at < body.size() && body[at] == 0 && run < 255) ++at, ++run;
    if (run == 0) continue;
    out += '\0';
    out += static_cast<char>(run);
  }
}

// A record's body back: each 0x00 and its count a run of zeros. \returns
// false for a run of no length, or when out would pass recording_batch_max.
bool take_body(std::string_view coded, std::string &out, bool &too_large) {
  for (size_t at = 0; at < coded.size(); ++at) {
    if (coded[at] != 0) {
      if (out.size() >= recording_batch_max) return too_large = true, false;
      out += coded[at];
      continue;
    }
    if (++at >= coded.size() || coded[at] == 0) return false;
    const auto run = static_cast<unsigned char>(coded[at]);
    if (out.size() + run > recording_batch_max) return too_large = true, false;
    out.append(run, '\0');
  }
  return true;
}

// What the reader takes of a file at once.
constexpr size_t window_piece = 64 * 1024;

}  // namespace

std::string recording_header_bytes(const recording_header &header) {
  std::string out(recording_magic, sizeof(recording_magic));
  out += static_cast<char>(recording_version & 0xff);
  out += static_cast<char>(recording_version >> 8);
  put_u64(out, header.wall_start_us);
  put_u64(out, header.monotonic_start_us);
  put_varint(out, header.peer.size());
  out += header.peer;
  out += header.name_block;
  return out;
}

std::string recording_batch_record(uint64_t delta_us, std::string_view batch, std::string &name_block) {
  const std::string_view name = batch.substr(0, batch_name_size);
  thread_local std::string coded;  // kept between calls: no allocation per batch
  coded.clear();
  put_body(coded, batch.substr(name.size()));
  const bool renamed = name != name_block;
  std::string out;
  out.reserve(coded.size() + 20 + (renamed ? name.size() : 0));
  put_varint(out, delta_us);
  put_varint(out, (static_cast<uint64_t>(coded.size()) << 2) | (renamed ? kind_new_name : kind_batch));
  if (renamed) {
    name_block = name;
    out += name;
  }
  out += coded;
  return sealed(out);
}

std::string recording_end_record(uint64_t delta_us) {
  std::string out;
  put_varint(out, delta_us);
  put_varint(out, kind_end);
  return sealed(out);
}

recording_reader::~recording_reader() {
  if (file_) std::fclose(file_);
}

const char *recording_reader::open(const std::string &path) {
  const char *why = nullptr;
  file_ = recording_file_open(path, bytes_total_, why);
  if (!file_) return why;
  view_ = {};
  return read_header();
}

const char *recording_reader::open_bytes(std::string_view file) {
  view_ = file;
  bytes_total_ = file.size();
  at_end_ = true;
  return read_header();
}

bool recording_reader::need(size_t count) {
  if (view_.size() - at_ >= count) return true;
  if (at_end_) return false;
  // What is before the record being read is let go; the rest moves to the front.
  window_.erase(0, keep_);
  view_start_ += keep_;
  at_ -= keep_;
  keep_ = 0;
  while (window_.size() - at_ < count) {
    const size_t had = window_.size(), piece = std::max(window_piece, count - (had - at_));
    window_.resize(had + piece);
    const size_t got = std::fread(window_.data() + had, 1, piece, file_);
    window_.resize(had + got);
    if (got < piece) {
      at_end_ = true;
      break;
    }
  }
  view_ = window_;
  return view_.size() - at_ >= count;
}

bool recording_reader::varint(uint64_t &value) {
  value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (!need(1)) return false;
    const auto byte = static_cast<unsigned char>(view_[at_++]);
    value |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if (!(byte & 0x80)) return true;
  }
  return false;
}

bool recording_reader::damaged(uint64_t at, const char *how) {
  damaged_at_ = at;
  damage_ = how;
  stopped_ = true;
  return false;
}

const char *recording_reader::read_header() {
  const auto u64 = [&](uint64_t &value) {
    if (!need(8)) return false;
    value = 0;
    for (int i = 0; i < 8; ++i)
      value |= static_cast<uint64_t>(static_cast<unsigned char>(view_[at_ + i])) << (8 * i);
    at_ += 8;
    return true;
  };
  if (!need(sizeof(recording_magic)) ||
      std::memcmp(view_.data() + at_, recording_magic, sizeof(recording_magic)) != 0)
    return "it is no cv_receiver recording (its first bytes are not CVREC)";
  at_ += sizeof(recording_magic);
  if (!need(2)) return "it is cut inside its header";
  const unsigned number = static_cast<unsigned char>(view_[at_]) | static_cast<unsigned char>(view_[at_ + 1])
                                                                       << 8;
  at_ += 2;
  if (number != recording_version) return "it is a recording of another version";
  uint64_t peer_size = 0;
  if (!u64(header_.wall_start_us) || !u64(header_.monotonic_start_us) || !varint(peer_size) ||
      peer_size > 4096 || !need(peer_size + batch_name_size))
    return "it is cut inside its header";
  header_.peer = view_.substr(at_, peer_size);
  header_.name_block = view_.substr(at_ + peer_size, batch_name_size);
  at_ += peer_size + batch_name_size;
  first_record_ = view_start_ + at_;
  rewind();
  return nullptr;
}

void recording_reader::rewind() {
  if (file_ && first_record_ < view_start_) {  // let go of: read again from the file
    std::fseek(file_, static_cast<long>(first_record_), SEEK_SET);
    window_.clear();
    view_ = {};
    view_start_ = first_record_;
    at_end_ = false;
  }
  at_ = keep_ = static_cast<size_t>(first_record_ - view_start_);
  name_block_ = header_.name_block;
  at_us_ = 0;
  ended_ = stopped_ = false;
  ended_at_us_ = damaged_at_ = 0;
  damage_ = nullptr;
  bytes_read_ = first_record_;
}

bool recording_reader::next(recorded_batch &out) {
  if (stopped_) return false;
  keep_ = at_;
  const uint64_t from = view_start_ + at_;
  // A record checked whole before it is taken: its CRC-32 over its bytes.
  const auto checked = [&] {
    if (!need(4)) return false;
    uint32_t crc = 0;
    for (int i = 0; i < 4; ++i)
      crc |= static_cast<uint32_t>(static_cast<unsigned char>(view_[at_ + i])) << (8 * i);
    const size_t start = static_cast<size_t>(from - view_start_);
    at_ += 4;
    if (crc == mg_crc32(0, view_.data() + start, at_ - 4 - start)) return true;
    return damaged(from, "fails its check");
  };
  uint64_t delta = 0, kind_and_size = 0;
  if (!varint(delta) || !varint(kind_and_size)) return stopped_ = true, false;
  const uint64_t kind = kind_and_size & 3, size = kind_and_size >> 2;
  if (kind == kind_end) {
    if (!checked()) return stopped_ = true, false;
    ended_ = stopped_ = true;
    ended_at_us_ = at_us_ + delta;
    bytes_read_ = view_start_ + at_;
    return false;
  }
  if (kind > kind_new_name) return damaged(from, "is of no kind a recording has");
  // A run of zeros is two bytes: no body of a batch a client can send codes to more than this.
  if (size > 2 * recording_batch_max) return damaged(from, "is larger than any batch a client can send");
  const size_t renamed = kind == kind_new_name ? batch_name_size : 0;
  if (!need(renamed + size + 4)) return stopped_ = true, false;  // the record whole, its check too
  const size_t name_at = at_;
  at_ += renamed + size;
  if (!checked()) return false;
  out.bytes.assign(renamed ? view_.substr(name_at, renamed) : std::string_view(name_block_));
  bool too_large = false;
  if (!take_body(view_.substr(name_at + renamed, size), out.bytes, too_large))
    return damaged(from, too_large ? "decodes to more than any batch a client can send"
                                   : "holds a run of zeros of no length");
  if (renamed) name_block_.assign(view_.substr(name_at, renamed));
  at_us_ += delta;
  out.at_us = at_us_;
  bytes_read_ = view_start_ + at_;
  return true;
}
