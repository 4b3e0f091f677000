#pragma once
// The read hook between the chat server's socket and libstrophe's XML parser.
//
// libstrophe reads the server's bytes itself (recv before TLS, SSL_read after) and feeds each read
// straight to expat: it bounds neither a stanza under way, nor nesting, nor entity expansion from a
// DOCTYPE, and it offers no callback on the read path. This library therefore defines recv and
// SSL_read itself: the loader binds libstrophe's calls to these (the host and the tests link this
// library ahead of libc and libssl), which call the real functions and pass every read on a watched
// socket through that stream's guard. A read that breaks a rule reaches no parser: it fails as a
// connection error, libstrophe closes the stream, and the session's normal re-login follows. Reads of
// sockets nobody watches pass unchanged. The client checks at login that the hook saw the stream, and
// refuses a session whose bytes bypassed it.
//
// SSL_set_fd is defined here too: TLS on a watched socket gets a socket BIO whose writes carry MSG_NOSIGNAL,
// so a server that closed its end makes a write fail instead of raising SIGPIPE, and the client need not hold
// the signal back around every run.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "qvx_xmpp/xmpp_stream_guard.h"

namespace qvx_xmpp {

struct WatchedStream {
  XmppStreamGuard guard;
  bool lastReadFull = false;  // the last read filled the reader's buffer: more may wait
  // The last write took less than it was given (or none of it): libstrophe holds the rest, which its queue
  // length does not count, until a run finds the socket writable.
  bool lastWriteShort = false;
  // TLS on this socket writes through a BIO that sends with MSG_NOSIGNAL: once it is set up, no write of the
  // stream can raise SIGPIPE, whether the socket is still watched or not.
  bool tlsWithoutSignal = false;
  // Stream features libstrophe keeps to itself: the roster-version feature (XEP-0237) seen in the stream while
  // `scanFeatures` holds (the client ends the scan once it is signed in). `featureTail` joins two reads.
  bool scanFeatures = true;
  bool rosterVersions = false;
  std::string featureTail;
};

class StreamReadHook {
 public:
  // Watches a connected or connecting socket; the socket's identity is kept, so a number the system
  // hands out again after a close is not taken for it.
  static void Watch(int fd, std::shared_ptr<WatchedStream> stream);
  static void Unwatch(int fd);
  // What the hook does with `size` bytes just read from `fd` into `data` (capacity `capacity`): the
  // count to return, or -1 when the stream broke a rule.
  static long Pass(int fd, const void* data, long size, size_t capacity);
  // Notes a write of `length` bytes to `fd` that took `written` (negative: an error or would-block).
  static void NoteWrite(int fd, long written, size_t length);
};

}  // namespace qvx_xmpp
