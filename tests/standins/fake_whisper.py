#!/usr/bin/python3
"""Stand-in for faster-whisper-xxl: same command line, JSON written into --output_dir.

Behaviour is chosen through environment variables:
  VT_FAKE_WHISPER_MODE   ok (default) | gpu (first run fails with graphics-processor words,
                         the "--device cpu" run succeeds) | gpu_both (both runs fail) |
                         fail (fails without graphics-processor words) |
                         gpu_far (cuBLAS only in the 41st line from the end, then fails) |
                         ok_cuda (succeeds although its output mentions cuda)
  VT_FAKE_WHISPER_SEGMENTS  JSON list written as "segments" (default: two short segments)
  VT_FAKE_WHISPER_NAME      file name to write instead of "<recording stem>.json"
  VT_FAKE_WHISPER_LOG       file that gets one JSON line per run: the argument list
"""
import json
import os
import sys


def main():
    args = sys.argv[1:]
    log = os.environ.get("VT_FAKE_WHISPER_LOG")
    if log:
        with open(log, "a", encoding="utf-8") as f:
            f.write(json.dumps(args) + "\n")

    options = {}
    i = 1
    while i + 1 < len(args):
        options[args[i]] = args[i + 1]
        i += 2
    recording = args[0] if args else ""
    out_dir = options.get("--output_dir", ".")
    on_cpu = options.get("--device") == "cpu"
    mode = os.environ.get("VT_FAKE_WHISPER_MODE", "ok")
    tag = "cpu" if on_cpu else "auto"

    def say(line, err=False):
        stream = sys.stderr if err else sys.stdout
        stream.write(line + "\n")
        stream.flush()

    say(f"[{tag}] loading model {options.get('--model', '?')}")
    if mode == "gpu" and not on_cpu or mode == "gpu_both":
        say(f"[{tag}] RuntimeError: CUDA failed with error Out Of Memory")
        say(f"[{tag}] giving up")
        return 1
    if mode == "fail":
        say(f"[{tag}] error: cannot decode audio")
        return 2
    if mode == "gpu_far":
        say("cuBLAS failed to initialise")
        for n in range(40):
            say(f"[{tag}] line {n + 1}")
        return 1
    if mode == "ok_cuda":
        say(f"[{tag}] cuda available, using float16")

    say(f"[{tag}] 50% done")
    say(f"[{tag}] 100% done", err=True)
    segments = os.environ.get("VT_FAKE_WHISPER_SEGMENTS")
    if segments is None:
        data = {"segments": [
            {"id": 0, "start": 0.0, "end": 2.5, "text": " Hello and welcome.",
             "words": [{"word": "Hello", "start": 0.0, "end": 0.4, "probability": 0.9}]},
            {"id": 1, "start": 2.5, "end": 5.0, "text": " Today we look at slides."},
        ], "language": "en"}
    else:
        data = {"segments": json.loads(segments)}
    stem = os.path.splitext(os.path.basename(recording))[0]
    name = os.environ.get("VT_FAKE_WHISPER_NAME", stem + ".json")
    with open(os.path.join(out_dir, name), "w", encoding="utf-8") as f:
        json.dump(data, f)
    return 0


if __name__ == "__main__":
    sys.exit(main())
