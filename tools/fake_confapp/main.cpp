// The stand-in meeting process. It reads its command line, connects to the channel of its own process id,
// follows a script and prints every message it receives on one line:
//   recv <number> <archive name> <Field>=<value> ...
// The script comes from KCHAT_FAKE_CONFAPP_SCRIPT: the path of a file, or the commands themselves separated by
// ';' or new lines. Commands:
//   start | stop | status <n> | kv <key> [value] | custom <type> <text> | custom-b64 <type> <base64>
//   selectme <ack> | plist <cmd> <id> <device> <name> | login <reason> <meeting id> <password>
//   launch <text> | media-response <request id> <code> <data>
//   raw <number> <archive name> [<u|i|l|w|n>:<field>=<value>]...
//   wait <number> [ms] | wait-ack [ms] | wait-close | sleep <ms> | hang | exit <code>
// Without a script: start, wait for the launch parameters, statuses 2 and 12, wait for the leave, status 13, stop
// (each wait up to an hour, or until the channel closes).
// KCHAT_FAKE_CONFAPP_CHANNEL_PID names another process's channel (to show that it is refused).
// KCHAT_FAKE_CONFAPP_QUIET=1 prints only what went wrong (a timeout, a failed connect, an unknown command, an
// exit other than a normal end); the host sets it unless started with --verbose.
// While connected it sends an acknowledgement every KCHAT_FAKE_CONFAPP_KEEPALIVE_MS (default 5000, 0 for never),
// so the client does not take a quiet meeting for a hung one; "hang" stops it.

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hux/base64.h"
#include "hux/command_line.h"
#include "hux/mb_message.h"
#include "hux/string_convert.h"
#include "qvx_ipc/conf_messages.h"
#include "qvx_ipc/ipc_channel_thread.h"

namespace {

constexpr int kDefaultWaitMs = 10000;
constexpr int kDefaultKeepAliveMs = 5000;
// A preloaded process may wait long for its meeting; the wait ends early when the host closes the channel.
constexpr char kDefaultScript[] =
    "start;wait 10038 3600000;status 2;status 12;wait 10022 3600000;status 13;stop;exit 0";

std::mutex g_out;
// KCHAT_FAKE_CONFAPP_QUIET: only what went wrong is printed (the host's console is not the meeting's).
const bool g_quiet = [] {
  const char* quiet = getenv("KCHAT_FAKE_CONFAPP_QUIET");
  return quiet && *quiet && std::string(quiet) != "0";
}();
// The client closed the channel while a wait ran: a preloaded process told to go, a normal end.
bool g_closedByClient = false;

// What went wrong: printed also when quiet.
void PrintProblem(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_out);
  std::cout << line << std::endl;
}

void PrintLine(const std::string& line) {
  if (!g_quiet) PrintProblem(line);
}

