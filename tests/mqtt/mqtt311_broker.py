#!/usr/bin/env python3
"""A broker of MQTT 3.1.1 alone, for the bridge's fallback from MQTT 5.

    mqtt311_broker.py

Listens on a free loopback port and prints it first ("port N"). A CONNECT of
any version but 4 is answered as a 3.1.1 broker answers it, "unacceptable
protocol version", and closed. A 3.1.1 client is accepted: each PUBLISH is
printed as "TOPIC PAYLOAD" and acknowledged, PINGREQ answered. Ends after 60 s.
"""

import socket
import sys
import threading


def read_exactly(connection, count):
    data = b""
    while len(data) < count:
        chunk = connection.recv(count - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_packet(connection):
    header = read_exactly(connection, 1)[0]
    length, shift = 0, 0
    while True:
        byte = read_exactly(connection, 1)[0]
        length |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            break
    return header, read_exactly(connection, length)


def serve(connection):
    with connection:
        try:
            header, body = read_packet(connection)
            if header >> 4 != 1:
                return
            level = body[6]  # after the protocol name "MQTT" and its length
            print(f"connect {level}", flush=True)
            if level != 4:
                connection.sendall(bytes([0x20, 2, 0, 1]))
                return
            connection.sendall(bytes([0x20, 2, 0, 0]))
            while True:
                header, body = read_packet(connection)
                kind = header >> 4
                if kind == 3:
                    qos = (header >> 1) & 3
                    size = int.from_bytes(body[0:2], "big")
                    topic = body[2:2 + size].decode()
                    rest = body[2 + size:]
                    if qos:
                        connection.sendall(bytes([0x40, 2]) + rest[0:2])
                        rest = rest[2:]
                    print(topic, rest.decode(errors="replace"), flush=True)
                elif kind == 12:
                    connection.sendall(bytes([0xD0, 0]))
                elif kind == 14:
                    return
        except (EOFError, OSError):
            return


def main():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print(f"port {listener.getsockname()[1]}", flush=True)
    threading.Timer(60, lambda: sys.exit(0)).start()
    listener.settimeout(60)
    try:
        while True:
            connection, _ = listener.accept()
            threading.Thread(target=serve, args=(connection,), daemon=True).start()
    except (socket.timeout, OSError):
        pass


if __name__ == "__main__":
    main()
