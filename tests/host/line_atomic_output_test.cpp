#include "tools/kchat-host/line_atomic_output.h"

#include <ext/stdio_sync_filebuf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <latch>
#include <thread>
#include <vector>

namespace {

// Two threads print lines piece by piece into one stream, as the main loop and the input thread do.
TEST(LineAtomicOutputTest, LinesOfTwoThreadsAreNeverSpliced) {
  std::ostringstream sink;
  kchat_host::LineAtomicBuffer atomic(sink.rdbuf());
  std::ostream out(&atomic);
  std::latch start(2);
  auto print = [&out, &start](const std::string& who) {
    start.arrive_and_wait();
    for (int i = 0; i < 20000; ++i) out << "host: " << who << " " << i << " -> " << "reached" << std::endl;
  };
  std::thread other(print, "input");
  print("loop");
  other.join();
  out << "tail without end" << std::flush;

  std::istringstream lines(sink.str());
  int counted = 0;
  int spliced = 0;
  std::string firstSpliced;
  for (std::string line; std::getline(lines, line);) {
    if (line == "tail without end") continue;
    ++counted;
    std::istringstream words(line);
    std::string host, who, number, arrow, reached, extra;
    words >> host >> who >> number >> arrow >> reached;
    if (!(host == "host:" && (who == "input" || who == "loop") && arrow == "->" && reached == "reached" &&
          !(words >> extra)) &&
        spliced++ == 0)
      firstSpliced = line;
  }
  EXPECT_EQ(spliced, 0) << firstSpliced;
  EXPECT_EQ(counted, 40000);
  EXPECT_NE(sink.str().find("tail without end"), std::string::npos);
}

}  // namespace

