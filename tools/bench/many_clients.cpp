// many_clients: N capture clients of distinct names against one receiver,
// for the receiver's scale benchmark (scripts/bench scale). Each client
// sends what cv_client would at rate events a second: a batch every 5 ms
// when it has input, moves with a key of its own pressed or let go every
// tenth event. Client 0 also presses Z every 100 ms, its record stamped with
// the monotonic clock's milliseconds, for the pages' latency.
//   many_clients PORT CLIENTS RATE SECONDS
// Prints "ready" once every client is connected, "sent N" at the end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "wire/batch.h"

namespace {

uint64_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

struct frame_buffer {
  std::vector<unsigned char> bytes;
  void append_value(const void *data, size_t n) {
    const auto *p = static_cast<const unsigned char *>(data);
    bytes.insert(bytes.end(), p, p + n);
  }
  void append_bytes(const void *data, size_t n) { append_value(data, n); }
};

int connect_to(unsigned port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) return -1;
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  const std::string request =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) return -1;
  std::string answer;
  char byte = 0;
  while (answer.size() < 4096 &&
         (answer.size() < 4 || answer.compare(answer.size() - 4, 4, "\r\n\r\n") != 0)) {
    if (recv(fd, &byte, 1, 0) != 1) return -1;
    answer += byte;
  }
  return answer.find(" 101 ") != std::string::npos ? fd : -1;
}

input_record record_of(uint16_t type, uint16_t code, int16_t x, uint64_t time) {
  input_record record{};
  write_field(record, input_field::time, time);
  write_field(record, input_field::type, type);
  if (type == input_mouse_moved) {
    write_field(record, input_field::x, x);
    write_field(record, input_field::y, int16_t{1});
  } else {
    write_field(record, input_field::keycode, code);
  }
  return record;
}

// One masked binary frame (an all-zero mask) around a batch.
std::vector<unsigned char> framed(const std::vector<unsigned char> &batch) {
  std::vector<unsigned char> frame{0x82};
  if (batch.size() < 126) {
    frame.push_back(static_cast<unsigned char>(0x80 | batch.size()));
  } else {
    frame.push_back(0x80 | 126);
    frame.push_back(static_cast<unsigned char>(batch.size() >> 8));
    frame.push_back(static_cast<unsigned char>(batch.size() & 0xff));
  }
  frame.insert(frame.end(), 4, 0);
  frame.insert(frame.end(), batch.begin(), batch.end());
  return frame;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: many_clients PORT CLIENTS RATE SECONDS\n");
    return 2;
  }
  const unsigned port = static_cast<unsigned>(std::atoi(argv[1]));
  const int clients = std::atoi(argv[2]);
  const double rate = std::atof(argv[3]);
  const double seconds = std::atof(argv[4]);
  std::vector<int> fds;
  for (int i = 0; i < clients; ++i) {
    const int fd = connect_to(port);
    if (fd < 0) {
      std::fprintf(stderr, "error: client %d could not connect\n", i);
      return 1;
    }
    fds.push_back(fd);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  // Each client's events owed, a fraction carried from cycle to cycle; the
  // clients' cycles spread over the 5 ms.
  std::vector<double> owed(static_cast<size_t>(clients));
  for (int i = 0; i < clients; ++i) owed[static_cast<size_t>(i)] = static_cast<double>(i) / clients;
  std::vector<uint64_t> made(static_cast<size_t>(clients));
  uint64_t sent = 0;
  const uint64_t start = now_ms();
  uint64_t next_z = start + 100;
  bool z_down = false;
  timespec due{};
  clock_gettime(CLOCK_MONOTONIC, &due);
  for (uint64_t cycle = 0; static_cast<double>(cycle) * 0.005 < seconds; ++cycle) {
    const uint64_t now = now_ms();
    for (int i = 0; i < clients; ++i) {
      const size_t at = static_cast<size_t>(i);
      owed[at] += rate * 0.005;
      frame_buffer batch;
      char name[16];
      std::snprintf(name, sizeof(name), "c%04d", i);
      batch_write_name(batch, name);
      int records = 0;
      for (; owed[at] >= 1; owed[at] -= 1, ++records, ++made[at]) {
        const uint64_t n = made[at];
        const bool key = n % 10 == 9;
        batch_write_input(batch, key ? record_of(n % 20 == 9 ? input_key_pressed : input_key_released,
                                                 static_cast<uint16_t>(48 + i % 20), 0, now)
                                     : record_of(input_mouse_moved, 0, static_cast<int16_t>(n % 1000), now));
      }
      if (i == 0 && now >= next_z) {
        batch_write_input(batch, record_of(z_down ? input_key_released : input_key_pressed, 73, 0, now));
        ++records;
        z_down = !z_down;
        next_z += z_down ? 20 : 80;
      }
      if (records == 0) continue;
      const std::vector<unsigned char> frame = framed(batch.bytes);
      if (send(fds[at], frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
        std::fprintf(stderr, "error: client %d was cut\n", i);
        return 1;
      }
      sent += static_cast<uint64_t>(records);
    }
    due.tv_nsec += 5000000;
    if (due.tv_nsec >= 1000000000) {
      due.tv_nsec -= 1000000000;
      ++due.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
  }
  std::printf("sent %llu\n", static_cast<unsigned long long>(sent));
  for (const int fd : fds) close(fd);
  return 0;
}
