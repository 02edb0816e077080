"""SSH/SFTP server for the tests, on loopback only.

Serves one folder to one user, logs every authentication attempt and every
SFTP request, and can be told to refuse things. Prints the port it listens
on as its first line of output ("PORT <n>") and runs until stdin closes or it is
signalled. It changes nothing outside the folders it is given.
"""

import argparse
import asyncio
import json
import os
import posixpath
import signal
import stat
import sys
import warnings

warnings.simplefilter('ignore')

import asyncssh  # noqa: E402


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument('--port', type=int, default=0)
    p.add_argument('--root', required=True, help='the folder served as "/"')
    p.add_argument('--home', default='/', help='the login folder, as the client sees it')
    p.add_argument('--host-key', required=True)
    p.add_argument('--user', required=True)
    p.add_argument('--password', required=True)
    p.add_argument('--log', required=True)
    p.add_argument('--client-key', help='a public key also accepted for the user')
    p.add_argument('--refuse-dir', action='append', default=[],
                   help='a folder (client path) where writes and removals are refused')
    p.add_argument('--refuse-reads', type=int, default=0, help='refuse the first n opens for reading')
    p.add_argument('--refuse-writes', type=int, default=0, help='refuse the first n opens for writing')
    p.add_argument('--refusal-text', default='Open refused by the test server',
                   help='the message of the refusals of --refuse-reads and --refuse-writes')
    p.add_argument('--fail-write-close', action='store_true',
                   help='closing a file opened for writing fails (its data stays written)')
    p.add_argument('--readdir-batch', type=int, default=0, help='names per listing reply at most')
    p.add_argument('--readdir-delay-ms', type=int, default=0, help='wait before each listing reply')
    p.add_argument('--stall-writes-after', type=int, default=0,
                   help='a write at or past this offset never gets its answer')
    p.add_argument('--refuse-rename', action='store_true', help='every rename is refused')
    p.add_argument('--no-posix-rename', action='store_true',
                   help='posix-rename@openssh.com is not offered (the plain rename refuses existing names)')
    p.add_argument('--max-read', type=int, default=0, help='a read answers at most this many bytes')
    p.add_argument('--read-delay-ms', type=int, default=0,
                   help='wait before each read reply, and log "read OFFSET SIZE"')
    p.add_argument('--listing', nargs=2, action='append', default=[], metavar=('DIR', 'JSON'),
                   help='answer a listing of DIR with the entries in the JSON file')
    p.add_argument('--refuse-list', action='append', default=[],
                   help='a folder (client path) whose listing is refused, as a write-only one')
    p.add_argument('--after-rename-to', nargs=2, metavar=('TEXT', 'WHAT'),
                   help='a rename whose new path holds TEXT is carried out, then the server '
                        'dies (WHAT "die"), never answers it (WHAT "stall") or ends the SFTP '
                        'channel only (WHAT "close")')
    p.add_argument('--after-rename-exactly', action='store_true',
                   help='--after-rename-to applies only to a new path that is TEXT itself')
    p.add_argument('--no-create-dir', action='append', default=[],
                   help='a folder (client path) where no new name can be made: opening a missing '
                        'file for writing, mkdir, rename and remove are refused')
    p.add_argument('--refuse-remove', help='a removal of a path that holds this text is refused')
    p.add_argument('--denied-text', default='Permission denied by the test server',
                   help='the message of every "permission denied" the server sends')
    p.add_argument('--appear-after-lookup',
                   help='a stat or lstat of a missing path that holds this text is answered "no such '
                        'file", and then the file appears, as made by another user')
    p.add_argument('--keep-double-slash',
                   help='a path that begins with "//" is served from this folder, as a server '
                        'that keeps a leading "//" would')
    return p.parse_args()


ARGS = parse_args()
ROOT = os.path.realpath(ARGS.root).encode()
LOG = open(ARGS.log, 'a', buffering=1, encoding='utf-8', errors='backslashreplace')
COUNTS = {'read': ARGS.refuse_reads, 'write': ARGS.refuse_writes}


def shown(path):
    """A client path as one log field."""
    text = path.decode('utf-8', 'backslashreplace')
    return text.replace('\\', '\\\\').replace('\n', '\\n').replace('\r', '\\r').replace('\0', '\\0')


def log(*fields):
    LOG.write(' '.join(fields) + '\n')


def virtual(path):
    """The client's path made absolute and normal, with one leading slash:
    ".." never climbs above "/", and "//x" is "/x"."""
    if not path.startswith(b'/'):
        path = posixpath.join(ARGS.home.encode(), path)
    return b'/' + posixpath.normpath(b'/' + path).lstrip(b'/')


REFUSED = [virtual(d.encode()) for d in ARGS.refuse_dir]


def refused(path):
    v = virtual(path)
    return any(v == d or v.startswith(d.rstrip(b'/') + b'/') for d in REFUSED)


