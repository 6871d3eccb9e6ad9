#!/usr/bin/env python3
"""A list API on loopback that takes a while to answer each request, as a
real API does: HTTP/1.1 with persistent connections, every answer held back
DELAY_MS milliseconds, any number of requests waiting side by side.

  GET /customers?limit=N&offset=K             offset style
  GET /prices?limit=N[&starting_after=ID]     cursor style

Both serve the same records (`record(i)`), with X-Total-Count and
X-Has-More, gzip-compressed when the request accepts gzip. Pages that start
at a multiple of PAGE_SIZE are prepared at start-up, so the server spends
its time waiting, not compressing.

Usage: latency_api.py PORT [DELAY_MS] [RECORDS] [PAGE_SIZE]
Prints "ready" on standard output once it listens.
"""
import asyncio
import gzip
import json
import random
import sys
from urllib.parse import parse_qs, urlsplit


def record(i, rng):
    return {
        "id": f"cus_{i:08d}",
        "object": "customer",
        "email": f"user{i}@example.com",
        "name": f"Customer {i} \u00e9",
        "balance": rng.randint(-5000, 5000),
        "currency": "usd",
        "created": 1767225600 + i,
        "metadata": {"plan": rng.choice(["free", "pro", "team"]), "seats": rng.randint(1, 50)},
        "tags": ["a", "b"] if i % 2 else [],
    }


def records(count):
    """The records every page is cut from, as compact JSON texts."""
    rng = random.Random(7)
    return [json.dumps(record(i, rng), separators=(",", ":")) for i in range(count)]


class ListAPI:
    def __init__(self, texts, page_size, delay):
        self.texts = texts
        self.delay = delay
        self.position = {json.loads(t)["id"]: i for i, t in enumerate(texts)}
        self.pages = {}
        for start in range(0, len(texts), page_size):
            self.pages[(start, page_size)] = self.page(start, page_size)

    def page(self, start, limit):
        """The plain and the gzip body of records[start:start + limit]."""
        cached = self.pages.get((start, limit))
        if cached:
            return cached
        body = ("[" + ",".join(self.texts[start:start + limit]) + "]").encode()
        return body, gzip.compress(body, 6, mtime=0)

    def answer(self, target, accepts_gzip):
        url = urlsplit(target)
        query = {k: v[0] for k, v in parse_qs(url.query, keep_blank_values=True).items()}
        try:
            limit = int(query.get("limit", "100"))
            if url.path == "/customers":
                start = int(query.get("offset", "0"))
            elif url.path == "/prices":
                after = query.get("starting_after", "")
                start = 0 if after == "" else self.position[after] + 1
            else:
                return 404, [], b'{"error":"no such list"}'
        except (ValueError, KeyError):
            return 400, [], b'{"error":"bad paging parameters"}'
        if limit < 1 or start < 0:
            return 400, [], b'{"error":"bad paging parameters"}'
        plain, packed = self.page(start, limit)
        headers = [("X-Total-Count", str(len(self.texts))),
                   ("X-Has-More", "true" if start + limit < len(self.texts) else "false")]
        if accepts_gzip:
            return 200, headers + [("Content-Encoding", "gzip")], packed
        return 200, headers, plain

    async def serve(self, reader, writer):
        try:
            while True:
                try:
                    head = await reader.readuntil(b"\r\n\r\n")
                except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, ConnectionError):
                    return
                lines = head.decode("latin-1").split("\r\n")
                parts = lines[0].split(" ")
                fields = {}
                for line in lines[1:]:
                    name, _, value = line.partition(":")
                    fields[name.strip().lower()] = value.strip()
                if len(parts) != 3 or parts[0] not in ("GET", "HEAD"):
                    status, headers, body = 405, [], b'{"error":"only GET"}'
                else:
                    status, headers, body = self.answer(parts[1], "gzip" in fields.get("accept-encoding", ""))
                await asyncio.sleep(self.delay)
                closing = fields.get("connection", "").lower() == "close"
                out = [f"HTTP/1.1 {status} {'OK' if status == 200 else 'Error'}",
                       "Content-Type: application/json", f"Content-Length: {len(body)}"]
                out += [f"{name}: {value}" for name, value in headers]
                if closing:
                    out.append("Connection: close")
                writer.write(("\r\n".join(out) + "\r\n\r\n").encode("latin-1"))
                if parts[0] != "HEAD":
                    writer.write(body)
                await writer.drain()
                if closing:
                    return
        finally:
            writer.close()


async def main():
    port = int(sys.argv[1])
    delay = int(sys.argv[2]) / 1000 if len(sys.argv) > 2 else 0.020
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 30000
    page_size = int(sys.argv[4]) if len(sys.argv) > 4 else 100
    api = ListAPI(records(count), page_size, delay)
    server = await asyncio.start_server(api.serve, "127.0.0.1", port, backlog=128)
    print("ready", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
