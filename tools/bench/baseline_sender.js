// The sender a user might write instead of cv_client, kept for comparison:
// the same hook library (uiohook-napi's own prebuilt binding), and every
// event sent at once as one JSON text message over WebSocket (ws).
//   node baseline_sender.js ws://127.0.0.1:PORT/
// Prints "ready" once connected with the hook running; ends when the
// server closes the connection or on SIGINT / SIGTERM.
'use strict';
const { uIOhook } = require('uiohook-napi');
const WebSocket = require('ws');

const socket = new WebSocket(process.argv[2]);
const forward = (event) => (e) => socket.send(JSON.stringify({ event, ...e }));

function stop(code) {
  uIOhook.stop();
  process.exit(code);
}

socket.on('open', () => {
  for (const event of ['keydown', 'keyup', 'mousedown', 'mouseup', 'mousemove', 'wheel'])
    uIOhook.on(event, forward(event));
  uIOhook.start();
  console.log('ready');
});
socket.on('close', () => stop(0));
socket.on('error', (error) => {
  console.error(`error: ${error.message}`);
  stop(5);
});
process.on('SIGINT', () => stop(0));
process.on('SIGTERM', () => stop(0));
