#!/usr/bin/env bash
# Installs the build into a temporary prefix, runs the installed host through a meeting, builds a small
# program against the installed package, and makes the .deb and checks what it holds.
# Arguments: <build dir> <source dir> <extra compile flags for the consumer (sanitizers)>
set -euo pipefail
build=$1
src=$2
flags=${3:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/kchat-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/kchat-host bin/Corvel lib/libkChatApp.so lib/libhux.so include/kchat/hux/cstring.h \
         include/kchat/ui/ptapp_ui_sink.h lib/cmake/kChatApp/kChatAppConfig.cmake lib/pkgconfig/kchat.pc \
         share/kchat/examples/signin.json; do
  [ -e "$prefix/$f" ] || fail "$f not installed"
done

# The installed host, with nothing pointing at the build tree.
out=$work/host.out
{
  sleep 0.5
  echo "login ann@example.com demo-password"
  echo "await signed-in"
  echo "join 987654321"
  echo "await 2"
  echo "leave"
  echo "await 0"
  echo "quit"
} | env -u LD_LIBRARY_PATH -u KCHAT_BIN_DIR "$prefix/bin/kchat-host" --data-dir "$work/data" \
      --ws-script "$prefix/share/kchat/examples/signin.json" >"$out" 2>&1 || { cat "$out"; fail "installed host exited with $?"; }
grep -q "host: loaded module com.kelunet.module.PTApp from $prefix/bin/../lib/libkChatApp.so" "$out" \
  || { cat "$out"; fail "the installed host did not load the installed module"; }
grep -q "^args action=join" "$out" || { cat "$out"; fail "the installed stand-in meeting program did not start"; }
grep -q "host: await 2 -> reached" "$out" || { cat "$out"; fail "the meeting was not joined"; }
grep -q "host: await 0 -> reached" "$out" || { cat "$out"; fail "the meeting did not end"; }
echo "installed host: joined and left a meeting"

# A program outside the tree finds the package.
cmake -S "$src/tests/install/fixture" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/consumer" | grep -q "consumer 7 module=yes" || fail "the consumer did not run against the package"
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags kchat | grep -q -- "-I$prefix/lib/pkgconfig/../../include/kchat" \
  || fail "pkg-config gives no include folder"
echo "package: find_package and pkg-config work"

# The Debian package.
(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null) || fail "cpack failed"
deb=$(ls "$work"/deb/*.deb)
info=$(dpkg-deb --info "$deb")
contents=$(dpkg-deb --contents "$deb")
for dep in libjsoncpp libsqlite3 libssl libtinyxml; do
  echo "$info" | grep -q "Depends:.*$dep" || fail "the package does not depend on $dep"
done
for f in ./usr/bin/kchat-host ./usr/bin/Corvel ./usr/lib/libkChatApp.so ./usr/lib/libhux.so \
         ./usr/include/kchat/hux/cstring.h ./usr/lib/cmake/kChatApp/kChatAppConfig.cmake; do
  echo "$contents" | grep -q " $f\$" || fail "the package lacks $f"
done
echo "deb: $(basename "$deb") with its dependencies"