// One line per value: control characters are escaped.
std::string Escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      snprintf(buf, sizeof(buf), "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A long value (the launch parameters carry the machine's whole description) shows its start and its length.
constexpr size_t kShownValueBytes = 300;
std::string Shortened(const std::string& text) {
  if (text.size() <= kShownValueBytes + 100) return text;
  return text.substr(0, kShownValueBytes) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string Describe(const Hux::HuxMQ_Msg& msg) {
  std::ostringstream line;
  line << "recv " << msg.number << " " << Escape(msg.archive_name.str());
  Hux::HuxFieldReader reader(msg.payload.data(), msg.payload.size());
  Hux::HuxField field;
  // A password handed over for the meeting is shown by its length only: this output reaches terminals and logs.
  bool secretValue = false;
  while (reader.Next(&field)) {
    line << " " << field.name << "=";
    std::string text;
    switch (field.type) {
      case Hux::HuxFieldType::kUInt:
        line << std::get<uint32_t>(field.value);
        break;
      case Hux::HuxFieldType::kInt:
        line << std::get<int32_t>(field.value);
        break;
      case Hux::HuxFieldType::kInt64:
        line << std::get<int64_t>(field.value);
        break;
      case Hux::HuxFieldType::kWide:
        text = Hux::ToUtf8String(std::get<Hux::CStringW>(field.value));
        if (field.name == "Key") secretValue = text.find("password") != std::string::npos;
        if (field.name == "Value" && secretValue) {
          line << "(" << text.size() << " bytes, hidden)";
        } else {
          line << Escape(Shortened(text));
        }
        break;
      case Hux::HuxFieldType::kNarrow:
        text = std::get<Hux::CStringA>(field.value).str();
        if (field.name == "Key") secretValue = text.find("password") != std::string::npos;
        if (field.name == "Value" && secretValue) {
          line << "(" << text.size() << " bytes, hidden)";
        } else {
          line << Escape(Shortened(text));
        }
        if (msg.number == CQVMBMessage_NotifyCustomMessage::kMsgNumber && field.name == "Base64Msg") {
          std::string decoded;
          if (Hux::DecodeBase64(text, &decoded)) line << " decoded=" << Escape(decoded);
        }
        break;
    }
  }
  if (reader.failed()) line << " (malformed)";
  return line.str();
}

class Peer : public qvx_ipc::Channel::Listener {
 public:
  void OnMessageReceived(std::unique_ptr<Hux::HuxMQ_Msg> message, uint32_t id) override {
    PrintLine(Describe(*message));
    std::lock_guard<std::mutex> lock(mutex_);
    ++arrived_[id];
    cv_.notify_all();
  }
  void OnChannelConnected(int32_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = true;
    cv_.notify_all();
  }
  // True once connected, even when the server closed the connection right after.
  bool WaitConnected(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return connected_ || closed_; }) && connected_;
  }
  bool Closed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
  }
  void OnChannelError() override {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    cv_.notify_all();
  }
  // Waits for the next message of this number not yet waited for; a closed channel ends the wait at once,
  // so a process whose host went away does not linger.
  bool WaitFor(uint32_t number, int ms, bool& outClosed) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return arrived_[number] > consumed_[number] || closed_; });
    const bool ok = arrived_[number] > consumed_[number];
    if (ok) ++consumed_[number];
    outClosed = !ok && closed_;
    return ok;
  }
  void WaitClosed() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return closed_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<uint32_t, int> arrived_;
  std::map<uint32_t, int> consumed_;
  bool closed_ = false;
  bool connected_ = false;
};

// The client counts a process that sends nothing for 40 s as hung: a live process speaks at least that often.
class KeepAlive {
 public:
  KeepAlive(qvx_ipc::CIPCChannelThread* channel, int intervalMs) : channel_(channel), intervalMs_(intervalMs) {
    if (intervalMs_ > 0) thread_ = std::thread([this] { Loop(); });
  }
  ~KeepAlive() { Stop(); }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!cv_.wait_for(lock, std::chrono::milliseconds(intervalMs_), [&] { return stopped_; })) {
      std::unique_ptr<Hux::HuxMQ_Msg> flat = CQVMBMessage_IGotIt().Flatten();
      if (flat) channel_->SendMessageW(*flat);
    }
  }

  qvx_ipc::CIPCChannelThread* channel_;
  const int intervalMs_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopped_ = false;
  std::thread thread_;
};

