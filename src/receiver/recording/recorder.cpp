#include "receiver/recording/recorder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "base/monotonic_clock.h"
#include "base/text_escape.h"
#include "receiver/recording/recording_file.h"
#include "receiver/recording/recording_format.h"
#include "receiver/recording/recording_names.h"
#include "receiver/setup/state_files.h"
#include "wire/batch.h"

namespace {

namespace fs = std::filesystem;

std::string shown(const std::string &path) { return path_for_terminal(path); }

uint64_t wall_now_us() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

// The recordings in dir, oldest first (their names begin with their start), with their sizes.
std::vector<std::pair<fs::path, uint64_t>> recordings_in(const std::string &dir) {
  std::vector<std::pair<fs::path, uint64_t>> found;
  std::error_code error;
  for (fs::directory_iterator at(dir, error), end; !error && at != end; at.increment(error)) {
    std::error_code size_error;
    if (at->path().extension() != recording_suffix || !at->is_regular_file(size_error)) continue;
    const uint64_t size = at->file_size(size_error);
    if (!size_error) found.emplace_back(at->path(), size);
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

bool recorder::start(const std::string &dir, uint64_t max_bytes) {
  if (const char *problem = own_directory_prepare(dir)) {
    std::fprintf(stderr, "error: cannot record into %s: %s\n", shown(dir).c_str(), problem);
    return false;
  }
  dir_ = dir;
  max_bytes_ = max_bytes;
  std::fprintf(stderr, "info: recording each client's stream into %s (at most %" PRIu64 " MB there)\n",
               shown(dir).c_str(), max_bytes / (1024 * 1024));
  writer_ = std::thread([this] { write_loop(); });
  return true;
}

void recorder::stop() {
  if (!writer_.joinable()) return;
  for (auto &[id, file] : files_)
    hand_over(
        {file.number, {}, recording_end_record(monotonic_ns() / 1000u - file.last_us), false, true, {}});
  files_.clear();
  {
    std::lock_guard hold(lock_);
    stopping_ = true;
  }
  wake_.notify_one();
  writer_.join();
}

void recorder::hand_over(chunk &&piece) {
  {
    std::lock_guard hold(lock_);
    if (over_.load()) return;
    if (queued_bytes_ + piece.bytes.size() > recorder_queue_limit) {
      over_.store(true);
      std::fprintf(stderr,
                   "error: recording stopped: the disk does not keep up (%zu bytes waited to be written)\n",
                   queued_bytes_);
      return;
    }
    queued_bytes_ += piece.bytes.size();
    queue_.push_back(std::move(piece));
    // The writer looks every tenth of a second by itself: it is woken
    // before that only for much to write, never batch by batch.
    if (queued_bytes_ < recorder_wake_bytes) return;
  }
  wake_.notify_one();
}

const char *recorder::take(const batch_from &from, const batch_contents &contents, uint64_t received_us) {
  if (over_.load()) return nullptr;
  const std::string_view batch = contents.bytes;
  auto found = files_.find(from.id);
  if (found == files_.end()) {
    open_file file;
    file.number = ++files_made_;
    file.path = (fs::path(dir_) / recording_name_new(batch, from.id)).string();
    file.last_us = received_us;
    recording_header header{wall_now_us(), received_us, from.peer,
                            std::string(batch.substr(0, batch_name_size))};
    file.name_block = header.name_block;
    found = files_.emplace(from.id, std::move(file)).first;
    std::string who;  // as the receiver's lines name a client: its name, escaped, and its address
    escape_for_terminal(who, contents.name);
    hand_over({found->second.number, found->second.path, recording_header_bytes(header), true, false,
               who + " (" + from.peer + ")"});
  }
  open_file &file = found->second;
  hand_over({file.number,
             {},
             recording_batch_record(received_us - file.last_us, batch, file.name_block),
             false,
             false,
             {}});
  file.last_us = received_us;
  return nullptr;
}

void recorder::closed(const batch_from &from, uint64_t now_us) {
  const auto found = files_.find(from.id);
  if (found == files_.end()) return;
  hand_over(
      {found->second.number, {}, recording_end_record(now_us - found->second.last_us), false, true, {}});
  files_.erase(found);
}

void recorder::write_loop() {
  struct writing {
    std::string path;
    std::FILE *stream;
  };
  std::map<uint64_t, writing> open;  // by file number
  uint64_t held_bytes = 0;
  for (const auto &[path, size] : recordings_in(dir_)) held_bytes += size;
  auto last_flush = std::chrono::steady_clock::now();
  bool failed = false;
  const auto flush_all = [&] {
    for (auto &[number, file] : open) {
      if (std::fflush(file.stream) != 0) failed = true;
      recording_file_sync(file.stream);
    }
    last_flush = std::chrono::steady_clock::now();
  };
  // Makes room for more bytes: the oldest recordings that nobody writes go
  // first (neither this receiver nor another, by their files' locks). The
  // folder is looked at anew, so that what another receiver wrote counts.
  const auto make_room = [&](uint64_t more) {
    if (held_bytes + more <= max_bytes_) return true;
    const auto found = recordings_in(dir_);
    held_bytes = 0;
    for (const auto &[path, size] : found) held_bytes += size;
    for (const auto &[path, size] : found) {
      if (held_bytes + more <= max_bytes_) break;
      const std::string name = path.string();
      const bool ours =
          std::any_of(open.begin(), open.end(), [&](const auto &file) { return file.second.path == name; });
      if (ours || recording_file_in_use(name)) continue;
      std::error_code error;
      if (!fs::remove(path, error) || error) continue;
      held_bytes -= std::min(held_bytes, size);
      std::fprintf(stderr,
                   "info: removed the oldest recording %s: the recordings hold at most %" PRIu64 " MB\n",
                   shown(name).c_str(), max_bytes_ / (1024 * 1024));
    }
    return held_bytes + more <= max_bytes_;
  };
  // A new file, under another name when one of its name is there already (another receiver's).
  const auto create = [&](chunk &piece) -> std::FILE * {
    const std::string first = piece.path;
    std::string &path = piece.path;
    for (int attempt = 2;; ++attempt) {
      bool exists = false;
      if (std::FILE *made = recording_file_create(path, exists)) return made;
      if (!exists || attempt > 100) break;
      path = first.substr(0, first.size() - std::strlen(recording_suffix)) + "-" + std::to_string(attempt) +
             recording_suffix;
    }
    std::fprintf(stderr, "error: cannot make the recording %s: %s\n", shown(path).c_str(),
                 std::strerror(errno));
    return nullptr;
  };
  for (;;) {
    std::deque<chunk> taken;
    {
      std::unique_lock hold(lock_);
      wake_.wait_for(hold, std::chrono::milliseconds(recorder_look_ms),
                     [&] { return stopping_ || queued_bytes_ >= recorder_wake_bytes; });
      taken.swap(queue_);
      queued_bytes_ = 0;
      if (taken.empty() && stopping_) break;
    }
    for (chunk &piece : taken) {
      if (failed || over_.load()) break;
      if (piece.create) {
        std::FILE *made = create(piece);  // says why when it cannot
        if (made) {
          open[piece.file] = {piece.path, made};
          std::fprintf(stderr, "info: recording %s into %s\n", piece.who.c_str(), shown(piece.path).c_str());
        }
      }
      const auto found = open.find(piece.file);
      if (found == open.end()) continue;  // a file that could not be made
      std::FILE *stream = found->second.stream;
      if (!make_room(piece.bytes.size())) {
        over_.store(true);
        std::fprintf(stderr,
                     "error: recording stopped: %s holds %" PRIu64 " MB of recordings, --record-max\n",
                     shown(dir_).c_str(), held_bytes / (1024 * 1024));
        break;
      }
      if (std::fwrite(piece.bytes.data(), 1, piece.bytes.size(), stream) != piece.bytes.size()) {
        failed = true;
        break;
      }
      held_bytes += piece.bytes.size();
      if (piece.close) {
        if (std::fflush(stream) != 0) failed = true;
        recording_file_sync(stream);
        std::fclose(stream);
        open.erase(found);
      }
    }
    // What came waited up to a look's time in the queue: flushed so that
    // none of it waits more than recorder_flush_ms in all.
    if (std::chrono::steady_clock::now() - last_flush >=
        std::chrono::milliseconds(recorder_flush_ms - recorder_look_ms))
      flush_all();
    if (failed && !over_.exchange(true))
      std::fprintf(stderr, "error: recording stopped: cannot write into %s (%s)\n", shown(dir_).c_str(),
                   std::strerror(errno));
  }
  flush_all();
  for (auto &[number, file] : open) std::fclose(file.stream);
}
