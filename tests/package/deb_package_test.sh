#!/usr/bin/env bash
# The Debian package built from the Release tree: its dependencies, its files, and its programs run
# from a scratch root (dpkg -x): the tools' help, the installer putting the packaged module into a
# stand-in installation, and the packaged simhost loading it for a two-second headless run.
#   deb_package_test.sh RELEASE_TREE
set -uo pipefail
release="$1"
if [[ ! -f "$release/CPackConfig.cmake" || ! -x "$release/simhost/simhost" ]]; then
  echo "no Release build at $release: skipped"
  exit 77
fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
passes=0
check() {  # check DESCRIPTION COMMAND...: the command must succeed
  local what="$1"
  shift
  if "$@" >"$scratch/out" 2>&1; then
    passes=$((passes + 1))
  else
    echo "FAIL: $what"
    sed 's/^/      /' "$scratch/out" | head -20
    failures=$((failures + 1))
  fi
}

# cpack builds what is out of date in the Release tree, then packs into the scratch folder.
if ! cpack -G DEB --config "$release/CPackConfig.cmake" -B "$scratch/out-deb" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "0 passed, 1 failed"
  exit 1
fi
debs=("$scratch"/out-deb/vexlor5_*.deb)
check "one package named vexlor5_VERSION_ARCH.deb" test "${#debs[@]}" -eq 1 -a -f "${debs[0]}"
deb="${debs[0]}"

depends="$(dpkg-deb -f "$deb" Depends)"
for needed in liblua5.1-0 lua-filesystem lua-socket libsdl2-2.0-0 libhidapi-hidraw0 libpugixml1v5 python3 libc6 libstdc++6; do
  check "Depends names $needed (Depends: $depends)" grep -Eq "(^|, )${needed//+/\\+}( |,|$)" <<<"$depends"
done

root="$scratch/root"
dpkg -x "$deb" "$root"
for file in usr/bin/simhost usr/bin/vexlor-ipc usr/bin/install-vexlor5 usr/lib/vexlor5/VEXLOR5.so \
  usr/include/vexlor/client.h usr/include/vexlor/offsets.h usr/lib/pkgconfig/vexlor-client.pc \
  usr/lib/cmake/VexlorClient/VexlorClientConfig.cmake usr/lib/python3/dist-packages/vexlor/__init__.py \
  usr/share/man/man1/simhost.1 usr/share/man/man1/vexlor-ipc.1 usr/share/man/man1/install-vexlor5.1 \
  usr/share/bash-completion/completions/vexlor-ipc usr/share/vexlor5/offset-names \
  usr/share/doc/vexlor5/user-guide.md usr/share/doc/vexlor5/offsets.md; do
  check "the package holds /$file" test -s "$root/$file"
done
check "the client library is there with its soname" test -e "$root/usr/lib/libvexlor-client.so.1"

bin="$root/usr/bin"
check "vexlor-ipc --help" "$bin/vexlor-ipc" --help
check "simhost --help" "$bin/simhost" --help
check "install-vexlor5 --help" "$bin/install-vexlor5" --help
check "the man pages format without warnings" bash -c \
  'for page in "$1"/usr/share/man/man1/*.1; do w="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"; [[ -z "$w" ]] || { echo "$page: $w"; exit 1; }; done' \
  _ "$root"

# The completion offers the commands, and the catalog's names from the installed list.
complete_words() {  # complete_words WORD... : what Tab offers for the last word
  PATH="$bin:$PATH" bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _vexlor_ipc; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$root/usr/share/bash-completion/completions/vexlor-ipc" "$@"
}
check "completion offers the commands" grep -qx watch <(complete_words vexlor-ipc wa)
check "completion offers catalog names after read" grep -qx airspeed <(complete_words vexlor-ipc read airsp)
check "completion offers names after options" grep -qx airspeed <(complete_words vexlor-ipc --folder /tmp watch altitude airsp)
check "completion offers types after write OFFSET" grep -qx dbl <(complete_words vexlor-ipc write 0x0BE8 db)

# The packaged installer puts the module into a stand-in installation, and the packaged simhost
# loads the packaged module for a short headless run (own runtime, config and state folders).
sim="$scratch/sim"
mkdir -p "$sim/Flights" "$scratch/runtime" "$scratch/config" "$scratch/state"
chmod 0700 "$scratch/runtime"
echo "4.5.14.0" >"$sim/Prepar3D.version"
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config" XDG_STATE_HOME="$scratch/state"
check "install-vexlor5 --root installs" "$bin/install-vexlor5" --root "$sim" /S
check "the installer carries the User Guide for fliers" \
  cmp "$sim/Modules/VEXLOR Documents/VEXLOR5 User Guide.md" "$root/usr/share/doc/vexlor5/user-guide.md"
cp "$root/usr/lib/vexlor5/VEXLOR5.so" "$sim/Modules/VEXLOR5.so"
"$bin/simhost" --root "$sim" --seconds 2 </dev/null >"$scratch/simhost.out" 2>&1
status=$?
check "simhost ran the packaged module for 2 s (exit $status)" test "$status" -eq 0
check "simhost loaded the module" grep -q "1 module(s) loaded" "$scratch/simhost.out"
check "the module started and stopped, logging" grep -q "VEXLOR5, Version" "$sim/Modules/VEXLOR5.log"
if ((failures)); then
  echo "--- simhost output"; cat "$scratch/simhost.out"
fi

# Sounds played where none can be heard: said once in the log, and no sound driver's chatter on the
# terminal. The first run uses whatever this machine has; the second a sound system that cannot start.
play_twice() {  # play_twice LABEL: runs simhost, has a client play a sound twice, keeps its output
  local label="$1" pid tries
  "$bin/simhost" --root "$sim" --seconds 30 </dev/null >"$scratch/$label.out" 2>&1 &
  pid=$!
  for ((tries = 0; tries < 200; tries++)); do
    "$bin/vexlor-ipc" read 0x3124 1 >/dev/null 2>&1 && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  "$bin/vexlor-ipc" write 0x4200 hex 01800000050000006265657000 >>"$scratch/$label.out" 2>&1
  "$bin/vexlor-ipc" write 0x4200 hex 01800000060000006265657000 >>"$scratch/$label.out" 2>&1
  "$bin/vexlor-ipc" read 0x4200 4 --as hex >>"$scratch/$label.out" 2>&1  # the second record is handled
  kill -INT "$pid" 2>/dev/null
  wait "$pid"
}
play_twice sound-here
check "no sound driver lines when sounds play" bash -c '! grep -q "ALSA lib" "$1"' _ "$scratch/sound-here.out"
SDL_AUDIODRIVER=no-such-driver play_twice sound-none
check "no sound driver lines without a sound system" bash -c '! grep -q "ALSA lib" "$1"' _ "$scratch/sound-none.out"
check "no sound device is said once in the log" \
  test "$(grep -c "Sound: no audio output device (the sound system could not start): sounds are not played" "$sim/Modules/VEXLOR5.log")" -eq 1
if ((failures)); then
  echo "--- output"; cat "$scratch/sound-here.out" "$scratch/sound-none.out"
  echo "--- module log"; grep -i "sound" "$sim/Modules/VEXLOR5.log"
fi

check "the Python package imports from the package" env PYTHONPATH="$root/usr/lib/python3/dist-packages" \
  python3 -c "import vexlor, vexlor.offsets"

echo "$passes passed, $failures failed"
((failures == 0))
