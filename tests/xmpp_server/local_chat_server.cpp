#include "local_chat_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

extern char** environ;

namespace xmpp_server_test {
namespace {

bool CanBind(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  close(fd);
  return bound;
}

// Holds the port for this server among every test on the machine: a port that can be bound now is free only
// until its server listens (and again between a stop and the next start), and another test could pick it in
// that time. The lock goes with the descriptor, so a test that dies frees its port. -1: another test holds it;
// kNoPortLock: no lock can be had here (a folder of another user's), and the port is taken as bindable alone.
constexpr int kNoPortLock = -2;
int ReservePort(int port) {
  const std::string dir = "/tmp/kchat-test-ports";
  if (mkdir(dir.c_str(), 0777) == 0) chmod(dir.c_str(), 01777);
  const int fd = open((dir + "/" + std::to_string(port)).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return kNoPortLock;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A free port below the kernel's ephemeral range, held for this server (ReservePort): the server is stopped and
// started again on its port, and in between no connection or other listener given a port by the kernel may take it.
int FreePort(int* lock) {
  int low = 32768;
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  range >> low;
  const int first = 10000;
  if (low - first < 1000) low = first + 20000;  // an unusual range: still keep clear of the common one
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int port = first + static_cast<int>(random() % static_cast<unsigned>(low - first));
    const int held = ReservePort(port);
    if (held == -1) continue;
    if (CanBind(port)) {
      *lock = held;
      return port;
    }
    if (held >= 0) close(held);
  }
  return 0;
}

std::string ScriptPath() {
  const char* source = std::getenv("KCHAT_SOURCE_DIR");
  return std::string(source ? source : ".") + "/scripts/chat-server.sh";
}

}  // namespace

LocalChatServer::LocalChatServer() {
  char pattern[] = "/tmp/kchat-xmpp-test-XXXXXX";
  if (mkdtemp(pattern)) {
    dir_ = pattern;
  } else {
    std::fprintf(stderr, "LocalChatServer: cannot make a folder in /tmp: %s\n", std::strerror(errno));
  }
  port_ = FreePort(&portLock_);
}

LocalChatServer::~LocalChatServer() {
  if (running_) Stop();
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  if (portLock_ >= 0) close(portLock_);
}

int LocalChatServer::Run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, bool quiet) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int LocalChatServer::RunScript(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"bash", ScriptPath()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return Run(argv, {"CHAT_SERVER_DIR=" + dir_, "CHAT_SERVER_PORT=" + std::to_string(port_),
                    std::string("CHAT_SERVER_ROOM_ARCHIVE=") + (roomArchive_ ? "1" : "0")});
}

bool LocalChatServer::ServerAvailable() {
  return Run({"sh", "-c", "command -v prosody"}, {}, true) == 0 ||
         Run({"sh", "-c", "command -v apt-get && [ \"$(id -u)\" -eq 0 ]"}, {}, true) == 0;
}

std::string LocalChatServer::StockClientPython() {
  // Debian's package serves the system interpreter, which another python3 on the path may hide.
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    if (Run({python, "-c", "import slixmpp"}, {}, true) == 0) return python;
  }
  return std::string();
}

bool LocalChatServer::Start(std::string* why) {
  if (dir_.empty() || port_ == 0) {
    *why = "no scratch folder or free port";
    return false;
  }
  // A start that fails half-way may still have left a server: the destructor stops it.
  running_ = true;
  if (RunScript({"start"}) != 0) {
    *why = "scripts/chat-server.sh start failed";
    return false;
  }
  return true;
}

bool LocalChatServer::Stop() {
  running_ = false;
  return RunScript({"stop"}) == 0;
}

bool LocalChatServer::Kill() {
  running_ = false;
  return RunScript({"kill"}) == 0;
}

bool LocalChatServer::Freeze(bool frozen) {
  std::ifstream in(dir_ + "/server.pid");
  pid_t pid = 0;
  if (!(in >> pid) || pid <= 0) return false;
  return kill(pid, frozen ? SIGSTOP : SIGCONT) == 0;
}

bool LocalChatServer::Befriend(const std::string& a, const std::string& b) {
  return RunScript({"befriend", a, b}) == 0;
}

bool LocalChatServer::Register(const std::string& user, bool replace) {
  if (!replace) return RunScript({"register", user, user + "-pass"}) == 0;
  return RunScript({"register", "--replace", user, user + "-pass"}) == 0;
}

bool LocalChatServer::SetE2EPolicy(const std::string& user, const std::string& text) {
  return RunScript({"e2e-policy", user, text}) == 0;
}

std::string LocalChatServer::ServerLog() const {
  std::ifstream in(dir_ + "/server.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool LocalChatServer::ArchiveHolds(const std::string& user, const std::string& body) const {
  // prosody's file store writes each text node of an archived stanza as a quoted Lua string on a line of its own.
  std::ifstream in(dir_ + "/data/localhost/archive/" + user + ".list");
  const std::string node = "\"" + body + "\";";
  for (std::string line; std::getline(in, line);) {
    if (line.find(node) != std::string::npos) return true;
  }
  return false;
}

}  // namespace xmpp_server_test
