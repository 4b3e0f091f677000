#!/usr/bin/env bash
# A local chat server for the run and the tests: prosody from Debian on 127.0.0.1 with TLS required,
# a CA and a certificate for "localhost" made here, a group-chat component and private storage, as a real
# deployment keeps messages: a message to an offline account waits for its next login (mod_offline) and
# every chat message is kept in the account's archive (XEP-0313, mod_mam), from which a client catches up.
#
#   scripts/chat-server.sh start                      install when missing, configure, start, wait until it listens
#   scripts/chat-server.sh stop                       end the server this script started (by its pid)
#   scripts/chat-server.sh kill                       end it at once with SIGKILL, as a crash would (start
#                                                     again runs it on the same data)
#   scripts/chat-server.sh register [--replace] <user> <password>
#                                                  add an account on localhost to the running server; an
#                                                  existing account is refused unless --replace sets its password
#   scripts/chat-server.sh befriend <user> <user>     make two accounts on localhost each other's contacts
#                                                     (mutual roster entries, subscription "both"); run it
#                                                     while both are signed out, the server reads a roster
#                                                     from its storage when the account signs in
#   scripts/chat-server.sh e2e-policy <user> [<text>] set (without text: clear) the account's end-to-end policy
#                                                     text on localhost, as its operator would; the client reads
#                                                     it from private storage at its next login
#
# Settings (environment):
#   CHAT_SERVER_DIR   scratch folder for config, keys, data, log and pid (default /tmp/kchat-chat-server-<uid>)
#   CHAT_SERVER_PORT  client port on 127.0.0.1 (default 15222, clear of a system server on 5222)
#   CHAT_SERVER_ROOM_ARCHIVE  0: rooms keep no archive (only their recent history), as some servers run
# Test accounts made by start: alice@localhost / alice-pass, bob@localhost / bob-pass, and
# alice@wrongname.test / alice-pass on a host that presents the certificate of "localhost".
# Group chat: rooms under conference.localhost. Clients trust "$CHAT_SERVER_DIR/ca.pem".
set -euo pipefail

dir="${CHAT_SERVER_DIR:-/tmp/kchat-chat-server-$(id -u)}"
port="${CHAT_SERVER_PORT:-15222}"
room_archive='"muc_mam"'
[ "${CHAT_SERVER_ROOM_ARCHIVE:-1}" = 0 ] && room_archive=""
cfg="$dir/prosody.cfg.lua"
pidfile="$dir/server.pid"  # the pid this script started

die() { echo "chat-server: $*" >&2; exit 1; }

have_prosody() { command -v prosody >/dev/null 2>&1 && command -v prosodyctl >/dev/null 2>&1; }

install_prosody() {
  have_prosody && return 0
  local sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  # Tests start their servers side by side: on a fresh machine one installs while the others wait for it, where
  # each would otherwise fail on apt's lock. Apt itself waits for a lock another program holds.
  exec 9>"${TMPDIR:-/tmp}/kchat-chat-server-install.lock"
  flock 9
  if ! have_prosody; then
    echo "chat-server: installing prosody"
    $sudo_cmd apt-get -o DPkg::Lock::Timeout=300 update -qq
    # The package's own service stays off: this script runs its own instance.
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get -o DPkg::Lock::Timeout=300 install -y -qq prosody openssl >/dev/null
  fi
  exec 9>&-
}

# As root the server runs as the unprivileged "prosody" user; otherwise as the caller.
run_user() {
  if [ "$(id -u)" -eq 0 ]; then echo prosody; else id -un; fi
}

server_user_prefix=()
[ "$(id -u)" -eq 0 ] && server_user_prefix=(setpriv --reuid=prosody --regid=prosody --init-groups --)
as_server_user() { "${server_user_prefix[@]}" "$@"; }

make_certificates() {
  [ -f "$dir/ca.pem" ] && [ -f "$dir/localhost.pem" ] && return 0
  # EC keys: quick to make and to handshake with.
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 -subj "/CN=kChat test CA" \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=localhost" -keyout "$dir/localhost.key" \
    -out "$dir/localhost.csr" 2>/dev/null
  printf 'subjectAltName=DNS:localhost,DNS:conference.localhost\nbasicConstraints=CA:FALSE\n' >"$dir/ext.cnf"
  openssl x509 -req -in "$dir/localhost.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
    -days 30 -extfile "$dir/ext.cnf" -out "$dir/localhost.pem" 2>/dev/null
  rm -f "$dir/localhost.csr" "$dir/ext.cnf"
}

