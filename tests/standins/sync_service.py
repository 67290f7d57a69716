#!/usr/bin/python3
"""Loopback stand-in for the hosted slide-sync service.

Usage: sync_service.py [--port N] [--answers FILE]
  Listens on 127.0.0.1:N (N = 0 picks a free port) and prints the port alone on the first
  line of standard output. Runs until killed.

Every request to a path ending in /v1/sync-slides is recorded (method, path, headers in
arrival order, body) and answered with the next queued answer, else the default answer.

An answer is a JSON object:
  status        HTTP status (default 200)
  json          a JSON value sent as the body, or
  body          the body as raw text
  body_hex      the body as bytes written in hexadecimal (for bodies that are not UTF-8)
  content_type  default "application/json"
  delay         seconds to wait before sending anything
  body_delay    seconds to wait after the headers and the first half of the body
  pad_to        the body followed by spaces up to this many bytes in all, sent in 1 MiB
                pieces without holding it whole (for answers of any size); how many bytes
                went out before the client stopped reading is recorded as "answer_sent"
  chunked       true: the padded body in chunked transfer coding, without Content-Length
  mapping       true (the default when neither json nor body is given): a mapping made from
                the request: intro 2 s, opener to 25 % and outro from 80 % of video_duration,
                slide 1 the title, the others spread evenly in between

Control endpoints (JSON bodies):
  POST /_control/queue     an answer, or a list of answers, appended to the queue
  POST /_control/default   the answer used while the queue is empty
  GET  /_control/requests  the recorded requests: [{"method","path","headers":[[k,v]...],"body"}],
                           with "answer_sent" once a padded answer has ended
  POST /_control/reset     forgets the requests, empties the queue, restores the default

--answers FILE reads {"default": answer, "queue": [answers]} at start.
"""
import argparse
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()
STATE = {"requests": [], "queue": [], "default": {"mapping": True}}


def mapping_for(request_body):
    try:
        req = json.loads(request_body)
    except ValueError:
        req = {}
    duration = float(req.get("video_duration") or 10.0)
    count = len(req.get("slides") or [])
    opener = round(duration * 0.25, 3)
    outro = round(duration * 0.8, 3)
    slides = []
    for n in range(1, count + 1):
        if n == 1:
            slides.append({"index": 1, "role": "title", "start": None})
        else:
            step = (outro - opener) / max(count - 1, 1)
            slides.append({"index": n, "role": "content", "start": round(opener + (n - 2) * step, 3)})
    return {"mapping": {"intro_seconds": 2.0, "opener_end": opener, "outro_start": outro,
                        "slides": slides}}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def send(self, status, body, content_type="application/json", delay=0, body_delay=0):
        if delay:
            time.sleep(delay)
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if body_delay:
            half = len(data) // 2
            self.wfile.write(data[:half])
            self.wfile.flush()
            time.sleep(body_delay)
            data = data[half:]
        try:
            self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def send_padded(self, status, text, size, content_type, chunked, record):
        data = text.encode("utf-8") if isinstance(text, str) else text
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(size))
        self.end_headers()
        sent = 0
        spaces = b" " * (1 << 20)
        try:
            while sent < size:
                piece = data[sent:sent + len(spaces)] if sent < len(data) else spaces
                piece = piece[:size - sent]
                if chunked:
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                else:
                    self.wfile.write(piece)
                sent += len(piece)
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True
        with LOCK:
            record["answer_sent"] = sent

    def control(self, body):
        path = self.path
        with LOCK:
            if path == "/_control/requests" and self.command == "GET":
                return self.send(200, json.dumps(STATE["requests"]))
            if path == "/_control/reset":
                STATE["requests"].clear()
                STATE["queue"].clear()
                STATE["default"] = {"mapping": True}
                return self.send(200, "{}")
            value = json.loads(body or b"null")
            if path == "/_control/queue":
                STATE["queue"].extend(value if isinstance(value, list) else [value])
                return self.send(200, "{}")
            if path == "/_control/default":
                STATE["default"] = value
                return self.send(200, "{}")
        return self.send(404, json.dumps({"error": "unknown control path"}))

    def handle_any(self):
        body = self.read_body()
        if self.path.startswith("/_control/"):
            return self.control(body)
        if not self.path.endswith("/v1/sync-slides"):
            return self.send(404, json.dumps({"error": "not_found", "message": "no such path"}))
        record = {
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("utf-8", "replace"),
        }
        with LOCK:
            STATE["requests"].append(record)
            answer = STATE["queue"].pop(0) if STATE["queue"] else STATE["default"]
        if "json" in answer:
            text = json.dumps(answer["json"])
        elif "body_hex" in answer:
            text = bytes.fromhex(answer["body_hex"])
        elif "body" in answer:
            text = answer["body"]
        else:
            text = json.dumps(mapping_for(body))
        if "pad_to" in answer:
            if answer.get("delay"):
                time.sleep(float(answer["delay"]))
            return self.send_padded(int(answer.get("status", 200)), text, int(answer["pad_to"]),
                                    answer.get("content_type", "application/json"),
                                    bool(answer.get("chunked")), record)
        self.send(int(answer.get("status", 200)), text,
                  answer.get("content_type", "application/json"),
                  float(answer.get("delay", 0)), float(answer.get("body_delay", 0)))

    do_GET = handle_any
    do_POST = handle_any
    do_PUT = handle_any


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--answers")
    options = parser.parse_args()
    if options.answers:
        with open(options.answers, encoding="utf-8") as f:
            config = json.load(f)
        STATE["default"] = config.get("default", STATE["default"])
        STATE["queue"].extend(config.get("queue", []))
    server = ThreadingHTTPServer(("127.0.0.1", options.port), Handler)
    server.daemon_threads = True
    sys.stdout.write(f"{server.server_address[1]}\n")
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
