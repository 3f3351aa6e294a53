#!/usr/bin/env python3
"""A fake of the hosted services for tests: the drive edge, its control plane,
the account service, a VM token runtime and the release feed, over HTTPS on
127.0.0.1 with the certificate it is given.

Tests steer it through /_fake/ endpoints: `script` queues failures (a status,
a body, headers, a delay) for requests that match a method and a path
prefix; `state` sets replies (status, receipt, release, poll answers);
`log` lists the requests seen; `revoke` makes every drive token stale.
With the state "live_drives" set, each drive keeps revisions: commits are
applied (replayed by actor and operation id), `status` and `changes` answer
from them. A rule with "drop" ("before" or "after" the request is handled)
closes the connection without an answer; "skip" lets that many matches pass.
The change feed (GET /v1/drives/ID/ws) is a WebSocket: "hello" with the
drive's head on connecting, a "revision" notice for every revision committed
to a live drive, pongs to Ping frames; `ws-close` closes every open feed, and
the state "ws_close_after_hello" closes each one right after its hello.
With "empty_folder_deletes_only" a live drive refuses to delete a folder
that still holds anything, as a drive without recursive deletes does.
It prints "listening on PORT" once it accepts."""

import argparse
import base64
import hashlib
import json
import os
import select
import socket
import struct
import ssl
import sys
import threading
import time
import urllib.parse
from datetime import datetime, timedelta, timezone
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()
STATE = {
    "rules": [],          # scripted answers, first match wins
    "log": [],
    "blobs": {},          # drive id -> content id -> bytes
    "uploads": {},        # upload id -> {"drive", "content", "parts": {n: bytes}}
    "commits": [],        # (drive id, envelope) in arrival order
    "drive_tokens": set(),
    "sessions": set(),
    "device_codes": {},   # device code -> approved?
    "poll_replies": [],   # answers to device-token polls before approval
    "status": None,
    "receipt": None,
    "release": {"version": "0.3.0", "notes": "", "url": "https://example.invalid/download"},
    "verification_uri": None,
    "identity": {"user": {"email": "ada@example.com", "displayName": "Ada"},
                 "activeOrg": {"name": "Analytical", "role": "owner"}, "verificationRequired": False},
    "counter": 0,
    "open_requests": 0,
    "max_open_requests": 0,
    "live_drives": False,
    "drives": {},         # drive id -> SmallDrive
    "feeds": [],          # open change feeds
    "ws_pings": 0,        # {"type":"ping"} messages received
    "ws_close_after_hello": False,
    "empty_folder_deletes_only": False,
}

WS_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


class FeedSocket:
    """One open change feed. Only its own thread reads or writes the TLS
    socket; other threads queue frames and wake it through a pipe."""

    def __init__(self, sock, drive):
        self.sock = sock
        self.drive = drive
        self.outgoing = []
        self.wake_read, self.wake_write = os.pipe()

    def queue(self, frame):
        with LOCK:
            self.outgoing.append(frame)
        os.write(self.wake_write, b"x")

    @staticmethod
    def frame(opcode, payload):
        head = bytes([0x80 | opcode])
        if len(payload) < 126:
            head += bytes([len(payload)])
        elif len(payload) < 65536:
            head += bytes([126]) + struct.pack("!H", len(payload))
        else:
            head += bytes([127]) + struct.pack("!Q", len(payload))
        return head + payload

    def text(self, message):
        return self.frame(1, json.dumps(message).encode())

    def receive_exactly(self, count):
        data = b""
        while len(data) < count:
            chunk = self.sock.recv(count - len(data))
            if not chunk:
                raise ConnectionError("feed closed")
            data += chunk
        return data

    def read_frame(self):
        first, second = self.receive_exactly(2)
        length = second & 0x7F
        if length == 126:
            length = struct.unpack("!H", self.receive_exactly(2))[0]
        elif length == 127:
            length = struct.unpack("!Q", self.receive_exactly(8))[0]
        mask = self.receive_exactly(4) if second & 0x80 else b"\0\0\0\0"
        payload = bytes(b ^ mask[i % 4] for i, b in enumerate(self.receive_exactly(length)))
        return first & 0x0F, payload

    def serve(self):
        """Until either side closes."""
        try:
            while True:
                if not self.sock.pending():
                    ready, _, _ = select.select([self.sock, self.wake_read], [], [])
                else:
                    ready = [self.sock]
                if self.wake_read in ready:
                    os.read(self.wake_read, 4096)
                with LOCK:
                    frames, self.outgoing = self.outgoing, []
                for frame in frames:
                    if frame is None:
                        self.sock.sendall(self.frame(8, struct.pack("!H", 1000)))
                        return
                    self.sock.sendall(frame)
                if self.sock in ready:
                    opcode, payload = self.read_frame()
                    if opcode == 8:
                        self.sock.sendall(self.frame(8, payload[:2]))
                        return
                    if opcode == 9:
                        self.sock.sendall(self.frame(10, payload))
                    elif opcode == 1 and payload == b'{"type":"ping"}':
                        with LOCK:
                            STATE["ws_pings"] += 1
        except (OSError, ConnectionError, ValueError):
            return
        finally:
            with LOCK:
                if self in STATE["feeds"]:
                    STATE["feeds"].remove(self)
            os.close(self.wake_read)
            os.close(self.wake_write)


