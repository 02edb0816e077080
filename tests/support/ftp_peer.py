#!/usr/bin/python3
"""A loopback FTP server for the tests (pyftpdlib).

Serves one user from a home folder, prints "PORT <n>" once it listens and
logs every command line it receives (a password as "PASS ******"). It ends
when its standard input closes, so a crashed test leaves nothing behind.
Started by tests/support/ftp_peer.h; see docs/remote.md for the options.
"""

import argparse
import glob
import logging
import os
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import asynchat
from pyftpdlib.handlers import DTPHandler, FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

FULL_PERMS = "elradfmwMT"
READ_PERMS = "elr"


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--home", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--log", required=True)
    p.add_argument("--tls", choices=("none", "offer", "require"), default="none")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--read-only", action="append", default=[])
    p.add_argument("--refuse-stor", type=int, default=0)
    p.add_argument("--refuse-retr", type=int, default=0)
    p.add_argument("--refuse-transfer-reply")
    p.add_argument("--fail-stor-after-data", action="store_true")
    p.add_argument("--stall-stor-after", type=int, default=0)
    p.add_argument("--refuse-rename", action="store_true")
    p.add_argument("--refuse-rename-over", action="store_true")
    p.add_argument("--refuse-chmod", action="store_true")
    p.add_argument("--pwd-dot", action="store_true")
    p.add_argument("--list-text")
    p.add_argument("--list-die-after", type=int, default=0)
    p.add_argument("--list-endless", action="store_true")
    p.add_argument("--refuse-list", action="store_true")
    p.add_argument("--refuse-enter", action="append", default=[])
    p.add_argument("--refuse-list-in", action="append", default=[])
    p.add_argument("--strict-names", action="store_true")
    p.add_argument("--glob-list", action="store_true")
    p.add_argument("--refuse-dele")
    p.add_argument("--refuse-dele-reply")
    p.add_argument("--refuse-pwd-in", action="append", default=[])
    p.add_argument("--after-rename-to", nargs=2, metavar=("TEXT", "WHAT"))
    p.add_argument("--after-rename-exactly", action="store_true")
    p.add_argument("--no-mlst", action="store_true")
    p.add_argument("--no-create", action="append", default=[])
    return p.parse_args()


class Peer:
    """What the handlers share: the options, the counters and the log."""

    def __init__(self, args):
        self.args = args
        self.home = os.path.realpath(args.home)
        self.refuse_stor = args.refuse_stor
        self.refuse_retr = args.refuse_retr
        self.dele_reply = "550 The test server refused this removal."
        if args.refuse_dele_reply:
            self.dele_reply = self.read_reply(args.refuse_dele_reply)
        self.transfer_reply = None
        if args.refuse_transfer_reply:
            self.transfer_reply = self.read_reply(args.refuse_transfer_reply)
        self.log = open(args.log, "a", encoding="utf-8", errors="backslashreplace")
        self.lock = threading.Lock()

    @staticmethod
    def read_reply(path):
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "surrogateescape")

    def log_command(self, line):
        with self.lock:
            self.log.write(line + "\n")
            self.log.flush()


PEER = None


class FaultsDTP:
    """Data channel: fails an upload after its data, or stops taking its
    data after some bytes (a server that stalls), when asked to."""

    def handle_read_event(self):
        limit = PEER.args.stall_stor_after
        if limit and self.receive and self.tot_bytes_received >= limit:
            if not getattr(self, "_stalled", False):
                self._stalled = True
                self.modify_ioloop_events(0)
                PEER.log_command("(upload stalled)")
            return
        super().handle_read_event()

    def close(self):
        if (PEER.args.fail_stor_after_data and not self._closed and self.receive
                and self.transfer_finished):
            self._resp = ("451 The test server failed the upload after its data.",
                          logging.info)
        super().close()


class PlainDTP(FaultsDTP, DTPHandler):
    pass


