// The client's one WebSocket connection. A dedicated network thread connects
// to client_config.host, polls every 5 ms and sends, after each poll, one
// binary event_batch holding everything queued since the last one.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include <mongoose.h>

/** True while the network thread is meant to run. */
extern std::atomic<bool> net_running;
/** Set once the WebSocket handshake has completed; cleared by net_stop. */
extern std::atomic<bool> net_connected;
/** The network thread; held until net_stop joins it. */
extern std::thread net_thread;
/** mongoose's manager; touched only by the network thread. */
extern mg_mgr net_manager;
/** Serialises net_start and net_stop; the network thread never takes it. */
extern std::mutex net_control_lock;

/**
 * Installs the log sink and starts the network thread unless it runs already.
 * \returns false only when the system refused to create the thread.
 */
bool net_start();

/**
 * Stops and joins the network thread if one is held, then prints "network
 * stopped". Never on the network thread.
 */
void net_stop();

/** The network thread's body: resolve, connect, poll and send until stopped. */
void net_thread_main();

/** mongoose's event handler: error, close and handshake events. */
void net_event_handler(mg_connection *connection, int event, void *event_data);
