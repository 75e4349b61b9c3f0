# A loopback FTP server for the tests, on Debian's python3-pyftpdlib:
#   ftp_server.py <home> <user> <password> <command log>
# binds 127.0.0.1 port 0, prints the port on the first line of standard output and serves
# until it is terminated. Every command and reply goes to the log at debug level.
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    home, user, password, log = sys.argv[1:5]
    logging.basicConfig(filename=log, level=logging.DEBUG, format="%(message)s")
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, home, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = authorizer
    # Refuse a wrong password at once; the tests bound their waits.
    handler.auth_failed_timeout = 0.1
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
