#!/usr/bin/env bash
# Hybrid runs over the shipped corpus against the scripted embeddings service
# (tests/fixtures/embed/fake_embed_server.py, which logs the digest of every
# text it embeds): the corpus's vectors are embedded once into the user's
# data folder; a run killed while embedding keeps every batch it had written
# and the next run, in another project, embeds only the rest; a further new
# project embeds none of the corpus, only its own texts.
set -u
bin="$1"
source "$(dirname "$0")/lib/pipeline_common.sh"
source "$(dirname "$0")/lib/wait.sh"
set -m

server="$here/../fixtures/embed/fake_embed_server.py"
log="$work/embedded.log"
mkfifo "$work/port"
python3 "$server" --dim 16 --delay 0.02 --log "$log" >"$work/port" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
read -r _ port <"$work/port"
export OPENAI_EMBED_BASE="http://127.0.0.1:$port" OPENAI_EMBED_KEY=test-key TOLVAR_ALLOW_CLOUD_EMBED=1
unset TOLVAR_EMBED_MODEL_DIR TOLVAR_EMBED_DIM TOLVAR_EMBED_MODEL OPENAI_API_KEY TOLVAR_KNOWLEDGE_DIR
: >"$log"

# The shared vectors file, its whole records and the chunk count its header names.
vec_file() { ls "$HOME"/.tolvar/kb-index/corpus-*/vectors-*.vec 2>/dev/null | head -1; }
vec_field() {
  python3 - "$(vec_file)" "$1" <<'PY'
import os, struct, sys
path, what = sys.argv[1], sys.argv[2]
data = open(path, "rb").read() if path and os.path.exists(path) else b""
if len(data) < 48:
    print(0); sys.exit()
if what == "count":
    print(struct.unpack_from("<Q", data, 8)[0]); sys.exit()
dim = struct.unpack_from("<I", data, 52)[0] if len(data) >= 56 else 0
print((len(data) - 48) // (8 + 4 * dim + 8) if dim else 0)
PY
}
has_records() { [ "$(vec_field records)" -ge "$1" ]; }
first_run() { "$bin" run "a todo list app" --mode auto --project-root "$1" >"$work/out" 2>"$work/err" </dev/null; }

# 1. Killed while the corpus is embedded, after two batches are on disk.
mkdir -p "$work/p1" "$work/p2" "$work/p3"
"$bin" run "a todo list app" --mode auto --project-root "$work/p1" >"$work/out" 2>"$work/err" </dev/null &
pid=$!
wait_until has_records 64 || fail "the first run never wrote two batches of vectors"
kill -s KILL "$pid"
wait "$pid" 2>/dev/null
held=$(vec_field records)
total=$(vec_field count)
cp "$log" "$work/before.log"
before=$(wc -l <"$work/before.log")
[ "$held" -lt "$total" ] || fail "the run finished before it was killed ($held of $total)"
# What the service embedded but the run did not keep: the batch in flight.
[ $((before - held)) -le 32 ] || fail "the kill lost $((before - held)) embedded chunks, more than one batch"

# 2. The next project's first run goes on from there.
: >"$log"
first_run "$work/p2"
status=$?
[ "$status" -le 1 ] || fail "the resuming run: status $status ($(tail -3 "$work/err"))"
[ "$(vec_field records)" -eq "$total" ] || fail "the shared vectors hold $(vec_field records) of $total chunks"
resumed=$(wc -l <"$log")
extra=$((resumed - (total - held)))
[ "$extra" -ge 1 ] && [ "$extra" -le 8 ] ||
  fail "the resuming run embedded $resumed texts; $((total - held)) corpus chunks were missing"
if head -n "$held" "$work/before.log" | grep -qxFf - "$log"; then
  fail "the resuming run embedded again a chunk the killed run had kept"
fi
# The corpus's batches come first, then the project's own texts.
{ cat "$work/before.log"; head -n $((total - held)) "$log"; } >"$work/corpus.log"
size=$(stat -c %s "$(vec_file)")

# 3. A further new project embeds none of the corpus.
: >"$log"
first_run "$work/p3"
status=$?
[ "$status" -le 1 ] || fail "the third project's run: status $status ($(tail -3 "$work/err"))"
own=$(wc -l <"$log")
[ "$own" -ge 1 ] && [ "$own" -le 8 ] || fail "the third project embedded $own texts"
if grep -qxFf "$work/corpus.log" "$log"; then fail "the third project embedded corpus chunks again"; fi
[ "$(stat -c %s "$(vec_file)")" -eq "$size" ] || fail "the shared vectors changed in the third run"
[ -z "$(find "$work/p3" -name '*.vec')" ] || fail "a project holds a copy of the corpus's vectors"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "hybrid_vectors: ok ($held of $total kept after the kill, $resumed embedded on resume, $own for a new project)"