NO_CREATE = [virtual(d.encode()) for d in ARGS.no_create_dir]


def no_create(path):
    """Whether path lies directly in a folder where no name can be made."""
    return posixpath.dirname(virtual(path)) in NO_CREATE


def entry_name(e):
    return bytes.fromhex(e['name_hex']) if 'name_hex' in e else e['name'].encode()


TYPE_BITS = {'file': stat.S_IFREG, 'directory': stat.S_IFDIR, 'symlink': stat.S_IFLNK,
             'special': stat.S_IFIFO}


def load_listing(path):
    with open(path, encoding='utf-8') as f:
        entries = json.load(f)
    names = []
    for e in entries:
        mtime = int(e.get('mtime', 0))
        attrs = asyncssh.SFTPAttrs(size=int(e.get('size', 0)), mtime=mtime, atime=mtime,
                                   permissions=TYPE_BITS[e.get('type', 'file')] | 0o644, uid=0, gid=0)
        names.append(asyncssh.SFTPName(entry_name(e), b'', attrs))
    return names


LISTINGS = {virtual(d.encode()): load_listing(f) for d, f in ARGS.listing}
CLIENT_KEY = asyncssh.read_public_key(ARGS.client_key) if ARGS.client_key else None


def denied():
    return asyncssh.SFTPPermissionDenied(ARGS.denied_text)


class Server(asyncssh.SSHServer):
    def begin_auth(self, username):
        return True

    def password_auth_supported(self):
        return True

    def kbdint_auth_supported(self):
        return False

    def public_key_auth_supported(self):
        return CLIENT_KEY is not None

    def validate_password(self, username, password):
        ok = username == ARGS.user and password == ARGS.password
        log('auth', 'password', username, 'accepted' if ok else 'refused')
        return ok

    def validate_public_key(self, username, key):
        ok = username == ARGS.user and key.public_data == CLIENT_KEY.public_data
        log('auth', 'publickey', username, 'accepted' if ok else 'refused')
        return ok


