"""An FTP server for the tests, on 127.0.0.1 at a port the system picks.

Usage: ftp_server.py HOME USER PASSWORD LOG [ADDRESS] [--tls CERT KEY] [--plain-data]
Serves HOME to the one account, accepts active-mode data connections, logs
every command to LOG and prints the port on its own line once it listens.
  --tls CERT KEY  offer AUTH TLS with that certificate and key
  --plain-data    with --tls: agree to PROT P, then send the data unprotected
  --tls-required  with --tls: refuse every login before AUTH TLS
"""
import argparse
import logging

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    for name in ("home", "user", "password", "log"):
        parser.add_argument(name)
    parser.add_argument("address", nargs="?", default="127.0.0.1")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--plain-data", action="store_true")
    parser.add_argument("--tls-required", action="store_true")
    args = parser.parse_args()
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.home, perm="elradfmwMT")

    if args.tls:
        from pyftpdlib.handlers import TLS_FTPHandler

        class Handler(TLS_FTPHandler):
            certfile, keyfile = args.tls
            tls_control_required = args.tls_required

            def ftp_PROT(self, line):
                super().ftp_PROT(line)
                if args.plain_data:
                    self._prot = False
    else:

        class Handler(FTPHandler):
            pass

    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0  # a refused login is answered at once
    logging.basicConfig(filename=args.log, level=logging.DEBUG, format="%(message)s")

    server = FTPServer((args.address, 0), Handler)
    print(server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
