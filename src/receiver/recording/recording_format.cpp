#include "receiver/recording/recording_format.h"

#include <cstring>

#include <mongoose.h>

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

struct reader {
  std::string_view in;
  size_t at = 0;
  bool varint(uint64_t &value) {
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at >= in.size()) return false;
      const auto byte = static_cast<unsigned char>(in[at++]);
      value |= static_cast<uint64_t>(byte & 0x7f) << shift;
      if (!(byte & 0x80)) return true;
    }
    return false;
  }
  bool u64(uint64_t &value) {
    if (in.size() - at < 8) return false;
    value = 0;
    for (int i = 0; i < 8; ++i)
      value |= static_cast<uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    at += 8;
    return true;
  }
  bool bytes(size_t count, std::string_view &out) {
    if (in.size() - at < count) return false;
    out = in.substr(at, count);
    at += count;
    return true;
  }
};

bool take_body(std::string_view coded, std::string &out) {
  for (size_t at = 0; at < coded.size(); ++at) {
    if (coded[at] != 0) {
      out += coded[at];
      continue;
    }
    if (++at >= coded.size() || coded[at] == 0) return false;
    out.append(static_cast<unsigned char>(coded[at]), '\0');
  }
  return true;
}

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

const char *recording_read(std::string_view file, recording &out) {
  out = {};
  out.bytes_total = file.size();
  reader in{file};
  std::string_view magic, peer, name;
  uint64_t peer_size = 0;
  if (!in.bytes(sizeof(recording_magic), magic) ||
      std::memcmp(magic.data(), recording_magic, magic.size()) != 0)
    return "it is no cv_receiver recording (its first bytes are not CVREC)";
  std::string_view version;
  if (!in.bytes(2, version)) return "it is cut inside its header";
  const unsigned number = static_cast<unsigned char>(version[0]) | static_cast<unsigned char>(version[1])
                                                                       << 8;
  if (number != recording_version) return "it is a recording of another version";
  if (!in.u64(out.header.wall_start_us) || !in.u64(out.header.monotonic_start_us) || !in.varint(peer_size) ||
      peer_size > 4096 || !in.bytes(peer_size, peer) || !in.bytes(batch_name_size, name))
    return "it is cut inside its header";
  out.header.peer = peer;
  out.header.name_block = name;
  std::string name_block(name);
  uint64_t at_us = 0;
  out.bytes_read = in.at;
  // A record checked whole before it is taken: its CRC-32 over its bytes.
  const auto checked = [&](size_t from) {
    std::string_view check;
    if (!in.bytes(4, check)) return false;
    uint32_t crc = 0;
    for (int i = 0; i < 4; ++i) crc |= static_cast<uint32_t>(static_cast<unsigned char>(check[i])) << (8 * i);
    if (crc == mg_crc32(0, file.data() + from, in.at - 4 - from)) return true;
    out.damaged_at = from;
    return false;
  };
  while (in.at < file.size()) {
    const size_t from = in.at;
    uint64_t delta = 0, kind_and_size = 0;
    if (!in.varint(delta) || !in.varint(kind_and_size)) break;
    const uint64_t kind = kind_and_size & 3, size = kind_and_size >> 2;
    if (kind == kind_end) {
      if (!checked(from)) break;
      out.ended = true;
      out.ended_at_us = at_us + delta;
      out.bytes_read = in.at;
      break;
    }
    std::string_view renamed, coded;
    if (kind > kind_new_name) {
      out.damaged_at = from;
      break;
    }
    if (kind == kind_new_name && !in.bytes(batch_name_size, renamed)) break;
    if (!in.bytes(size, coded)) break;
    if (!checked(from)) break;
    std::string batch(kind == kind_new_name ? renamed : std::string_view(name_block));
    if (!take_body(coded, batch)) {
      out.damaged_at = from;
      break;
    }
    if (kind == kind_new_name) name_block = renamed;
    at_us += delta;
    out.batches.push_back({at_us, std::move(batch)});
    out.bytes_read = in.at;
  }
  return nullptr;
}