def notify_feeds(drive, revision):
    """Called with LOCK held."""
    notice = {"type": "revision", "drive_id": drive, "catalog_watermark": revision["sequence"],
              "revision": {"sequence": revision["sequence"], "hash": revision["hash"],
                           "operation_id": revision["operation_id"]}}
    for feed in STATE["feeds"]:
        if feed.drive == drive:
            feed.outgoing.append(feed.text(notice))
            os.write(feed.wake_write, b"x")


class SmallDrive:
    """A drive's history: revisions built from committed envelopes, and its tree."""

    def __init__(self, drive):
        self.drive = drive
        self.revisions = []   # shared Revision JSON, sequence from 1
        self.tree = {}        # path -> Entry JSON
        self.receipts = {}    # (actor, operation id) -> (operations, receipt)

    def head(self):
        return len(self.revisions)

    def head_hash(self):
        return self.revisions[-1]["hash"] if self.revisions else "0" * 64

    def status(self):
        return {"workspace_id": self.drive, "root": "/", "head_revision": str(self.head()),
                "head_hash": self.head_hash(), "tree_hash": self.head_hash(),
                "catalog_watermark": str(self.head()), "authority_epoch": "1", "authority": "remote",
                "key_provider": "hosted", "open_conflicts": "0", "revision_count": str(self.head() + 1),
                "schema_version": 1}

    def entry(self, path, kind, mode, length=0, content_id=None, file_version=None, symlink=None):
        entry = {"path": path, "node_id": hashlib.sha256(path.encode()).hexdigest()[:32],
                 "version": "v%d" % next_number(), "node_version": 1, "kind": kind, "mode": mode,
                 "length": str(length)}
        for name, value in (("content_id", content_id), ("file_version", file_version), ("symlink", symlink)):
            if value is not None:
                entry[name] = value
        return entry

    def commit(self, envelope, blobs):
        """(status, body) for one envelope."""
        request = envelope["request"]
        key = (request["actor"]["actor"], request["operation_id"])
        if key in self.receipts:
            operations, receipt = self.receipts[key]
            if operations == request["operations"]:
                return 200, receipt
            return 409, {"error": "operation_id was already used for different content"}
        identities = envelope.get("content_identities", {})
        tree = dict(self.tree)
        changes = []
        for index, operation in enumerate(request["operations"]):
            kind = operation["op"]
            path = operation.get("path")
            if kind == "write":
                identity = identities.get(str(index))
                manifest = base64.b64decode(operation["bytes"]).decode()
                if identity is None or manifest != "mf-" + identity["file_version"] or manifest not in blobs:
                    return 400, {"error": "write names no uploaded manifest"}
                after = self.entry(path, "file", operation.get("mode", 420), identity["logical_length"],
                                   identity["content_id"], identity["file_version"])
                changes.append({"operation": "write", "before": tree.get(path), "after": after})
                tree[path] = after
            elif kind == "create_dir":
                after = self.entry(path, "directory", operation.get("mode", 493))
                changes.append({"operation": "create_dir", "after": after})
                tree[path] = after
            elif kind == "symlink":
                after = self.entry(path, "symlink", 511, symlink=operation["target"])
                changes.append({"operation": "symlink", "before": tree.get(path), "after": after})
                tree[path] = after
            elif kind == "delete":
                if path not in tree:
                    return 400, {"error": "no such path"}
                inside = [p for p in tree if p.startswith(path + "/")]
                if inside and STATE["empty_folder_deletes_only"]:
                    return 400, {"error": "folder is not empty"}
                for name in [path] + inside:
                    changes.append({"operation": "delete", "before": tree.pop(name)})
            elif kind == "move":
                source, target = operation["from"], operation["to"]
                if source not in tree:
                    return 400, {"error": "no such path"}
                first = True
                for name in sorted(p for p in tree if p == source or p.startswith(source + "/")):
                    before = tree.pop(name)
                    after = dict(before, path=target + name[len(source):], version="v%d" % next_number())
                    changes.append({"operation": "move" if first else "move_child", "before": before, "after": after})
                    tree[after["path"]] = after
                    first = False
            else:
                return 400, {"error": "unsupported operation"}
        for change in changes:
            if change.get("before") is None:
                change.pop("before", None)
        sequence = self.head() + 1
        revision = {"sequence": str(sequence), "hash": hashlib.sha256(b"%d" % next_number()).hexdigest(),
                    "parent_hash": self.head_hash(), "tree_hash": "0" * 64,
                    "timestamp": iso(datetime.now(timezone.utc)), "operation_id": request["operation_id"],
                    "actor": request["actor"], "changes": changes}
        self.revisions.append(revision)
        self.tree = tree
        receipt = {"operation_id": request["operation_id"], "outcome": {"status": "committed", "revision": revision},
                   "catalog_watermark": str(sequence)}
        self.receipts[key] = (request["operations"], receipt)
        return 201, receipt

    def changes(self, after, limit):
        page = self.revisions[after:after + limit]
        return {"drive_id": self.drive, "head_revision": str(self.head()), "head_hash": self.head_hash(),
                "catalog_watermark": self.head(), "revisions": page}


