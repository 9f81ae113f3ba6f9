"""An FTP server for the tests, on 127.0.0.1 at a port the system picks.

Usage: ftp_server.py HOME USER PASSWORD LOG [ADDRESS]
Serves HOME to the one account, accepts active-mode data connections, logs
every command to LOG and prints the port on its own line once it listens.
"""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    home, user, password, log = sys.argv[1:5]
    address = sys.argv[5] if len(sys.argv) > 5 else "127.0.0.1"
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, home, perm="elradfmwMT")

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0  # a refused login is answered at once
    logging.basicConfig(filename=log, level=logging.DEBUG, format="%(message)s")

    server = FTPServer((address, 0), Handler)
    print(server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
