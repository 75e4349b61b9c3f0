# A loopback FTP server for the tests, on Debian's python3-pyftpdlib:
#   ftp_server.py <home> <user> <password> <command log> [<cut file> [<no-size file>]]
# binds 127.0.0.1 port 0, prints the port on the first line of standard output and serves
# until it is terminated. Every command and reply goes to the log at debug level.
# With a cut file: when it exists at a RETR, it is read (a byte count) and removed, and that
# download sends only so many bytes before the server drops the data and the control
# connection without a reply, as a server that dies mid-transfer.
# With a no-size file: while it exists, SIZE is answered "502", as by a server without the
# extension.
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def take_cut(path):
    if not path:
        return None
    try:
        with open(path) as f:
            count = int(f.read().strip() or "0")
        os.remove(path)
        return count
    except (OSError, ValueError):
        return None


class Handler(FTPHandler):
    cut_file = None
    no_size_file = None

    def ftp_SIZE(self, path):
        if self.no_size_file and os.path.exists(self.no_size_file):
            self.respond("502 Command not implemented.")
            return
        return FTPHandler.ftp_SIZE(self, path)

    def ftp_RETR(self, file):
        cut = take_cut(self.cut_file)
        if cut is None:
            return FTPHandler.ftp_RETR(self, file)
        try:
            with open(file, "rb") as f:
                data = f.read(cut)
        except OSError as err:
            self.respond("550 %s." % err.strerror)
            return
        control = self

        class Cut(object):
            sent = False

            def more(self):
                if not self.sent:
                    self.sent = True
                    return data
                control.close()
                return b""

        self.push_dtp_data(Cut(), isproducer=True, cmd="RETR")


def main():
    home, user, password, log = sys.argv[1:5]
    logging.basicConfig(filename=log, level=logging.DEBUG, format="%(message)s")
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, home, perm="elradfmwMT")
    handler = Handler
    handler.authorizer = authorizer
    handler.cut_file = sys.argv[5] if len(sys.argv) > 5 else None
    handler.no_size_file = sys.argv[6] if len(sys.argv) > 6 else None
    # Refuse a wrong password at once; the tests bound their waits.
    handler.auth_failed_timeout = 0.1
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
