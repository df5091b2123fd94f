#!/usr/bin/env bash
# ./run refuses bad options and a second simulator before it installs, builds or writes anything.
# Runs a copy of ./run beside stand-in scripts that record being reached, so nothing is built here.
#   run_script_test.sh SOURCE_DIR
set -uo pipefail
source_dir="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tree/scripts" "$scratch/runtime"
chmod 0700 "$scratch/runtime"
cp "$source_dir/run" "$scratch/tree/run"
reached="$scratch/reached"
# The first step after the checks: record it and stop there.
printf '#!/usr/bin/env bash\ntouch "%s"\nexit 42\n' "$reached" >"$scratch/tree/scripts/install-deps"
chmod +x "$scratch/tree/run" "$scratch/tree/scripts/install-deps"
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_HOME="$scratch/data"

failures=0
passes=0
# expect STATUS TEXT -- ARGS...: ./run ARGS exits STATUS, says TEXT on standard error, reaches nothing.
expect() {
  local status="$1" text="$2"
  shift 3
  rm -f "$reached"
  local err got
  err="$("$scratch/tree/run" "$@" 2>&1 >/dev/null)"
  got=$?
  if [[ $got -ne $status || "$err" != *"$text"* || -e "$reached" ]]; then
    echo "FAIL: ./run $* -> exit $got (want $status), reached build: $([[ -e $reached ]] && echo yes || echo no)"
    echo "      said: $err"
    echo "      want: $text"
    failures=$((failures + 1))
  else
    passes=$((passes + 1))
  fi
}

expect 2 "--root needs a value" -- --root
expect 2 "--seconds needs a value" -- --root /x --seconds
expect 2 "unknown option '--frobnicate'" -- --frobnicate
expect 2 "unknown option 'extra'" -- --seconds 3 extra
expect 2 "--fps needs a number above 0, not '0'" -- --fps 0
expect 2 "--fps needs a number above 0, not '0.0'" -- --fps 0.0
expect 2 "--fps needs a number above 0, not 'fast'" -- --fps fast
expect 2 "--seconds needs a number above 0, not '-1'" -- --seconds -1
expect 2 "--status needs a number, not 'x'" -- --status x
expect 2 "--engines needs 1 to 4, not '5'" -- --engines 5
expect 2 "--sim-version needs A.B[.C.D], not 'v4'" -- --sim-version v4
# A bad option late on the line is found before anything runs.
expect 2 "unknown option '--bogus'" -- --fps 30 --seconds 2 --bogus

# Good options go on to the build (the stand-in install-deps answers 42).
rm -f "$reached"
"$scratch/tree/run" --root sim --fps 60 --seconds 2.5 --status 1 --no-panels --engines 4 >/dev/null 2>&1
got=$?
if [[ $got -ne 42 || ! -e "$reached" ]]; then
  echo "FAIL: good options did not reach the build (exit $got)"
  failures=$((failures + 1))
else
  passes=$((passes + 1))
fi

# A simulator already serving for this user holds the lock in the runtime folder: refused, named.
mkdir -p -m 0700 "$XDG_RUNTIME_DIR/vexlor5"
lock="$XDG_RUNTIME_DIR/vexlor5/simhost.lock"
echo "simhost (process 4242, root /somewhere)" >"$lock"
exec 9<"$lock"
flock -x 9
expect 1 "already running for this user: simhost (process 4242, root /somewhere)" -- --seconds 2
# Once it has stopped (lock released, file left behind) ./run goes ahead.
flock -u 9
exec 9<&-
rm -f "$reached"
"$scratch/tree/run" --seconds 2 >/dev/null 2>&1
if [[ ! -e "$reached" ]]; then
  echo "FAIL: a stale lock file with no holder stopped ./run"
  failures=$((failures + 1))
else
  passes=$((passes + 1))
fi

echo "$passes passed, $failures failed"
((failures == 0))