std::vector<std::string> ReadScript() {
  const char* env = getenv("KCHAT_FAKE_CONFAPP_SCRIPT");
  std::string text = env && *env ? env : kDefaultScript;
  std::ifstream file(text);
  if (file) {
    std::stringstream all;
    all << file.rdbuf();
    text = all.str();
  }
  std::vector<std::string> commands;
  std::string current;
  for (char c : text) {
    if (c == ';' || c == '\n') {
      if (!current.empty()) commands.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) commands.push_back(current);
  return commands;
}

// The words of a command; the last word keeps the rest of the line when `rest_from` words were taken.
std::vector<std::string> Split(const std::string& line, size_t rest_from) {
  std::vector<std::string> words;
  size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) break;
    if (rest_from && words.size() == rest_from) {
      words.push_back(line.substr(pos));
      break;
    }
    size_t end = line.find(' ', pos);
    if (end == std::string::npos) end = line.size();
    words.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

uint32_t U32(const std::vector<std::string>& w, size_t i) {
  return i < w.size() ? static_cast<uint32_t>(strtoul(w[i].c_str(), nullptr, 10)) : 0;
}
std::string Word(const std::vector<std::string>& w, size_t i) { return i < w.size() ? w[i] : std::string(); }
Hux::CStringW Wide(const std::vector<std::string>& w, size_t i) { return Hux::FromUtf8(Word(w, i)); }

class Runner {
 public:
  Runner(qvx_ipc::CIPCChannelThread* channel, Peer* peer, KeepAlive* keepAlive)
      : channel_(channel), peer_(peer), keepAlive_(keepAlive) {}

  // -1 to go on, else the exit code.
  int Run(const std::string& line) {
    std::vector<std::string> w = Split(line, 0);
    if (w.empty()) return -1;
    const std::string cmd = w[0];
    if (cmd == "start") {
      CQVMBMessage_NotifyConfStart m;
      m.Set_ProcessID(static_cast<uint32_t>(getpid()));
      m.Set_ProcessName("Corvel");
      return Send(m);
    }
    if (cmd == "stop") {
      CQVMBMessage_NotifyConfStop m;
      m.Set_ProcessID(static_cast<uint32_t>(getpid()));
      m.Set_ProcessName("Corvel");
      return Send(m);
    }
    if (cmd == "status") {
      CQVMBMessage_NotifyConferenceStatus m;
      m.Set_status(U32(w, 1));
      return Send(m);
    }
    if (cmd == "kv") {
      w = Split(line, 2);
      CQVMBMessage_UpdateKeyValueInfo m;
      m.Set_Key(Wide(w, 1));
      m.Set_Value(Wide(w, 2));
      return Send(m);
    }
    if (cmd == "custom" || cmd == "custom-b64") {
      w = Split(line, 2);
      CQVMBMessage_NotifyCustomMessage m;
      m.Set_Type(U32(w, 1));
      m.Set_Base64Msg(cmd == "custom" ? Hux::CStringA(Hux::EncodeBase64(Word(w, 2))) : Hux::CStringA(Word(w, 2)));
      return Send(m);
    }
    if (cmd == "selectme") {
      CQVMBMessage_NotifyReceivedSelectMe m;
      m.Set_Ack(Wide(w, 1));
      return Send(m);
    }
    if (cmd == "plist") {
      CQVMBMessage_NotifyConfPListChanged m;
      m.Set_cmd(U32(w, 1));
      m.Set_userFBID(Wide(w, 2));
      m.Set_userDeviceID(Wide(w, 3));
      m.Set_screenName(Wide(w, 4));
      return Send(m);
    }
    if (cmd == "login") {
      CQVMBMessage_NotifyStartLogin m;
      m.Set_Reason(Wide(w, 1));
      m.Set_MeetingID(Wide(w, 2));
      m.Set_Password(Wide(w, 3));
      return Send(m);
    }
    if (cmd == "launch") {
      w = Split(line, 1);
      CQVMBMessage_UpdateLaunchConfParam m;
      m.Set_B64String(Hux::CStringA(Word(w, 1)));
      return Send(m);
    }
    if (cmd == "media-response") {
      w = Split(line, 3);
      CQVMBMessage_MediaAPIResponse m;
      m.Set_requestID(Hux::CStringA(Word(w, 1)));
      m.Set_response_code(U32(w, 2));
      m.Set_response_data(Hux::CStringA(Word(w, 3)));
      return Send(m);
    }
    if (cmd == "raw") return SendRaw(w);
    if (cmd == "wait" || cmd == "wait-ack") {
      uint32_t number = cmd == "wait" ? U32(w, 1) : CQVMBMessage_IGotIt::kMsgNumber;
      size_t msIndex = cmd == "wait" ? 2 : 1;
      int ms = msIndex < w.size() ? static_cast<int>(U32(w, msIndex)) : kDefaultWaitMs;
      bool closed = false;
      if (!peer_->WaitFor(number, ms, closed)) {
        g_closedByClient = closed;
        if (closed) {
          PrintLine("closed while waiting for " + std::to_string(number));
        } else {
          PrintProblem("timeout " + std::to_string(number));
        }
        return 3;
      }
      return -1;
    }
    if (cmd == "wait-close") {
      peer_->WaitClosed();
      return -1;
    }
    if (cmd == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(U32(w, 1)));
      return -1;
    }
    if (cmd == "hang") {
      keepAlive_->Stop();
      PrintLine("hang");
      for (;;) pause();
    }
    if (cmd == "exit") return static_cast<int>(U32(w, 1));
    PrintProblem("unknown command " + Escape(cmd));
    return -1;
  }

 private:
  int Send(const Hux::CHuxMBMessage& m) {
    std::unique_ptr<Hux::HuxMQ_Msg> flat = m.Flatten();
    int sent = flat ? channel_->SendMessageW(*flat) : 0;
    PrintLine(std::string(sent ? "sent " : "not sent ") + std::to_string(m.GetMsgNumber()) + " " + m.GetArchiveName());
    return -1;
  }

  int SendRaw(const std::vector<std::string>& w) {
    Hux::HuxMQ_Msg msg;
    msg.number = U32(w, 1);
    msg.archive_name = Hux::CStringA(Word(w, 2));
    Hux::HuxFieldWriter writer(&msg.payload);
    for (size_t i = 3; i < w.size(); ++i) {
      const std::string& f = w[i];
      size_t colon = f.find(':');
      size_t eq = f.find('=');
      if (colon != 1 || eq == std::string::npos || eq < colon) continue;
      std::string name = f.substr(2, eq - 2);
      std::string value = f.substr(eq + 1);
      switch (f[0]) {
        case 'u':
          writer.WriteUInt(name, static_cast<uint32_t>(strtoul(value.c_str(), nullptr, 10)));
          break;
        case 'i':
          writer.WriteInt(name, static_cast<int32_t>(strtol(value.c_str(), nullptr, 10)));
          break;
        case 'l':
          writer.WriteInt64(name, strtoll(value.c_str(), nullptr, 10));
          break;
        case 'w':
          writer.WriteWide(name, Hux::FromUtf8(value));
          break;
        default:
          writer.WriteNarrow(name, Hux::CStringA(value));
          break;
      }
    }
    int sent = channel_->SendMessageW(msg);
    PrintLine(std::string(sent ? "sent " : "not sent ") + std::to_string(msg.number) + " " + msg.archive_name.str());
    return -1;
  }

  qvx_ipc::CIPCChannelThread* channel_;
  Peer* peer_;
  KeepAlive* keepAlive_;
};

}  // namespace