def small_drive(drive):
    return STATE["drives"].setdefault(drive, SmallDrive(drive))


def next_number():
    STATE["counter"] += 1
    return STATE["counter"]


def iso(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        # The handshake runs on the request's own thread, never in accept();
        # replies leave at once instead of waiting on the client's delayed ACK.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.request.do_handshake()
        # Headers and body leave in separate writes: without this, every
        # answer waits for the client's delayed acknowledgement.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        super().setup()

    # ------------------------------------------------------------ plumbing
    def reply(self, status, body=b"", content_type="application/json", headers=None):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        elif isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        if body or status not in (204, 304):
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        chunks = []
        while length > 0:
            chunk = self.rfile.read(min(length, 1 << 20))
            if not chunk:
                break
            chunks.append(chunk)
            length -= len(chunk)
        return b"".join(chunks)

    def bearer(self):
        value = self.headers.get("Authorization") or ""
        return value[len("Bearer "):] if value.startswith("Bearer ") else None

    def handle_any(self):
        path = self.path
        body = self.read_body()
        with LOCK:
            STATE["open_requests"] += 1
            STATE["max_open_requests"] = max(STATE["max_open_requests"], STATE["open_requests"])
        try:
            self.dispatch(path, body)
        finally:
            with LOCK:
                STATE["open_requests"] -= 1

    def dispatch(self, path, body):
        if path.startswith("/_fake/"):
            return self.control(path[len("/_fake/"):], body)
        with LOCK:
            STATE["log"].append({
                "method": self.command, "path": path, "at": time.monotonic(),
                "authorization": self.headers.get("Authorization"),
                "version": self.headers.get("x-olto-drive-version"), "origin": self.headers.get("Origin"),
                "content_type": self.headers.get("Content-Type"), "if_none_match": self.headers.get("If-None-Match"),
                "user_agent": self.headers.get("User-Agent"), "body_length": len(body),
                "body": body.decode("utf-8", "replace") if len(body) < 4096 else None,
            })
            rule = None
            for candidate in STATE["rules"]:
                if candidate.get("method", self.command) == self.command and path.startswith(candidate.get("path", "")):
                    if candidate.get("skip", 0) > 0:
                        candidate["skip"] -= 1
                        break
                    rule = candidate
                    candidate["times"] = candidate.get("times", 1) - 1
                    if candidate["times"] <= 0:
                        STATE["rules"].remove(candidate)
                    break
        if rule is not None and "drop" in rule:
            # No answer at all: the connection ends as a crashed service's would.
            if rule["drop"] == "after":
                self.reply = lambda *args, **kwargs: None
                self.route(urllib.parse.urlsplit(path).path, body)
            self.close_connection = True
            return None
        if rule is not None:
            time.sleep(rule.get("delay", 0))
            if "status" in rule:
                return self.reply(rule["status"], rule.get("body", ""), headers=rule.get("headers"))
        return self.route(urllib.parse.urlsplit(path).path, body)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = handle_any

    # ------------------------------------------------------------ control
    def control(self, name, body):
        with LOCK:
            if name == "script":
                STATE["rules"].extend(json.loads(body))
                return self.reply(200, {})
            if name == "state":
                for key, value in json.loads(body).items():
                    STATE[key] = value
                return self.reply(200, {})
            if name == "log":
                return self.reply(200, STATE["log"])
            if name == "clear-log":
                STATE["log"] = []
                STATE["max_open_requests"] = 0
                return self.reply(200, {})
            if name == "revoke":
                STATE["drive_tokens"].clear()
                return self.reply(200, {})
            if name == "session":
                token = "session-%d" % next_number()
                STATE["sessions"].add(token)
                return self.reply(200, {"token": token})
            if name == "ws-close":
                for feed in STATE["feeds"]:
                    feed.outgoing.append(None)
                    os.write(feed.wake_write, b"x")
                return self.reply(200, {"closed": len(STATE["feeds"])})
            if name == "approve":
                for code in STATE["device_codes"]:
                    STATE["device_codes"][code] = True
                return self.reply(200, {})
            if name == "facts":
                return self.reply(200, {
                    "commits": [envelope for _, envelope in STATE["commits"]],
                    "blobs": {drive: sorted(blobs) for drive, blobs in STATE["blobs"].items()},
                    "max_open_requests": STATE["max_open_requests"],
                    "uploads": len(STATE["uploads"]),
                    "trees": {drive: sorted(kept.tree) for drive, kept in STATE["drives"].items()},
                    "ws_open": len(STATE["feeds"]),
                    "ws_pings": STATE["ws_pings"],
                })
        return self.reply(404, {"error": "no such control"})

    # ------------------------------------------------------------ services
    def route(self, path, body):
        parts = [urllib.parse.unquote(p) for p in path.split("/")[1:]]
        if parts[:3] == ["v1", "auth", "device"]:
            return self.device(parts[3] if len(parts) > 3 else "", body)
        if parts == ["v1", "auth", "whoami"]:
            with LOCK:
                known = self.bearer() in STATE["sessions"]
                identity = STATE["identity"]
            return self.reply(200, identity) if known else self.reply(401, {"error": "invalid_token"})
        if parts == ["v1", "auth", "sign-out"]:
            with LOCK:
                STATE["sessions"].discard(self.bearer())
            return self.reply(200, {})
        if parts == ["vm", "refresh"]:
            with LOCK:
                token = "vm-%d" % next_number()
                STATE["drive_tokens"].add(token)
            return self.reply(200, {"accessToken": token,
                                    "expiresAt": iso(datetime.now(timezone.utc) + timedelta(hours=1))})
        if parts == ["release", "latest.json"]:
            return self.reply(200, STATE["release"])
        if len(parts) >= 3 and parts[:2] == ["v1", "drives"]:
            return self.drive(parts[2], parts[3:], body)
        return self.reply(404, {"error": "not_found"})

    def device(self, step, body):
        request = json.loads(body or b"{}")
        port = self.server.server_address[1]
        with LOCK:
            if step == "code":
                code = "device-%d" % next_number()
                STATE["device_codes"][code] = bool(STATE.get("auto_approve"))
                uri = STATE["verification_uri"] or "https://127.0.0.1:%d/activate" % port
                return self.reply(200, {"device_code": code, "user_code": "ABCD-EFGH", "verification_uri": uri,
                                        "expires_in": 600, "interval": 1})
            code = request.get("device_code")
            if code not in STATE["device_codes"]:
                return self.reply(400, {"error": "expired_token"})
            if STATE["poll_replies"]:
                answer = STATE["poll_replies"].pop(0)
                return self.reply(400, {"error": answer})
            if not STATE["device_codes"][code]:
                return self.reply(400, {"error": "authorization_pending"})
            del STATE["device_codes"][code]
            token = "session-%d" % next_number()
            STATE["sessions"].add(token)
            return self.reply(200, {"access_token": token, "expires_in": 3600})

    def drive(self, drive, rest, body):
        if rest == ["token"]:
            with LOCK:
                if self.bearer() not in STATE["sessions"]:
                    return self.reply(401, {"error": "invalid_session"})
                token = "drive-%d" % next_number()
                STATE["drive_tokens"].add(token)
            now = datetime.now(timezone.utc)
            request = json.loads(body or b"{}")
            return self.reply(200, {"driveId": drive, "orgId": "org", "principal": "user", "grant": request.get("grant", ""),
                                    "region": "weur", "issuedAt": iso(now), "expiresAt": iso(now + timedelta(hours=1)),
                                    "jti": token, "token": token})
        if rest == ["devices"]:
            with LOCK:
                if self.bearer() not in STATE["sessions"]:
                    return self.reply(401, {"error": "invalid_session"})
            return self.reply(201, {"id": "device-%d" % next_number()})
        with LOCK:
            if self.bearer() not in STATE["drive_tokens"]:
                return self.reply(401, {"error": "invalid_token"})
        if rest == ["ws"]:
            return self.websocket(drive)
        if STATE["live_drives"] and rest in (["status"], ["commits"], ["changes"]):
            return self.live(drive, rest[0], body)
        if rest == ["status"]:
            return self.reply(200, STATE["status"] or {})
        if rest == ["commits"]:
            envelope = json.loads(body)
            with LOCK:
                STATE["commits"].append((drive, envelope))
                receipt = dict(STATE["receipt"] or {})
            receipt["operation_id"] = envelope["request"]["operation_id"]
            return self.reply(201, receipt)
        if rest[:1] != ["blobs"]:
            return self.reply(404, {"error": "not_found"})
        blobs = STATE["blobs"].setdefault(drive, {})
        if rest == ["blobs", "exists"]:
            wanted = json.loads(body)["content_ids"]
            with LOCK:
                existing = [c for c in wanted if c in blobs]
            return self.reply(200, {"existing": existing, "missing": [c for c in wanted if c not in blobs],
                                    "sizes": {c: len(blobs[c]) for c in existing}})
        content = rest[1]
        if len(rest) == 2:
            if self.command == "PUT":
                with LOCK:
                    if content in blobs:
                        return self.reply(412, {"error": "exists"})
                    blobs[content] = body
                return self.reply(201, {})
            if self.command == "GET":
                data = blobs.get(content)
                if data is None:
                    return self.reply(404, {"error": "no such blob"})
                digest = base64.b64encode(hashlib.sha256(data).digest()).decode()
                return self.reply(200, data, "application/octet-stream", {"Content-Digest": "sha-256=:%s:" % digest})
        if rest[2:3] == ["multipart"]:
            return self.multipart(drive, content, blobs, rest[3:], body)
        return self.reply(404, {"error": "not_found"})

    def live(self, drive, what, body):
        with LOCK:
            state = small_drive(drive)
            if what == "status":
                return self.reply(200, state.status())
            if what == "commits":
                head = state.head()
                status, answer = state.commit(json.loads(body), STATE["blobs"].setdefault(drive, {}))
                if state.head() > head:
                    notify_feeds(drive, state.revisions[-1])
                return self.reply(status, answer)
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
            return self.reply(200, state.changes(int(query["after_revision"][0]), int(query["limit"][0])))

    def websocket(self, drive):
        key = self.headers.get("Sec-WebSocket-Key")
        if (self.headers.get("Upgrade") or "").lower() != "websocket" or not key:
            return self.reply(400, {"error": "websocket upgrade expected"})
        accept = base64.b64encode(hashlib.sha1((key + WS_GUID).encode()).digest()).decode()
        self.send_response(101)
        self.send_header("Upgrade", "websocket")
        self.send_header("Connection", "Upgrade")
        self.send_header("Sec-WebSocket-Accept", accept)
        self.end_headers()
        self.close_connection = True
        feed = FeedSocket(self.connection, drive)
        with LOCK:
            state = small_drive(drive)
            feed.outgoing.append(feed.text({"type": "hello", "drive_id": drive, "head_revision": str(state.head()),
                                            "head_hash": state.head_hash()}))
            if STATE["ws_close_after_hello"]:
                feed.outgoing.append(None)
            STATE["feeds"].append(feed)
        os.write(feed.wake_write, b"x")
        feed.serve()

    def multipart(self, drive, content, blobs, rest, body):
        with LOCK:
            if not rest:
                if content in blobs:
                    return self.reply(200, {"deduplicated": True})
                upload = "upload-%d" % next_number()
                STATE["uploads"][upload] = {"drive": drive, "content": content, "parts": {}}
                return self.reply(201, {"deduplicated": False, "upload_id": upload})
            upload = STATE["uploads"].get(rest[0])
            if upload is None:
                return self.reply(404, {"error": "no such upload"})
            if self.command == "DELETE":
                del STATE["uploads"][rest[0]]
                return self.reply(204)
            if rest[1:2] == ["parts"]:
                number = int(rest[2])
                upload["parts"][number] = body
                return self.reply(200, {"part_number": number, "etag": hashlib.md5(body).hexdigest()})
            if rest[1:2] == ["complete"]:
                listed = [entry["part_number"] for entry in json.loads(body)["parts"]]
                if listed != sorted(upload["parts"]):
                    return self.reply(400, {"error": "parts do not match"})
                blobs[content] = b"".join(upload["parts"][n] for n in listed)
                del STATE["uploads"][rest[0]]
                return self.reply(201, {})
        return self.reply(404, {"error": "not_found"})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    arguments = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(arguments.cert, arguments.key)
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    print("listening on %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