write_config() {
  cat >"$cfg" <<EOF
-- Written by scripts/chat-server.sh; loopback only, TLS required.
pidfile = "$dir/prosody.pid"
certificates = "$dir"
data_path = "$dir/data"
plugin_paths = {}
daemonize = false
log = { { levels = { min = "debug" }, to = "file", filename = "$dir/server.log" } }
interfaces = { "127.0.0.1" }
c2s_ports = { $port }
c2s_interfaces = { "127.0.0.1" }
c2s_direct_tls_ports = {}
s2s_ports = {}
component_ports = {}
http_ports = {}
https_ports = {}
admin_socket = "$dir/admin.sock"
c2s_require_encryption = true
allow_registration = false
authentication = "internal_hashed"
storage = "internal"
modules_enabled = { "roster", "saslauth", "tls", "disco", "private", "vcard", "ping", "time", "presence",
                    "message", "iq", "offline", "mam" }
modules_disabled = { "s2s", "http", "admin_telnet", "smacks", "carbons" }
-- Every chat message is archived, for as long as the test folder lives.
default_archive_policy = true
archive_expires_after = "never"
max_archive_query_results = 100
-- Past the item limit every stored message makes the archive be rewritten to trim it (delivery fell to about
-- 40 messages/s at 10,000 archived items); an account of a million messages stays below it.
storage_archive_item_limit = 1000000
ssl = { certificate = "$dir/localhost.pem", key = "$dir/localhost.key" }

VirtualHost "localhost"
  ssl = { certificate = "$dir/localhost.pem", key = "$dir/localhost.key" }

-- Presents the certificate of another name: clients must refuse it.
VirtualHost "wrongname.test"
  ssl = { certificate = "$dir/localhost.pem", key = "$dir/localhost.key" }

Component "conference.localhost" "muc"
  -- Each room keeps its own archive, which members read to catch up on what was said while they were away.
  modules_enabled = { $room_archive }
  restrict_room_creation = false
  muc_room_default_persistent = false
EOF
}

is_our_server() {
  local pid="$1"
  [ -r "/proc/$pid/cmdline" ] || return 1
  [[ "$(tr '\0' ' ' <"/proc/$pid/cmdline")" == *"--config $cfg"* ]]
}

# Running and not a zombie (right after the start it may not show the server's command line yet).
is_alive() {
  local state
  state="$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" || return 1
  [ -n "$state" ] && [ "$state" != "Z" ]
}

register() {
  local user="$1" password="$2" host="${3:-localhost}"
  [ -f "$cfg" ] || die "no configuration in $dir (run start first)"
  as_server_user prosodyctl --config "$cfg" register "$user" "$host" "$password" >/dev/null 2>&1 ||
    die "could not register $user@$host"
}

# Runs the Lua script on stdin as the server's user with the interpreter and module folder prosodyctl itself
# uses; the script gets the module folder, the data folder and the arguments.
with_prosody_storage() {
  local ctl sourcedir lua
  ctl="$(command -v prosodyctl)"
  sourcedir="$(sed -n "s/^CFG_SOURCEDIR='\(.*\)';$/\1/p" "$ctl")"
  lua="$(head -n 1 "$ctl" | sed -n 's/^#!.*[ /]\(lua[0-9.]*\)$/\1/p')"
  [ -n "$sourcedir" ] && [ -n "$lua" ] || die "cannot find prosody's modules"
  as_server_user "$lua" - "$sourcedir" "$dir/data" "$@"
}

# Writes the roster entries with prosody's own storage code, so the file is exactly what the server
# itself would write; entries already there are kept.
befriend() {
  local a="$1" b="$2" user
  [ -f "$cfg" ] || die "no configuration in $dir (run start first)"
  for user in "$a" "$b"; do
    [[ "$user" =~ ^[a-z0-9._-]+$ ]] || die "not a plain account name: $user"
  done
  [ "$a" != "$b" ] || die "an account is no contact of itself"
  with_prosody_storage "$a" "$b" <<'LUA' || die "could not write the rosters of $a and $b"
local sourcedir, data, a, b = ...
package.path = sourcedir .. "/?.lua;" .. package.path
package.cpath = sourcedir .. "/?.so;" .. package.cpath
local dm = require "util.datamanager"
dm.set_data_path(data)
for _, user in ipairs({ a, b }) do
  if not dm.load(user, "localhost", "accounts") then
    io.stderr:write("chat-server: no account " .. user .. "@localhost\n")
    os.exit(1)
  end
end
local function add(user, contact)
  local roster = dm.load(user, "localhost", "roster") or {}
  roster[contact .. "@localhost"] = { subscription = "both", groups = {} }
  assert(dm.store(user, "localhost", "roster", roster))
end
add(a, b)
add(b, a)
LUA
}

