"""An FTP server that behaves as a slow network or a hostile host would, for
the tests, on 127.0.0.1 at a port the system picks.

Usage: hostile_ftp_server.py HOME [--delay S] [--drip S] [--huge BYTES]
                             [--thief] [--stall COMMAND]
Serves the files of HOME to any login, in active mode only, and prints the
port on its own line once it listens.
  --delay S       wait S seconds before each reply and before each data connection
  --drip S        send a download one byte every S seconds
  --huge BYTES    serve HS_NET as that many line ends, made as they are sent
  --thief         before each data connection of the server, another host
                  (127.0.0.2) connects to the client's data port and sends a table
  --stall COMMAND never answer COMMAND (USER, NLST, RETR, STOR ...)
"""
import argparse
import os
import socket
import socketserver
import sys
import threading
import time

THIEF_TABLE = b"Thief=999999\r\n"
CHUNK = 1 << 16


def options():
    parser = argparse.ArgumentParser()
    parser.add_argument("home")
    parser.add_argument("--delay", type=float, default=0.0)
    parser.add_argument("--drip", type=float, default=0.0)
    parser.add_argument("--huge", type=int, default=0)
    parser.add_argument("--thief", action="store_true")
    parser.add_argument("--stall", default="")
    return parser.parse_args()


OPTIONS = options()


def plain_name(name):
    return name and "/" not in name and name not in (".", "..")


def thief_delivers(address):
    """Another host on the loopback reaches the client's data port first."""
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as thief:
            thief.bind(("127.0.0.2", 0))
            thief.settimeout(2)
            thief.connect(address)
            thief.sendall(THIEF_TABLE)
            time.sleep(0.2)
    except OSError:
        pass


class Session(socketserver.StreamRequestHandler):
    def reply(self, text):
        time.sleep(OPTIONS.delay)
        self.wfile.write((text + "\r\n").encode())
        self.wfile.flush()

    def open_data(self):
        if self.data_address is None:
            return None
        if OPTIONS.thief:
            thief_delivers(self.data_address)
        time.sleep(OPTIONS.delay)
        try:
            return socket.create_connection(self.data_address, timeout=10, source_address=("127.0.0.1", 0))
        except OSError:
            return None

    def send_data(self, chunks):
        self.reply("150 Opening data connection")
        data = self.open_data()
        if data is None:
            self.reply("425 Cannot open data connection")
            return
        try:
            for chunk in chunks:
                if OPTIONS.drip:
                    for byte in chunk:
                        data.sendall(bytes([byte]))
                        time.sleep(OPTIONS.drip)
                else:
                    data.sendall(chunk)
            data.close()
            self.reply("226 Transfer complete")
        except OSError:
            data.close()

    def file_chunks(self, name):
        if name == "HS_NET" and OPTIONS.huge:
            left = OPTIONS.huge
            while left > 0:
                size = min(left, CHUNK)
                left -= size
                yield b"\n" * size
            return
        with open(os.path.join(OPTIONS.home, name), "rb") as source:
            while chunk := source.read(CHUNK):
                yield chunk

    def handle(self):
        self.data_address = None
        self.reply("220 Ready")
        for line in self.rfile:
            command, _, argument = line.decode("latin-1").rstrip("\r\n").partition(" ")
            command = command.upper()
            if command == OPTIONS.stall:
                while self.rfile.read(1):  # until the client hangs up
                    pass
                return
            if command == "USER":
                self.reply("331 Password please")
            elif command == "PASS":
                self.reply("230 Logged in")
            elif command == "PWD":
                self.reply('257 "/" is the current directory')
            elif command in ("TYPE", "CWD"):
                self.reply("200 OK")
            elif command == "EPRT":
                parts = argument.split(argument[:1])
                self.data_address = (parts[2], int(parts[3]))
                self.reply("200 EPRT OK")
            elif command == "PORT":
                numbers = argument.split(",")
                self.data_address = (".".join(numbers[:4]), int(numbers[4]) * 256 + int(numbers[5]))
                self.reply("200 PORT OK")
            elif command == "SIZE":
                path = os.path.join(OPTIONS.home, argument)
                if argument == "HS_NET" and OPTIONS.huge:
                    self.reply("213 %d" % OPTIONS.huge)
                elif plain_name(argument) and os.path.isfile(path):
                    self.reply("213 %d" % os.path.getsize(path))
                else:
                    self.reply("550 No such file")
            elif command == "NLST":
                names = sorted(os.listdir(OPTIONS.home))
                if OPTIONS.huge and "HS_NET" not in names:
                    names.append("HS_NET")
                self.send_data([("".join(name + "\r\n" for name in names)).encode("latin-1")])
            elif command == "RETR":
                exists = (argument == "HS_NET" and OPTIONS.huge) or (
                    plain_name(argument) and os.path.isfile(os.path.join(OPTIONS.home, argument)))
                if exists:
                    self.send_data(self.file_chunks(argument))
                else:
                    self.reply("550 No such file")
            elif command == "STOR" and plain_name(argument):
                self.reply("150 Ready to receive")
                data = self.open_data()
                if data is None:
                    self.reply("425 Cannot open data connection")
                    continue
                with data, open(os.path.join(OPTIONS.home, argument), "wb") as target:
                    while chunk := data.recv(CHUNK):
                        target.write(chunk)
                self.reply("226 Stored")
            elif command == "QUIT":
                self.reply("221 Bye")
                return
            else:
                self.reply("502 Not implemented")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    server = Server(("127.0.0.1", 0), Session)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
