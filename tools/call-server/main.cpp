// kchat-call-server: a local call server for the host's call-outs. Makes a test authority and a
// certificate for "localhost" at start, writes the authority to DIR/ca.pem and serves until stopped.
//   kchat-call-server --dir DIR [--port N] [--statuses 1,50,0] [--reject] [--silent] [--close-after-call]
//                     [--close-after-handshake]
// --silent never answers after TLS; --close-after-call drops the connection after each call's statuses;
// --close-after-handshake closes each connection cleanly once TLS is up.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "call_server_standin.h"
#include "platform/testing/test_ca.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  std::string dir = ".";
  int port = 0;
  callout_test::StandInOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (a == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (a == "--statuses" && i + 1 < argc) {
      options.statuses.clear();
      std::stringstream list(argv[++i]);
      for (std::string item; std::getline(list, item, ',');) options.statuses.push_back(std::atoi(item.c_str()));
    } else if (a == "--reject") {
      options.registerResult = 1;
    } else if (a == "--silent") {
      options.silent = true;
    } else if (a == "--close-after-call") {
      options.closeAfterStatuses = true;
    } else if (a == "--close-after-handshake") {
      options.closeAfterHandshake = true;
    } else {
      std::cerr << "usage: kchat-call-server --dir DIR [--port N] [--statuses 1,50,0] [--reject] [--silent]"
                   " [--close-after-call] [--close-after-handshake]\n";
      return 2;
    }
  }
  hux_test::TestCA ca("kChat call-server test CA");
  hux_test::TestDeviceCert cert = ca.Issue("localhost");
  if (!ca.valid() || cert.certPem.empty()) {
    std::cerr << "call-server: cannot make the test certificates\n";
    return 1;
  }
  // The documents' example names a folder that need not exist yet.
  std::error_code madeError;
  std::filesystem::create_directories(dir, madeError);
  if (madeError) {
    std::cerr << "call-server: cannot make the folder " << dir << ": " << madeError.message() << "\n";
    return 1;
  }
  const std::string caPath = dir + "/ca.pem";
  std::ofstream caFile(caPath);
  caFile << ca.cert_pem();
  caFile.close();
  if (!caFile) {
    std::cerr << "call-server: cannot write " << caPath << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  options.certPem = cert.certPem;
  options.keyPem = cert.keyPem;
  options.keyPassword = cert.password;
  callout_test::CallServerStandIn server(options);
  if (!server.Start(static_cast<uint16_t>(port))) {
    std::cerr << "call-server: cannot listen on port " << port << "\n";
    return 1;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::cout << "call-server: listening on localhost:" << server.port() << " ca=" << caPath << std::endl;
  while (!g_stop) pause();
  return 0;
}