int main(int argc, char** argv) {
  Hux::CommandLine::Init(argc, argv);
  Hux::CommandLine* cl = Hux::CommandLine::ForCurrentProcess();
  std::string args = "args";
  for (const char* name : {"action", "runaskvideo", "useroption", "useroption2", "data", "haskeluim", "kelucred"}) {
    if (cl->HasSwitch(name))
      args += std::string(" ") + name + "=" + Escape(Hux::ToUtf8String(cl->GetSwitchValueNative(name)));
  }
  PrintLine(args);

  uint32_t channelPid = static_cast<uint32_t>(getpid());
  if (const char* other = getenv("KCHAT_FAKE_CONFAPP_CHANNEL_PID"))
    channelPid = static_cast<uint32_t>(strtoul(other, nullptr, 10));
  Hux::CStringW name = qvx_ipc::CIPCChannelThread::GenChannelName(qvx_ipc::kConfAppChannelPrefix, channelPid);

  Peer peer;
  qvx_ipc::CIPCChannelThread channel(Hux::ToUtf8(name), qvx_ipc::Channel::MODE_CLIENT, &peer);
  // A process started just before its client ended (a preload at the client's quit) gives up as soon as the
  // client is gone, quietly: nothing went wrong.
  const pid_t starter = getppid();
  bool connected = false;
  if (channel.Start()) {
    for (int waited = 0; !connected && waited < kDefaultWaitMs + 1000 && !peer.Closed(); waited += 100) {
      connected = peer.WaitConnected(100);
      if (!connected && getppid() != starter) break;
    }
  }
  if (!connected) {
    const std::string line = "error connect " + Hux::ToUtf8String(name);
    if (getppid() != starter) {
      PrintLine(line + " (its client ended)");
    } else {
      PrintProblem(line);
    }
    return 2;
  }
  PrintLine("connected " + Hux::ToUtf8String(name));

  int keepAliveMs = kDefaultKeepAliveMs;
  if (const char* ms = getenv("KCHAT_FAKE_CONFAPP_KEEPALIVE_MS")) keepAliveMs = static_cast<int>(strtol(ms, nullptr, 10));
  KeepAlive keepAlive(&channel, keepAliveMs);
  Runner runner(&channel, &peer, &keepAlive);
  int code = -1;
  for (const std::string& command : ReadScript()) {
    code = runner.Run(command);
    if (code >= 0) break;
  }
  if (code < 0) {
    peer.WaitClosed();
    code = 0;
  }
  keepAlive.Stop();
  // What was sent last (the final status, the stop) must reach the client before the channel goes.
  channel.Flush(5000);
  channel.Stop();
  if (code == 0 || g_closedByClient) {
    PrintLine("exit " + std::to_string(code));
  } else {
    PrintProblem("exit " + std::to_string(code));
  }
  return code;
}