namespace {

// Records each piece written to it, so a test sees how the text was cut into writes.
class PieceSink : public std::streambuf {
 public:
  std::vector<std::string> pieces;
  int syncs = 0;
  std::string Text() const {
    std::string all;
    for (const std::string& p : pieces) all += p;
    return all;
  }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pieces.emplace_back(s, static_cast<size_t>(n));
    return n;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) pieces.emplace_back(1, traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  int sync() override {
    ++syncs;
    return 0;
  }
};

// The main loop's lines wait for the posted write and go out in one piece; the write is asked for once per
// batch, and another thread's line never overtakes a held one.
TEST(LineAtomicOutputTest, HeldLinesGoOutTogetherAndInOrder) {
  PieceSink sink;
  kchat_host::LineAtomicBuffer atomic(&sink);
  std::ostream out(&atomic);
  int scheduled = 0;
  atomic.HoldLinesOfThisThread([&scheduled] { ++scheduled; });

  out << "msg.OnNewMessage a" << std::endl << "host: received a" << std::endl << "host: notify" << std::flush;
  EXPECT_EQ(sink.Text(), "");
  EXPECT_EQ(scheduled, 1);
  atomic.WriteHeld();
  ASSERT_EQ(sink.pieces.size(), 1u);
  EXPECT_EQ(sink.pieces[0], "msg.OnNewMessage a\nhost: received a\nhost: notify");
  EXPECT_EQ(sink.syncs, 1);

  out << " 1" << std::endl;
  EXPECT_EQ(scheduled, 2);
  std::thread([&out] { out << "host: await msg a -> reached" << std::endl; }).join();
  EXPECT_EQ(sink.Text(), "msg.OnNewMessage a\nhost: received a\nhost: notify 1\nhost: await msg a -> reached\n");
  atomic.WriteHeld();  // nothing left: writes nothing
  EXPECT_EQ(sink.pieces.size(), 3u);

  out << "held" << std::endl;
  atomic.StopHolding();
  out << "direct" << std::endl;
  EXPECT_EQ(sink.Text().substr(sink.Text().size() - 12), "held\ndirect\n");
  EXPECT_EQ(scheduled, 3);
}

// A turn that prints a great deal does not keep it all: past the limit the whole lines go out at once.
TEST(LineAtomicOutputTest, HeldTextIsBounded) {
  PieceSink sink;
  kchat_host::LineAtomicBuffer atomic(&sink);
  std::ostream out(&atomic);
  atomic.HoldLinesOfThisThread([] {});
  const std::string line(999, 'x');
  for (size_t i = 0; i * 1000 <= kchat_host::LineAtomicBuffer::kHeldLimit; ++i) out << line << std::endl;
  ASSERT_FALSE(sink.pieces.empty());
  EXPECT_GT(sink.pieces[0].size(), kchat_host::LineAtomicBuffer::kHeldLimit);
  EXPECT_EQ(sink.pieces[0].back(), '\n');
}

// Standard error flushes after every piece it is given; made atomic, its line still goes out whole while
// another thread prints.
TEST(LineAtomicOutputTest, AStreamThatFlushesEachPieceStillWritesWholeLines) {
  PieceSink sink;
  std::ostream err(&sink);
  err.setf(std::ios_base::unitbuf);
  kchat_host::LineAtomicBuffer* atomic = kchat_host::MakeLinesAtomic(err);
  err << "host: chat sign-in failed: " << "no chat server" << "; trying again now" << std::endl;
  err << "a line" << " and its end\n";
  err.rdbuf(&sink);
  delete atomic;
  EXPECT_EQ(sink.pieces, (std::vector<std::string>{"host: chat sign-in failed: no chat server; trying again now\n",
                                                   "a line and its end\n"}));
}

// The host's two standard streams into one pipe, as a script reads them: standard output fully buffered by the C
// library, standard error unbuffered. The main loop writes its held lines in batches larger than the C library's
// buffer while another thread prints to standard error, and the reader is slow enough for the pipe to fill.
TEST(LineAtomicOutputTest, TheTwoStandardStreamsNeverSpliceALineInOnePipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FILE* outFile = fdopen(dup(fds[1]), "w");
  FILE* errFile = fdopen(dup(fds[1]), "w");
  ASSERT_TRUE(outFile && errFile);
  setvbuf(errFile, nullptr, _IONBF, 0);
  close(fds[1]);
  __gnu_cxx::stdio_sync_filebuf<char> outTarget(outFile), errTarget(errFile);
  kchat_host::LineAtomicBuffer outAtomic(&outTarget), errAtomic(&errTarget);
  std::ostream out(&outAtomic), err(&errAtomic);
  const std::string text(300, 'x');
  const std::string errLine = "host: not sent: bob@localhost 7 5003: given up";
  constexpr int kBatches = 60, kPerBatch = 50, kErrLines = 2000;

  int lines = 0, spliced = 0;
  std::string firstSpliced;
  std::thread reader([&] {
    FILE* in = fdopen(fds[0], "r");
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t got;
    while ((got = getline(&line, &capacity, in)) > 0) {
      const std::string l(line, static_cast<size_t>(got) - 1);
      const bool whole = l == errLine || (l.rfind("host: received alice@localhost \"" + text, 0) == 0 &&
                                          l.ends_with("\" end") && l.find("host:", 1) == std::string::npos);
      if (!whole && spliced++ == 0) firstSpliced = l;
      if (++lines % 64 == 0) usleep(200);
    }
    free(line);
    fclose(in);
  });
  std::latch start(2);
  std::thread errors([&] {
    start.arrive_and_wait();
    for (int i = 0; i < kErrLines; ++i) {
      err << errLine << std::endl;
      usleep(50);
    }
  });
  outAtomic.HoldLinesOfThisThread([] {});
  start.arrive_and_wait();
  for (int b = 0; b < kBatches; ++b) {
    for (int i = 0; i < kPerBatch; ++i) out << "host: received alice@localhost \"" << text << i << "\" end" << std::endl;
    outAtomic.WriteHeld();
  }
  outAtomic.StopHolding();
  errors.join();
  fclose(outFile);
  fclose(errFile);
  reader.join();
  EXPECT_EQ(spliced, 0) << firstSpliced;
  EXPECT_EQ(lines, kBatches * kPerBatch + kErrLines);
}

}  // namespace
