#!/usr/bin/env python3
"""Image answers of every shape a hostile or broken host may send, on loopback, as fast as
the client takes them. The first path segment names the shape:

  identity      no length, a body that never ends
  chunked       chunked, never a last chunk
  gzip          "Content-Encoding: gzip", an endless gzip stream of zeros, chunked
  deflate       "Content-Encoding: deflate", an endless zlib stream of zeros, no length
  short-length  "Content-Length: 1000", then a body that never ends on a kept-alive connection
  huge-length   "Content-Length" of 8 GiB, then a body that never ends
  trickle       "Content-Length" of 1 MiB, then a byte a second: each inside any idle limit

Listens on PORTS ports of 127.0.0.1 (the first argument, 1 by default) and prints them on
one line; ends when its standard input does.
"""

import socket
import sys
import threading
import time
import zlib

PIECE = b"\x89PNG\r\n\x1a\n" + b"\0" * (1024 * 1024 - 8)


def zeros_stream(wbits):
    """The start of a compressed stream of zeros, and a piece that continues it for ever:
    after a full flush the compressor starts afresh, so the same input gives the same bytes."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, wbits)
    block = b"\0" * (1024 * 1024)
    start = compressor.compress(block) + compressor.flush(zlib.Z_FULL_FLUSH)
    again = compressor.compress(block) + compressor.flush(zlib.Z_FULL_FLUSH)
    return start, again


GZIP = zeros_stream(31)
DEFLATE = zeros_stream(15)


def chunk(data):
    return b"%x\r\n" % len(data) + data + b"\r\n"


def head(*fields):
    return b"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n" + b"".join(f + b"\r\n" for f in fields) + b"\r\n"


def send_forever(connection, first, piece):
    connection.sendall(first)
    while True:
        connection.sendall(piece)


def answer(connection, shape):
    if shape == b"identity":
        send_forever(connection, head(b"Connection: close"), PIECE)
    elif shape == b"chunked":
        send_forever(connection, head(b"Transfer-Encoding: chunked"), chunk(PIECE))
    elif shape == b"gzip":
        start, again = GZIP
        send_forever(connection, head(b"Content-Encoding: gzip", b"Transfer-Encoding: chunked") + chunk(start),
                     chunk(again * 256))
    elif shape == b"deflate":
        start, again = DEFLATE
        send_forever(connection, head(b"Content-Encoding: deflate", b"Connection: close") + start, again * 256)
    elif shape == b"short-length":
        send_forever(connection, head(b"Content-Length: 1000"), PIECE)
    elif shape == b"huge-length":
        send_forever(connection, head(b"Content-Length: 8589934592"), PIECE)
    elif shape == b"trickle":
        connection.sendall(head(b"Content-Length: %d" % len(PIECE)))
        for byte in PIECE:
            connection.sendall(bytes([byte]))
            time.sleep(1)
    else:
        connection.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")


def serve(connection):
    with connection:
        try:
            request = b""
            while b"\r\n\r\n" not in request and len(request) < 65536:
                got = connection.recv(4096)
                if not got:
                    return
                request += got
            target = request.split(b" ", 2)[1]
            answer(connection, target.split(b"/")[1])
        except (OSError, IndexError):
            pass


def listen(listener):
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection,), daemon=True).start()


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    ports = []
    for _ in range(count):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(128)
        ports.append(listener.getsockname()[1])
        threading.Thread(target=listen, args=(listener,), daemon=True).start()
    print(" ".join(str(port) for port in ports), flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