# The operator's end-to-end policy of an account: the private-storage element <policy xmlns="kelu:e2e:policy">,
# written with prosody's own storage code (the other elements of the account stay as they are).
e2e_policy() {
  local user="$1" text="${2:-}"
  [ -f "$cfg" ] || die "no configuration in $dir (run start first)"
  [[ "$user" =~ ^[a-z0-9._-]+$ ]] || die "not a plain account name: $user"
  [ "${#text}" -le 1024 ] || die "a policy text is at most 1024 bytes"
  with_prosody_storage "$user" "$text" <<'LUA' || die "could not write the policy of $user"
local sourcedir, data, user, text = ...
package.path = sourcedir .. "/?.lua;" .. package.path
package.cpath = sourcedir .. "/?.so;" .. package.cpath
local dm = require "util.datamanager"
dm.set_data_path(data)
if not dm.load(user, "localhost", "accounts") then
  io.stderr:write("chat-server: no account " .. user .. "@localhost\n")
  os.exit(1)
end
local stored = dm.load(user, "localhost", "private") or {}
local key = "policy:kelu:e2e:policy"
if text == "" then
  stored[key] = nil
else
  stored[key] = { name = "policy", attr = { xmlns = "kelu:e2e:policy" }, text }
end
assert(dm.store(user, "localhost", "private", stored))
LUA
}

start() {
  install_prosody
  if [ -f "$pidfile" ] && is_our_server "$(cat "$pidfile")"; then
    echo "chat-server: already running (pid $(cat "$pidfile")) on 127.0.0.1:$port"
    return 0
  fi
  # Otherwise the wait below would take another server's answer for ours.
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    die "127.0.0.1:$port is already in use by another program"
  fi
  mkdir -p "$dir/data"
  chmod 0700 "$dir"
  make_certificates
  write_config
  chown -R "$(run_user)" "$dir"
  # Accounts already there (a restart on the same folder) are kept as they are, with their rosters.
  [ -f "$dir/data/localhost/accounts/alice.dat" ] || register alice alice-pass
  [ -f "$dir/data/localhost/accounts/bob.dat" ] || register bob bob-pass
  [ -f "$dir/data/wrongname%2etest/accounts/alice.dat" ] || register alice alice-pass wrongname.test
  rm -f "$pidfile"
  # setpriv and env execute in place, so $! is the server's own pid.
  "${server_user_prefix[@]}" prosody --config "$cfg" -F >>"$dir/console.log" 2>&1 </dev/null &
  local pid=$!
  echo "$pid" >"$pidfile"
  # Up to a minute: a loaded machine can take longer than usual, and a server that ended is told at once.
  for _ in $(seq 1 600); do
    if ! is_alive "$pid"; then
      tail -n 20 "$dir/console.log" "$dir/server.log" >&2 2>/dev/null || true
      die "the server ended at start"
    fi
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "chat-server: listening on 127.0.0.1:$port (pid $pid, folder $dir)"
      return 0
    fi
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  die "the server did not listen on 127.0.0.1:$port within 60 s"
}

# Ends the server this script started (by its pid): "TERM" lets it close down (SIGKILL after 30 s),
# "KILL" ends it at once, as a crash would.
end_server() {
  local signal="$1" pid=""
  [ -f "$pidfile" ] && pid="$(cat "$pidfile")"
  if [ -z "$pid" ] || ! is_our_server "$pid"; then
    rm -f "$pidfile"
    echo "chat-server: not running"
    return 0
  fi
  kill "-$signal" "$pid"
  # A zombie has no command line left, so this also ends once the server has exited. A stop waits up to 30 s
  # for the server to write its data away (a loaded disk is slow) before it is killed.
  for _ in $(seq 1 300); do
    is_our_server "$pid" || break
    sleep 0.1
  done
  if is_our_server "$pid"; then kill -KILL "$pid"; fi
  rm -f "$pidfile"
  if [ "$signal" = KILL ]; then echo "chat-server: killed (pid $pid)"; else echo "chat-server: stopped (pid $pid)"; fi
}

case "${1:-}" in
  start) start ;;
  stop) end_server TERM ;;
  kill) end_server KILL ;;
  register)
    replace=0
    if [ "${2:-}" = "--replace" ]; then
      replace=1
      shift
    fi
    [ $# -eq 3 ] || die "usage: $0 register [--replace] <user> <password>"
    if [ "$replace" = 0 ] && [ -f "$dir/data/localhost/accounts/$2.dat" ]; then
      die "$2@localhost exists already; register --replace $2 <password> gives it a new password"
    fi
    register "$2" "$3"
    echo "chat-server: registered $2@localhost"
    ;;
  befriend)
    [ $# -eq 3 ] || die "usage: $0 befriend <user> <user>"
    befriend "$2" "$3"
    echo "chat-server: $2@localhost and $3@localhost are each other's contacts"
    ;;
  e2e-policy)
    [ $# -eq 2 ] || [ $# -eq 3 ] || die "usage: $0 e2e-policy <user> [<text>]"
    e2e_policy "$2" "${3:-}"
    if [ -n "${3:-}" ]; then echo "chat-server: end-to-end policy of $2@localhost set"; else
      echo "chat-server: end-to-end policy of $2@localhost cleared"; fi
    ;;
  *) die "usage: $0 start|stop|kill|register <user> <password>|befriend <user> <user>|e2e-policy <user> [<text>]" ;;
esac
