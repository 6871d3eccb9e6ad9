#!/usr/bin/env python3
"""Writes a deterministic JSON array of API-like objects (about 50 MB by default)."""
import json
import random
import sys

NAMES = ["Zoë Müller", "José Álvarez", "Łukasz Żółć", "山田 太郎", "Ærøskøbing <&> Co", "Renée \"R\" O'Brien",
         "Δημήτρης", "Ivan Иванов", "Smith & Sons <ltd>", "😀 Emoji Corp"]
CITIES = ["Zürich", "Berlin", "São Paulo", "Kraków", "東京", "New York", "Reykjavík"]
WORDS = ["payment", "invoice", "<b>bold</b>", "a&b", "naïve", "café", "tax", "refund", "line\nbreak", "tab\there",
         "quote\"d", "comma,separated", "€100", "ümlaut"]


def make(i, rng):
    return {
        "id": "cus_%08d" % i,
        "object": "customer",
        "name": rng.choice(NAMES),
        "amount": rng.randrange(0, 10**9),
        "balance": round(rng.uniform(-1e6, 1e6), 2) if i % 7 else rng.random() / 1e7,
        "currency": rng.choice(["eur", "usd", "chf", "jpy"]),
        "created": 1715000000 + i,
        "livemode": rng.random() < 0.5,
        "deleted_at": None if rng.random() < 0.8 else "2026-01-01T00:00:00Z",
        "metadata": {"plan": rng.choice(["free", "pro", "team"]), "seats": rng.randrange(1, 500),
                     "note": rng.choice(WORDS)},
        "tags": [rng.choice(WORDS) for _ in range(rng.randrange(0, 3))],
        "address": {"city": rng.choice(CITIES), "country": rng.choice(["DE", "CH", "BR", "PL", "JP"]),
                    "line1": "%d Main Street" % rng.randrange(1, 9999)},
        "description": " ".join(rng.choice(WORDS) for _ in range(rng.randrange(1, 4))),
    }


def main():
    path = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 150000
    rng = random.Random(20260501)
    with open(path, "w", encoding="utf-8") as f:
        f.write("[")
        for i in range(count):
            if i:
                f.write(",")
            f.write(json.dumps(make(i, rng), ensure_ascii=False, separators=(",", ":")))
        f.write("]\n")


if __name__ == "__main__":
    main()