class Sftp(asyncssh.SFTPServer):
    def __init__(self, chan):
        super().__init__(chan)
        self._writing = set()

    def map_path(self, path):
        if ARGS.keep_double_slash and path.startswith(b'//') and not path.startswith(b'///'):
            return os.path.realpath(ARGS.keep_double_slash).encode() + virtual(path)
        return ROOT + virtual(path) if virtual(path) != b'/' else ROOT

    def reverse_map_path(self, path):
        if path == ROOT:
            return b'/'
        if path.startswith(ROOT + b'/'):
            return path[len(ROOT):]
        raise asyncssh.SFTPNoSuchFile('No such file')

    def open(self, path, pflags, attrs):
        writing = bool(pflags & (asyncssh.FXF_WRITE | asyncssh.FXF_APPEND | asyncssh.FXF_CREAT | asyncssh.FXF_TRUNC))
        kind = 'write' if writing else 'read'
        log('open', kind, shown(path))
        if writing and refused(path):
            raise denied()
        if writing and no_create(path) and not os.path.lexists(self.map_path(path)):
            raise denied()
        if COUNTS[kind] > 0:
            COUNTS[kind] -= 1
            raise asyncssh.SFTPFailure(ARGS.refusal_text)
        f = super().open(path, pflags, attrs)
        if writing:
            self._writing.add(id(f))
        return f

    def close(self, file_obj):
        writing = id(file_obj) in self._writing
        self._writing.discard(id(file_obj))
        super().close(file_obj)
        if writing and ARGS.fail_write_close:
            log('close', 'failed')
            raise asyncssh.SFTPFailure('Close refused by the test server')

    async def read(self, file_obj, offset, size):
        if ARGS.read_delay_ms:
            log('read', str(offset), str(size))
            await asyncio.sleep(ARGS.read_delay_ms / 1000)
        if ARGS.max_read:
            size = min(size, ARGS.max_read)
        return super().read(file_obj, offset, size)

    async def write(self, file_obj, offset, data):
        if ARGS.stall_writes_after and offset >= ARGS.stall_writes_after:
            log('write', 'stalled')
            await asyncio.sleep(3600)
        return super().write(file_obj, offset, data)

    def listdir(self, path):
        log('opendir', shown(path))
        if any(virtual(path) == virtual(d.encode()) for d in ARGS.refuse_list):
            raise denied()
        given = LISTINGS.get(virtual(path))
        if given is not None:
            return [asyncssh.SFTPName(n.filename, b'', n.attrs) for n in given]
        local = self.map_path(path)
        # Attributes read here, so the log shows only the client's requests.
        return [asyncssh.SFTPName(n, b'', asyncssh.SFTPAttrs.from_local(os.lstat(os.path.join(local, n))))
                for n in super().listdir(path)]

    def appear(self, path):
        """Another user makes the file just looked up and found missing."""
        local = self.map_path(path)
        if ARGS.appear_after_lookup and ARGS.appear_after_lookup.encode() in path and not os.path.lexists(local):
            with open(local, 'wb') as f:
                f.write(b"another user's")
            log('appeared', shown(path))

    def lstat(self, path):
        log('lstat', shown(path))
        try:
            return super().lstat(path)
        except OSError:
            self.appear(path)
            raise

    def stat(self, path):
        log('stat', shown(path))
        try:
            return super().stat(path)
        except OSError:
            self.appear(path)
            raise

    def readlink(self, path):
        log('readlink', shown(path))
        # A relative link is sent as it is, as OpenSSH does.
        text = os.readlink(self.map_path(path))
        return text if not text.startswith(b'/') else self.reverse_map_path(text)

    def realpath(self, path):
        log('realpath', shown(path))
        return super().realpath(path)

    def setstat(self, path, attrs):
        log('setstat', shown(path))
        if refused(path):
            raise denied()
        return super().setstat(path, attrs)

    def remove(self, path):
        log('remove', shown(path))
        if refused(path) or no_create(path) or (ARGS.refuse_remove and ARGS.refuse_remove.encode() in path):
            raise denied()
        return super().remove(path)

    def mkdir(self, path, attrs):
        log('mkdir', shown(path))
        if refused(path) or no_create(path):
            raise denied()
        return super().mkdir(path, attrs)

    def rmdir(self, path):
        log('rmdir', shown(path))
        if refused(path):
            raise denied()
        return super().rmdir(path)

    async def after_rename(self, newpath):
        if not ARGS.after_rename_to:
            return
        text = ARGS.after_rename_to[0].encode()
        if (virtual(newpath) != virtual(text)) if ARGS.after_rename_exactly else (text not in newpath):
            return
        log('rename', 'unanswered')
        if ARGS.after_rename_to[1] == 'die':
            os._exit(1)
        if ARGS.after_rename_to[1] == 'close':
            # As an sftp-server that died: the SFTP channel ends, the SSH
            # connection stays.
            self._chan.close()
        await asyncio.sleep(3600)

    async def rename(self, oldpath, newpath):
        log('rename', shown(oldpath), shown(newpath))
        if ARGS.refuse_rename or refused(oldpath) or refused(newpath) or no_create(oldpath) or no_create(newpath):
            raise denied()
        super().rename(oldpath, newpath)
        await self.after_rename(newpath)

    async def posix_rename(self, oldpath, newpath):
        log('posix-rename', shown(oldpath), shown(newpath))
        if (ARGS.refuse_rename or refused(oldpath) or refused(newpath) or no_create(oldpath)
                or no_create(newpath)):
            raise denied()
        super().posix_rename(oldpath, newpath)
        await self.after_rename(newpath)

    def symlink(self, oldpath, newpath):
        log('symlink', shown(oldpath), shown(newpath))
        raise denied()

    def link(self, oldpath, newpath):
        log('link', shown(oldpath), shown(newpath))
        raise denied()


async def slow_readdir(self, packet):
    """A listing reply of at most --readdir-batch names, each after
    --readdir-delay-ms: a server slow but never silent for long."""
    handle = packet.get_string()
    if self._version < 6:
        packet.check_end()
    names = self._dir_handles.get(handle)
    if names:
        await asyncio.sleep(ARGS.readdir_delay_ms / 1000)
        batch = ARGS.readdir_batch or len(names)
        result = names[:batch]
        del names[:batch]
        return result, not names
    if names is not None:
        raise asyncssh.SFTPEOFError('End of listing')
    raise asyncssh.SFTPInvalidHandle('Invalid file handle')


if ARGS.no_posix_rename:
    from asyncssh.sftp import SFTPServerHandler
    SFTPServerHandler._extensions = [e for e in SFTPServerHandler._extensions
                                     if e[0] != b'posix-rename@openssh.com']


if ARGS.readdir_batch or ARGS.readdir_delay_ms:
    from asyncssh.sftp import FXP_READDIR, SFTPServerHandler
    SFTPServerHandler._packet_handlers[FXP_READDIR] = slow_readdir


async def main():
    server = await asyncssh.listen('127.0.0.1', ARGS.port, server_factory=Server,
                                   server_host_keys=[ARGS.host_key], sftp_factory=Sftp,
                                   allow_scp=False, reuse_address=True)
    print('PORT', server.sockets[0].getsockname()[1], flush=True)
    done = asyncio.get_running_loop().create_future()

    def finish():
        if not done.done():
            done.set_result(None)

    loop = asyncio.get_running_loop()
    loop.add_signal_handler(signal.SIGTERM, finish)
    # The harness holds our stdin open; when it goes away, so do we.
    loop.add_reader(sys.stdin.fileno(), lambda: finish() if not os.read(sys.stdin.fileno(), 4096) else None)
    await done
    server.close()


if __name__ == '__main__':
    asyncio.run(main())