class TlsDTP(FaultsDTP, TLS_DTPHandler):
    # libcurl starts the data channel's handshake before it sends the
    # command; pyftpdlib would close a channel that is readable before it
    # expects data, so it stays readable while a handshake is pending.
    def readable(self):
        if self._ssl_accepting:
            return True
        return super().readable()


class CommandsMixin:
    # Names are bytes on the server's disk: a name that is not UTF-8 is
    # listed, logged and taken back with its own bytes, as servers that
    # pass names through do (pyftpdlib would put "?" in its place).
    unicode_errors = "surrogateescape"

    def push(self, s):
        asynchat.async_chat.push(self, s.encode("utf8", "surrogateescape"))

    def no_create(self, path):
        """Whether path lies directly in a folder where no name can be made."""
        folder = os.path.dirname(os.path.realpath(path))
        return any(folder == os.path.realpath(os.path.join(PEER.home, f)) for f in PEER.args.no_create)

    def refuse_no_create(self):
        return self.respond("550 The test server makes no new name in this folder.")

    @staticmethod
    def among(path, folders):
        """Whether path is one of the folders (relative to the home)."""
        real = os.path.realpath(path)
        return any(real == os.path.realpath(os.path.join(PEER.home, f)) for f in folders)

    def pre_process_command(self, line, cmd, arg):
        PEER.log_command("PASS ******" if cmd == "PASS" else line)
        if cmd == "LIST":
            self._list_argument = bool(arg)
        if PEER.args.strict_names and cmd != "PASS":
            # Raised here, pyftpdlib answers with its own 501 "can't decode
            # path", as a server that takes only UTF-8 names does.
            arg.encode("utf-8")
        return super().pre_process_command(line, cmd, arg)

    def ftp_CWD(self, path):
        if self.among(path, PEER.args.refuse_enter):
            return self.respond("550 Permission denied.")
        return super().ftp_CWD(path)

    def ftp_PWD(self, line):
        if self.among(self.fs.ftp2fs(self.fs.cwd), PEER.args.refuse_pwd_in):
            return self.respond("550 The test server does not tell this folder.")
        if PEER.args.pwd_dot:
            return self.respond('257 "." is the current directory.')
        return super().ftp_PWD(line)

    def ftp_STOR(self, file, mode="w"):
        if self.no_create(file) and not os.path.lexists(file):
            return self.refuse_no_create()
        if PEER.refuse_stor > 0:
            PEER.refuse_stor -= 1
            return self.respond(PEER.transfer_reply or "550 The test server refused this upload.")
        return super().ftp_STOR(file, mode)

    def ftp_MKD(self, path):
        if self.no_create(path):
            return self.refuse_no_create()
        return super().ftp_MKD(path)

    def ftp_RNFR(self, path):
        if self.no_create(path):
            return self.refuse_no_create()
        if PEER.args.refuse_rename:
            return self.respond("550 The test server refused this rename.")
        return super().ftp_RNFR(path)

    def ftp_RNTO(self, path):
        if self.no_create(path):
            return self.refuse_no_create()
        if PEER.args.refuse_rename_over and os.path.lexists(path):
            return self.respond("550 The test server does not rename over an existing name.")
        after = PEER.args.after_rename_to
        if after and (self.fs.fs2ftp(path) == after[0] if PEER.args.after_rename_exactly
                      else after[0] in path):
            # Carried out, never answered: the server dies or goes silent.
            os.rename(self._rnfr, path)
            self._rnfr = None
            PEER.log_command("(rename unanswered)")
            if after[1] == "die":
                os._exit(1)
            return None
        return super().ftp_RNTO(path)

    def ftp_DELE(self, path):
        if self.no_create(path):
            return self.refuse_no_create()
        if PEER.args.refuse_dele and PEER.args.refuse_dele in path:
            return self.respond(PEER.dele_reply)
        return super().ftp_DELE(path)

    def ftp_LIST(self, path):
        if PEER.args.refuse_list:
            return self.respond("550 The test server lists nothing here.")
        if self.among(path, PEER.args.refuse_list_in):
            return self.respond("550 Permission denied.")
        # A server that expands wildcards in LIST's argument: "[ab]" lists
        # the first folder the pattern matches ("a"), not "[ab]" itself.
        if PEER.args.glob_list and getattr(self, "_list_argument", False) and glob.has_magic(path):
            matches = sorted(glob.glob(path))
            if matches:
                path = matches[0]
        return self.list_as_asked(path)

    def ftp_SITE_CHMOD(self, path, mode):
        if PEER.args.refuse_chmod:
            return self.respond("500 The test server knows no SITE CHMOD.")
        return super().ftp_SITE_CHMOD(path, mode)

    def ftp_RETR(self, file):
        if PEER.refuse_retr > 0:
            PEER.refuse_retr -= 1
            return self.respond(PEER.transfer_reply or "550 The test server refused this download.")
        return super().ftp_RETR(file)

    def list_as_asked(self, path):
        if PEER.args.list_endless:
            self.push_dtp_data(EndlessProducer(), isproducer=True, cmd="LIST")
            return path
        if PEER.args.list_text is None:
            return super().ftp_LIST(path)
        with open(PEER.args.list_text, "rb") as f:
            data = f.read()
        if PEER.args.list_die_after > 0:
            self.push_dtp_data(DyingProducer(data[:PEER.args.list_die_after]), isproducer=True,
                               cmd="LIST")
        else:
            self.push_dtp_data(data, isproducer=False, cmd="LIST")
        return path


