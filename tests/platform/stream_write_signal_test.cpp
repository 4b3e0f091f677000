// TLS on a socket the chat client watches writes without SIGPIPE: when the server has closed its end, the write
// fails and the process lives on, with no signal mask held around the client's runs. A socket nobody watches
// keeps the system's behaviour (the signal is raised), which also shows that the check below sees a signal.

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <memory>

#include "platform/linux/xmpp/stream_read_hook.h"

namespace stream_write_signal_test {
namespace {

// Holds SIGPIPE back on this thread, so that one raised waits as pending instead of ending the test program.
class PipeSignalCatcher {
 public:
  PipeSignalCatcher() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    Take();
  }
  ~PipeSignalCatcher() {
    Take();
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  PipeSignalCatcher(const PipeSignalCatcher&) = delete;
  PipeSignalCatcher& operator=(const PipeSignalCatcher&) = delete;

  // Whether SIGPIPE was raised since the last call.
  bool Take() {
    const timespec zero{0, 0};
    bool raised = false;
    while (sigtimedwait(&pipe_, nullptr, &zero) == SIGPIPE) raised = true;
    return raised;
  }

 private:
  sigset_t pipe_;
  sigset_t old_;
};

TEST(StreamWriteSignalTest, TlsOnAWatchedSocketFailsToWriteToAClosedPeerWithoutSigpipe) {
  const struct {
    bool watched;
    bool raised;
  } cases[] = {{true, false}, {false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.watched ? "watched socket" : "socket nobody watches");
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    auto stream = std::make_shared<qvx_xmpp::WatchedStream>();
    if (c.watched) qvx_xmpp::StreamReadHook::Watch(fds[0], stream);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(ctx, nullptr);
    SSL* ssl = SSL_new(ctx);
    ASSERT_NE(ssl, nullptr);
    EXPECT_EQ(SSL_set_fd(ssl, fds[0]), 1);
    // The read hook finds the stream through the fd of the TLS object.
    EXPECT_EQ(SSL_get_fd(ssl), fds[0]);
    EXPECT_EQ(stream->tlsWithoutSignal, c.watched);
    close(fds[1]);
    {
      PipeSignalCatcher catcher;
      // The handshake's first write meets the closed peer.
      EXPECT_LE(SSL_connect(ssl), 0);
      EXPECT_EQ(catcher.Take(), c.raised);
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    if (c.watched) qvx_xmpp::StreamReadHook::Unwatch(fds[0]);
    close(fds[0]);
  }
}

}  // namespace
}  // namespace stream_write_signal_test
