/*
 * floor_sender: the least a sender can do, for the benchmarks to measure the
 * client against. It records the X server's key and motion events through
 * XRecord, as the hook library does, and writes each at once as its own
 * WebSocket frame: one event batch of one record, in the client's format,
 * written with one send(2) on a blocking socket. No queue, no thread, no
 * cycle: what it adds to the X server's own delay is the physical floor.
 *   floor_sender ws://127.0.0.1:PORT/
 * Prints "ready" once connected and recording; runs until killed.
 */
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static int server = -1;

static uint64_t now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t) t.tv_sec * 1000u + (uint64_t) t.tv_nsec / 1000000u;
}

/* One masked binary frame (an all-zero mask) holding a batch of one record. */
static void send_record(uint16_t type, uint16_t code, int16_t x, int16_t y) {
  unsigned char frame[2 + 4 + 64 + 25];
  memset(frame, 0, sizeof(frame));
  frame[0] = 0x82;
  frame[1] = 0x80 | (64 + 25);
  unsigned char *batch = frame + 6;
  memcpy(batch, "floor", 5);
  unsigned char *record = batch + 64 + 1; /* after the entry's tag, 0 */
  const uint64_t time = now_ms();
  memcpy(record, &time, 8);
  memcpy(record + 12, &type, 2);
  memcpy(record + 14, &code, 2);
  memcpy(record + 18, &x, 2);
  memcpy(record + 20, &y, 2);
  if (send(server, frame, sizeof(frame), 0) != (ssize_t) sizeof(frame)) exit(0); /* the server went */
}

static void on_event(XPointer unused, XRecordInterceptData *data) {
  (void) unused;
  if (data->category == XRecordFromServer && data->data_len > 0) {
    const xEvent *event = (const xEvent *) data->data;
    switch (event->u.u.type) {
      case KeyPress: send_record(4, event->u.u.detail, 0, 0); break;
      case KeyRelease: send_record(5, event->u.u.detail, 0, 0); break;
      case MotionNotify:
        send_record(11, 0, event->u.keyButtonPointer.rootX, event->u.keyButtonPointer.rootY);
        break;
      default: break;
    }
  }
  XRecordFreeData(data);
}

static int connect_to(const char *url) {
  unsigned port = 0;
  if (sscanf(url, "ws://127.0.0.1:%u/", &port) != 1) return -1;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons((uint16_t) port)};
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (struct sockaddr *) &address, sizeof(address)) != 0) return -1;
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  char request[256];
  const int length = snprintf(request, sizeof(request),
                              "GET / HTTP/1.1\r\nHost: 127.0.0.1:%u\r\nUpgrade: websocket\r\n"
                              "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                              "Sec-WebSocket-Version: 13\r\n\r\n",
                              port);
  if (send(fd, request, (size_t) length, 0) != length) return -1;
  char answer[1024];
  size_t got = 0;
  while (got < sizeof(answer) - 1) { /* up to the end of the answer's head */
    const ssize_t n = recv(fd, answer + got, 1, 0);
    if (n <= 0) return -1;
    got += (size_t) n;
    answer[got] = 0;
    if (got >= 4 && strcmp(answer + got - 4, "\r\n\r\n") == 0) break;
  }
  return strstr(answer, " 101 ") ? fd : -1;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: floor_sender ws://127.0.0.1:PORT/\n");
    return 2;
  }
  server = connect_to(argv[1]);
  Display *control = XOpenDisplay(NULL), *data = XOpenDisplay(NULL);
  if (server < 0 || !control || !data) {
    fprintf(stderr, "error: cannot connect to the server or the X display\n");
    return 1;
  }
  XRecordClientSpec clients = XRecordAllClients;
  XRecordRange *range = XRecordAllocRange();
  range->device_events.first = KeyPress;
  range->device_events.last = MotionNotify;
  XRecordContext context = XRecordCreateContext(control, 0, &clients, 1, &range, 1);
  XSync(control, False);
  printf("ready\n");
  fflush(stdout);
  if (!XRecordEnableContext(data, context, on_event, NULL)) return 1;
  return 0;
}
