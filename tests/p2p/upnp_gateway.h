#pragma once
// A loopback internet gateway: answers SSDP searches on its own UDP port with the location of its
// description, serves the description over HTTP and keeps the UDP port mappings its SOAP actions make.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace p2p_test {

class UPnPGateway {
 public:
  struct SoapCall {
    std::string action;
    std::string headers;
    std::string body;
  };

  UPnPGateway() {
    udp_ = Open(SOCK_DGRAM, udpPort_);
    tcp_ = Open(SOCK_STREAM, httpPort_);
    listen(tcp_, 8);
    if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { Serve(); });
  }
  ~UPnPGateway() {
    if (write(wake_[1], "x", 1) < 0) {
    }
    thread_.join();
    close(udp_);
    close(tcp_);
    close(wake_[0]);
    close(wake_[1]);
  }

  uint32_t search_address() const { return 0x7F000001; }
  uint16_t search_port() const { return udpPort_; }
  uint16_t http_port() const { return httpPort_; }
  // The internal port answered for a mapping is the mapped one plus this.
  void SetPortSkew(int skew) { portSkew_ = skew; }
  // Answer SSDP searches (on by default).
  void SetSilent(bool silent) { silent_ = silent; }
  // Answer searches from another address of this computer (127.0.0.2), as another host of the LAN would.
  void SetAnswerFromOtherAddress(bool other) { otherAddress_ = other; }
  // The authority the answer's location names (default: 127.0.0.1 and the description's port).
  void SetLocationAuthority(std::string authority) {
    std::lock_guard<std::mutex> lock(mutex_);
    locationAuthority_ = std::move(authority);
  }
  // Datagrams sent from the gateway's own address before each answer, as a host spoofing it would.
  void SetJunkBeforeAnswer(std::vector<std::string> junk) {
    std::lock_guard<std::mutex> lock(mutex_);
    junk_ = std::move(junk);
  }
  void SetDescription(std::string xml) {
    std::lock_guard<std::mutex> lock(mutex_);
    description_ = std::move(xml);
  }
  std::map<int, int> mappings() {
    std::lock_guard<std::mutex> lock(mutex_);
    return mappings_;
  }
  std::vector<SoapCall> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  int searches() const { return searches_.load(); }

  static std::string Description(const std::string& firstServiceType) {
    return "<?xml version=\"1.0\"?>\r\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
           "<device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType><deviceList>"
           "<device><deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType><deviceList>"
           "<device><deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType><serviceList>"
           "<service><serviceType>" +
           firstServiceType +
           "</serviceType><controlURL>/ctl</controlURL></service>"
           "<service><serviceType>urn:schemas-upnp-org:service:WANPPPConnection:1</serviceType>"
           "<controlURL>/ppp</controlURL></service>"
           "</serviceList></device></deviceList></device></deviceList></device></root>";
  }

 private:
  static int Open(int type, uint16_t& port) {
    int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    socklen_t length = sizeof(sa);
    getsockname(s, reinterpret_cast<sockaddr*>(&sa), &length);
    port = ntohs(sa.sin_port);
    return s;
  }

  static std::string Value(const std::string& body, const std::string& name) {
    size_t b = body.find("<" + name + ">");
    if (b == std::string::npos) return "";
    b += name.size() + 2;
    return body.substr(b, body.find("</", b) - b);
  }

  static std::string Envelope(const std::string& inner) {
    return "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" +
           inner + "</s:Body></s:Envelope>";
  }

  void Serve() {
    pollfd fds[3] = {{udp_, POLLIN, 0}, {tcp_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    for (;;) {
      if (poll(fds, 3, -1) < 0) continue;
      if (fds[2].revents) return;
      if (fds[0].revents & POLLIN) AnswerSearch();
      if (fds[1].revents & POLLIN) AnswerHttp();
    }
  }

  void AnswerSearch() {
    char buffer[2048];
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    ssize_t n = recvfrom(udp_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n <= 0) return;
    searches_++;
    if (silent_) return;
    std::string authority;
    std::vector<std::string> junk;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      authority = locationAuthority_.empty() ? "127.0.0.1:" + std::to_string(httpPort_) : locationAuthority_;
      junk = junk_;
    }
    for (const std::string& j : junk) sendto(udp_, j.data(), j.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    std::string reply = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nlocation: http://" + authority +
                        "/rootDesc.xml\r\nSt: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n\r\n";
    int via = udp_;
    if (otherAddress_) {
      via = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_addr.s_addr = htonl(0x7F000002);
      bind(via, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    }
    sendto(via, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    if (via != udp_) close(via);
  }

  void AnswerHttp() {
    int c = accept4(tcp_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    std::string request;
    char buffer[4096];
    size_t need = std::string::npos;
    while (request.size() < need) {
      pollfd p{c, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) break;
      ssize_t n = recv(c, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
      size_t headEnd = request.find("\r\n\r\n");
      if (headEnd != std::string::npos && need == std::string::npos) {
        size_t at = request.find("Content-Length: ");
        size_t length = at < headEnd ? std::stoul(request.substr(at + 16)) : 0;
        need = headEnd + 4 + length;
      }
    }
    size_t headEnd = request.find("\r\n\r\n");
    std::string head = request.substr(0, headEnd);
    std::string body = headEnd == std::string::npos ? "" : request.substr(headEnd + 4);
    std::string answer;
    int status = 200;
    if (head.rfind("GET /rootDesc.xml", 0) == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      answer = description_;
    } else {
      size_t hash = head.find('#');
      std::string action =
          hash == std::string::npos ? "" : head.substr(hash + 1, head.find_first_of("\"\r", hash) - hash - 1);
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back({action, head, body});
      int port = std::atoi(Value(body, "NewExternalPort").c_str());
      if (action == "AddPortMapping") {
        mappings_[port] = std::atoi(Value(body, "NewInternalPort").c_str());
      } else if (action == "DeletePortMapping") {
        mappings_.erase(port);
      } else if (action == "GetSpecificPortMappingEntry") {
        auto it = mappings_.find(port);
        if (it == mappings_.end())
          status = 500;
        else
          answer = Envelope("<u:GetSpecificPortMappingEntryResponse><NewInternalPort>" +
                            std::to_string(it->second + portSkew_) +
                            "</NewInternalPort></u:GetSpecificPortMappingEntryResponse>");
      } else if (action == "GetExternalIPAddress") {
        answer = Envelope(
            "<u:GetExternalIPAddressResponse><NewExternalIPAddress>203.0.113.1</NewExternalIPAddress>"
            "</u:GetExternalIPAddressResponse>");
      }
    }
    std::string response = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
                           "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(answer.size()) +
                           "\r\nConnection: close\r\n\r\n" + answer;
    send(c, response.data(), response.size(), MSG_NOSIGNAL);
    close(c);
  }

  int udp_ = -1;
  int tcp_ = -1;
  uint16_t udpPort_ = 0;
  uint16_t httpPort_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<int> portSkew_{0};
  std::atomic<bool> silent_{false};
  std::atomic<bool> otherAddress_{false};
  std::string locationAuthority_;
  std::vector<std::string> junk_;
  std::atomic<int> searches_{0};
  std::mutex mutex_;
  std::string description_ = Description("urn:schemas-upnp-org:service:WANIPConnection:1");
  std::map<int, int> mappings_;
  std::vector<SoapCall> calls_;
  std::thread thread_;
};

}  // namespace p2p_test
