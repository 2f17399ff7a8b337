#!/usr/bin/python3
"""A third-party WebSocket server for the tests, on 127.0.0.1 only.

Prints "PORT <n>" once listening, then one line per happening:
"OPEN", "BIN <hex>" per binary message, "TEXT", "PONG", "CLOSED".

  --mode record        accept and record (the default)
  --mode silent        accept TCP, never answer the upgrade
  --mode http400       refuse the upgrade with HTTP 400
  --mode slow          answer the upgrade after --delay-ms
  --close-after-ms N   after the handshake, close with a close frame
  --drop-after-ms N    after the handshake, drop the TCP connection
  --text-and-ping      after the handshake, send a text message and a ping
  --tls-cert F --tls-key K   serve wss:// instead
"""
import argparse
import asyncio
import http
import sys

import websockets


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", default="record", choices=["record", "silent", "http400", "slow"])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--delay-ms", type=int, default=300)
    parser.add_argument("--close-after-ms", type=int)
    parser.add_argument("--drop-after-ms", type=int)
    parser.add_argument("--text-and-ping", action="store_true")
    parser.add_argument("--tls-cert", help="serve wss:// with this certificate (PEM)")
    parser.add_argument("--tls-key", help="and this key (PEM)")
    args = parser.parse_args()
    tls = None
    if args.tls_cert:
        import ssl
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.tls_cert, args.tls_key)

    if args.mode == "silent":
        async def swallow(reader, writer):
            say("OPEN")
            while await reader.read(4096):
                pass
            say("CLOSED")
        server = await asyncio.start_server(swallow, "127.0.0.1", args.port)
        say("PORT %d" % server.sockets[0].getsockname()[1])
        await asyncio.Future()

    async def process_request(path, headers):
        if args.mode == "http400":
            return http.HTTPStatus.BAD_REQUEST, [], b"refused\n"
        if args.mode == "slow":
            await asyncio.sleep(args.delay_ms / 1000)
        return None

    async def handler(ws, path):
        say("OPEN")
        if args.text_and_ping:
            await ws.send("hello")
            pong = await ws.ping()
            await pong
            say("PONG")
        if args.close_after_ms is not None:
            await asyncio.sleep(args.close_after_ms / 1000)
            await ws.close()
        if args.drop_after_ms is not None:
            await asyncio.sleep(args.drop_after_ms / 1000)
            ws.transport.abort()
        try:
            async for message in ws:
                if isinstance(message, bytes):
                    say("BIN " + message.hex())
                else:
                    say("TEXT")
        except websockets.ConnectionClosed:
            pass
        say("CLOSED")

    server = await websockets.serve(handler, "127.0.0.1", args.port, process_request=process_request,
                                    max_size=None, ping_interval=None, ssl=tls)
    say("PORT %d" % server.sockets[0].getsockname()[1])
    await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
