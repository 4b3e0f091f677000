#!/usr/bin/env bash
# Installs the build into a temporary prefix, runs the installed host through a meeting, builds a small
# program against the installed package, makes the three .debs, checks what each holds and depends on,
# unpacks them into a scratch root and runs the unpacked host there; lintian judges them where it exists.
# Arguments: <build dir> <source dir> <extra compile flags for the consumer (sanitizers)> <library folder>
set -euo pipefail
build=$1
src=$2
flags=${3:-}
lib=${4:-lib}
work=$(mktemp -d "${TMPDIR:-/tmp}/kchat-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# Texts are matched from here-strings, never through `echo ... | grep -q`: grep -q leaves at its first match,
# and the writer's next line then dies of SIGPIPE, which pipefail turns into a failed check (seen under load).

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/kchat-host bin/Corvel $lib/kchat/libkChatApp.so $lib/libhux.so $lib/libhux.so.0 \
         include/kchat/hux/cstring.h include/kchat/ui/ptapp_ui_sink.h $lib/cmake/kChatApp/kChatAppConfig.cmake \
         $lib/pkgconfig/kchat.pc share/kchat/examples/signin.json share/man/man1/kchat-host.1.gz; do
  [ -e "$prefix/$f" ] || fail "$f not installed"
done

# A host installed under <root>, with nothing pointing at the build tree, joins and leaves a meeting.
run_host() {
  local root=$1 out=$2
  {
    sleep 0.5
    echo "login ann@example.com demo-password"
    echo "await signed-in"
    echo "join 987654321"
    echo "await 2"
    echo "leave"
    echo "await 0"
    echo "quit"
  } | env -u LD_LIBRARY_PATH -u KCHAT_BIN_DIR "$root/bin/kchat-host" --verbose --data-dir "$out.data" \
        --ws-script "$root/share/kchat/examples/signin.json" >"$out" 2>&1 || { cat "$out"; fail "host under $root exited with $?"; }
  grep -q "host: loaded module com.kelunet.module.PTApp from $root/bin/../$lib/kchat/libkChatApp.so" "$out" \
    || { cat "$out"; fail "the host under $root did not load the module beside it"; }
  grep -q "^args action=join" "$out" || { cat "$out"; fail "the stand-in meeting program under $root did not start"; }
  grep -q "host: await 2 -> reached" "$out" || { cat "$out"; fail "the meeting was not joined"; }
  grep -q "host: await 0 -> reached" "$out" || { cat "$out"; fail "the meeting did not end"; }
}
run_host "$prefix" "$work/host.out"
echo "installed host: joined and left a meeting"
# README.installed names the paths under the prefix it was installed to.
grep -q "^  libkChatApp.so *$prefix/$lib/kchat/libkChatApp.so$" "$prefix/share/doc/kchat-host/README.installed" \
  || { cat "$prefix/share/doc/kchat-host/README.installed"; fail "README.installed does not name the prefix's paths"; }

# The installed demo script, started from elsewhere with no argument, finds the installed host beside it
# (also through the doc folder's examples link) and runs its session to the end.
run_demo() {  # run_demo <script> <out>
  local rc=0
  (cd "$work" && env -u LD_LIBRARY_PATH -u KCHAT_BIN_DIR "$1") >"$2" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || { cat "$2"; fail "$1 exited with $rc"; }
  grep -qx "host: exit 0" "$2" && grep -q "host: await 2 -> reached" "$2" \
    || { cat "$2"; fail "$1 did not run its session"; }
  if grep -qE "runtime error|Sanitizer" "$2"; then cat "$2"; fail "$1: a sanitizer report"; fi
}
run_demo "$prefix/share/doc/kchat-host/examples/demo.sh" "$work/demo.out"
echo "installed demo.sh: ran as installed"

# The installed call server: it makes its folder, writes its authority and listens; a folder it cannot make is
# refused.
env -u LD_LIBRARY_PATH "$prefix/bin/kchat-call-server" --dir "$work/calls" >"$work/calls.out" 2>&1 &
calls_pid=$!
for _ in $(seq 600); do  # up to a minute for its first line
  grep -q . "$work/calls.out" && break
  kill -0 "$calls_pid" 2>/dev/null || break
  sleep 0.1
done
kill "$calls_pid" 2>/dev/null || true
wait "$calls_pid" 2>/dev/null || true
line=$(head -1 "$work/calls.out")
[[ "$line" == "call-server: listening on localhost:"*" ca=$work/calls/ca.pem" && -s "$work/calls/ca.pem" ]] \
  || fail "the installed call server printed '$line'"
rc=0
err=$(timeout 60 env -u LD_LIBRARY_PATH "$prefix/bin/kchat-call-server" --dir "$work/calls.out/sub" 2>&1) || rc=$?
[ "$rc" -eq 1 ] && [[ "$err" == "call-server: cannot make the folder $work/calls.out/sub: "* ]] \
  || fail "the call server answered $rc '$err' for a folder under a file"
echo "installed call server: listens, and names a folder it cannot make"

# A program outside the tree finds the package.
cmake -S "$src/tests/install/fixture" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/consumer" >/dev/null
consumer_out=$("$work/consumer/consumer") || fail "the consumer exited with $?"
grep -q "consumer 7 module=yes" <<<"$consumer_out" || fail "the consumer did not run against the package"
cflags=$(PKG_CONFIG_PATH="$prefix/$lib/pkgconfig" pkg-config --cflags kchat) || fail "pkg-config knows no kchat"
grep -q -- "-I$prefix/$lib/pkgconfig/.*include/kchat" <<<"$cflags" \
  || fail "pkg-config gives no include folder"
echo "package: find_package and pkg-config work"

# The Debian packages: the library, its development files, and the host apart from the library.
# A sanitized build's binaries are large and its packages are only looked into here: compress them fast.
compression=()
[ -n "$flags" ] && compression=(-D CPACK_DEBIAN_COMPRESSION_TYPE=zstd)
cpack_log=$(cd "$build" && cpack -G DEB "${compression[@]}" -B "$work/deb" 2>&1) || { echo "$cpack_log"; fail "cpack failed"; }
if grep -qi "warning" <<<"$cpack_log"; then echo "$cpack_log"; fail "cpack warns"; fi
field() { dpkg-deb --field "$1" "$2"; }
deb_of() { ls "$work"/deb/"$1"_*.deb 2>/dev/null || fail "no package $1"; }
lib_deb=$(deb_of libhux0)
dev_deb=$(deb_of kchat-dev)
host_deb=$(deb_of kchat-host)
has() {  # has <deb> <path>...: the package holds each path
  local deb=$1 contents
  shift
  contents=$(dpkg-deb --contents "$deb")
  for f in "$@"; do grep -q " $f\( -> .*\)\?\$" <<<"$contents" || fail "$(basename "$deb") lacks $f"; done
}
lacks() {
  local deb=$1 contents
  shift
  contents=$(dpkg-deb --contents "$deb")
  for f in "$@"; do grep -q " $f\( -> .*\)\?\$" <<<"$contents" && fail "$(basename "$deb") holds $f"; done
  return 0
}
has "$lib_deb" ./usr/$lib/libhux.so.0 ./usr/$lib/kchat/libkChatApp.so ./usr/share/doc/libhux0/copyright \
    ./usr/share/doc/libhux0/changelog.gz
lacks "$lib_deb" ./usr/$lib/libhux.so ./usr/bin/kchat-host
has "$dev_deb" ./usr/$lib/libhux.so ./usr/include/kchat/hux/cstring.h ./usr/$lib/cmake/kChatApp/kChatAppConfig.cmake \
    ./usr/$lib/pkgconfig/kchat.pc ./usr/share/doc/kchat-dev/copyright
has "$host_deb" ./usr/bin/kchat-host ./usr/bin/Corvel ./usr/bin/kchat-call-server ./usr/share/man/man1/kchat-host.1.gz \
    ./usr/share/man/man1/kchat-call-server.1.gz ./usr/share/doc/kchat-host/copyright \
    ./usr/share/doc/kchat-host/README.md ./usr/share/doc/kchat-host/host.md ./usr/share/doc/kchat-host/README.installed \
    ./usr/share/doc/kchat-host/examples ./usr/share/kchat/examples/two-hosts.sh ./usr/share/kchat/examples/chat-server.sh
lacks "$host_deb" ./usr/$lib/libhux.so.0
[ "$(dpkg-deb --ctrl-tarfile "$lib_deb" | tar -xO ./triggers 2>/dev/null)" = "activate-noawait ldconfig" ] \
  || fail "the library package has no ldconfig trigger"
# The shlibs file names libhux alone: the module is a plug-in nothing links against.
shlibs=$(dpkg-deb --ctrl-tarfile "$lib_deb" | tar -xO ./shlibs)
[ "$shlibs" = "libhux 0 libhux0 (>= $(field "$lib_deb" Version))" ] || fail "the library package's shlibs: '$shlibs'"
for dep in libjsoncpp libsqlite3 libssl libtinyxml libstrophe; do
  grep -q "$dep" <<<"$(field "$lib_deb" Depends)" || fail "libhux0 does not depend on $dep"
done
for deb in "$dev_deb" "$host_deb"; do
  grep -qF "libhux0 (= $(field "$lib_deb" Version))" <<<"$(field "$deb" Depends)" || fail "$(basename "$deb") does not need its libhux0"
done
echo "debs: $(basename "$lib_deb"), $(basename "$dev_deb"), $(basename "$host_deb")"

# Unpacked into a scratch root, the host runs from there.
root=$work/root
for deb in "$lib_deb" "$dev_deb" "$host_deb"; do dpkg -x "$deb" "$root"; done
help=$(env -u LD_LIBRARY_PATH "$root/usr/bin/kchat-host" --help) || fail "the unpacked host's --help failed"
grep -q "^usage" <<<"$help" || fail "the unpacked host gives no help"
run_host "$root/usr" "$work/root-host.out"
echo "unpacked packages: the host joined and left a meeting"
run_demo "$root/usr/share/doc/kchat-host/examples/demo.sh" "$work/root-demo.out"
echo "unpacked packages: demo.sh ran from the doc folder"
# Every installed path README.installed gives is in the packages.
for f in $(grep -o "/usr/[^ ]*" "$root/usr/share/doc/kchat-host/README.installed" | grep -v "<file>" | sort -u); do
  [ -e "$root$f" ] || fail "README.installed names $f, which no package holds"
done
# The manual page names the module where the package puts it, and the version the host prints.
man_page=$(gzip -dc "$root/usr/share/man/man1/kchat-host.1.gz")
module_line=""
[[ $man_page =~ (/usr/[^ ]*/libkChatApp\.so) ]] && module_line=${BASH_REMATCH[1]}
[ -n "$module_line" ] && [ -e "$root$module_line" ] || fail "the manual page names the module as '$module_line'"
version=$(env -u LD_LIBRARY_PATH "$root/usr/bin/kchat-host" --version) || fail "the unpacked host's --version failed"
grep -qF "kChatApp ${version#kchat-host }" <<<"$man_page" || fail "the manual page is not of $version"

if command -v lintian >/dev/null; then
  # Sanitized builds link the sanitizer runtimes, which a package would never ship: judge release builds.
  if grep -q "libasan" <<<"$(field "$lib_deb" Depends)"; then
    echo "lintian: skipped (a sanitized build)"
  else
    # Pedantic tags count too; the one informational tag left is no-symbols-control-file (libhux's C++
    # symbols change with the compiler: its shlibs file names the versions instead).
    lintian --pedantic --fail-on error,warning,pedantic --tag-display-limit 0 "$lib_deb" "$dev_deb" "$host_deb" \
      || fail "lintian finds faults"
    echo "lintian: clean"
  fi
fi