class EndlessProducer:
    """A listing that never ends: distinct file lines, as fast as they go."""

    def __init__(self):
        self.n = 0

    def more(self):
        lines = []
        for _ in range(1000):
            self.n += 1
            lines.append(b"-rw-r--r-- 1 u g 5 Jan 01 2020 f%09d\r\n" % self.n)
        return b"".join(lines)


class DyingProducer:
    """Gives its bytes, then ends the server before the transfer completes:
    a server that dies in the middle of a listing."""

    def __init__(self, data):
        self.data = data

    def more(self):
        if self.data:
            data, self.data = self.data, b""
            return data
        # The client reads the transfer's opening reply and the bytes before
        # the server is gone: a death seen first would fail the listing before
        # any row, which is another case.
        time.sleep(1)
        os._exit(1)


class PlainHandler(CommandsMixin, FTPHandler):
    dtp_handler = PlainDTP


class TlsHandler(CommandsMixin, TLS_FTPHandler):
    dtp_handler = TlsDTP


def end_when_stdin_closes():
    try:
        while sys.stdin.buffer.read(4096):
            pass
    finally:
        os._exit(0)


def main():
    global PEER
    args = parse_args()
    PEER = Peer(args)
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)

    home = os.path.realpath(args.home)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, home, perm=FULL_PERMS)
    for folder in args.read_only:
        # The tests run as root, so file modes would deny nothing.
        authorizer.override_perm(args.user, os.path.join(home, folder), READ_PERMS,
                                 recursive=True)

    if args.tls == "none":
        handler = PlainHandler
    else:
        handler = TlsHandler
        handler.certfile = args.cert
        handler.keyfile = args.key
        handler.tls_control_required = args.tls == "require"
        handler.tls_data_required = args.tls == "require"
    handler.authorizer = authorizer
    if args.no_mlst:
        # FEAT offers only the commands the handler knows.
        handler.proto_cmds = {k: v for k, v in handler.proto_cmds.items() if k not in ("MLST", "MLSD")}
    handler.banner = "Corvantis test server ready."
    handler.auth_failed_timeout = 0
    handler.passive_ports = None  # the system picks them: parallel tests never collide

    server = FTPServer(("127.0.0.1", args.port), handler)
    threading.Thread(target=end_when_stdin_closes, daemon=True).start()
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
