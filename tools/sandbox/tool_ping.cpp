// ping: Windows' ping output for echo requests that are really sent, through a raw ICMP socket
// of the host (or an unprivileged ICMP datagram socket). When the host refuses both, or nothing
// answers, the requests time out as they would on a machine without a way out.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <netinet/icmp6.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry_tree.h"
#include "standin.h"

namespace kite::standin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view payload = "abcdefghijklmnopqrstuvwabcdefghi";  // Windows' 32 bytes

struct Options {
  std::uint32_t count = 4;
  std::uint32_t timeout_ms = 4000;
  int family = AF_UNSPEC;
  std::string host;
};

struct Target {
  sockaddr_storage address{};
  socklen_t length = 0;
  int family = AF_INET;
  std::string text;  // the address as ping shows it
};

class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&&) = delete;
  Socket(const Socket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int usage() {
  print_line();
  print_line("Usage: ping [-t] [-a] [-n count] [-l size] [-f] [-i TTL] [-v TOS]");
  print_line("            [-r count] [-s count] [[-j host-list] | [-k host-list]]");
  print_line("            [-w timeout] [-R] [-S srcaddr] [-c compartment] [-p]");
  print_line("            [-4] [-6] target_name");
  print_line();
  return 1;
}

std::optional<Options> parse(std::span<const std::string> args, int& code) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool is_option = a.size() == 2 && (a[0] == '-' || a[0] == '/');
    if (!is_option) {
      if (!options.host.empty()) {
        print_line("Bad parameter " + a + ".");
        code = 1;
        return std::nullopt;
      }
      options.host = a;
      continue;
    }
    const char letter = static_cast<char>(a[1] | 0x20);
    if (letter == '4' || letter == '6') {
      options.family = letter == '4' ? AF_INET : AF_INET6;
    } else if (letter == 'n' || letter == 'w') {
      std::uint32_t value = 0;
      const std::string next = i + 1 < args.size() ? args[i + 1] : std::string();
      const auto [end, ec] = std::from_chars(next.data(), next.data() + next.size(), value);
      if (next.empty() || ec != std::errc() || end != next.data() + next.size() ||
          (letter == 'n' && value == 0)) {
        print_line(std::string("Bad value for option -") + letter + ", valid range is from " +
                   (letter == 'n' ? "1" : "0") + " to 4294967295.");
        code = 1;
        return std::nullopt;
      }
      (letter == 'n' ? options.count : options.timeout_ms) = value;
      ++i;
    } else {
      print_line("Bad option " + a + ".");
      code = usage();
      return std::nullopt;
    }
  }
  if (options.host.empty()) {
    print_line("IP address must be specified.");
    code = 1;
    return std::nullopt;
  }
  return options;
}

std::string address_text(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  } else {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  }
  return text;
}

std::optional<Target> resolve(const Options& options, bool& literal) {
  addrinfo hints{};
  hints.ai_family = options.family;
  hints.ai_socktype = SOCK_RAW;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  literal = ::getaddrinfo(options.host.c_str(), nullptr, &hints, &found) == 0;
  if (!literal) {
    hints.ai_flags = 0;
    if (::getaddrinfo(options.host.c_str(), nullptr, &hints, &found) != 0) return std::nullopt;
  }
  Target target;
  std::memcpy(&target.address, found->ai_addr, found->ai_addrlen);
  target.length = found->ai_addrlen;
  target.family = found->ai_family;
  target.text = address_text(found->ai_addr);
  ::freeaddrinfo(found);
  return target;
}

std::uint16_t checksum(const std::uint8_t* data, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
  if (size % 2 != 0) sum += static_cast<std::uint32_t>(data[size - 1] << 8);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

struct Channel {
  Socket socket;
  bool raw = false;
};

// A raw socket needs CAP_NET_RAW; the datagram kind needs the group range of
// net.ipv4.ping_group_range. Absent when the host allows neither.
std::optional<Channel> open_channel(int family) {
  const int protocol = family == AF_INET ? static_cast<int>(IPPROTO_ICMP) : static_cast<int>(IPPROTO_ICMPV6);
  for (const bool raw : {true, false}) {
    const int fd = ::socket(family, (raw ? SOCK_RAW : SOCK_DGRAM) | SOCK_CLOEXEC, protocol);
    if (fd < 0) continue;
    Channel channel{Socket(fd), raw};
    const int on = 1;
    if (family == AF_INET && !raw) ::setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
    return channel;
  }
  return std::nullopt;
}

std::vector<std::uint8_t> echo_request(int family, std::uint16_t id, std::uint16_t sequence) {
  std::vector<std::uint8_t> packet(8 + payload.size(), 0);
  packet[0] = family == AF_INET ? ICMP_ECHO : ICMP6_ECHO_REQUEST;
  packet[4] = static_cast<std::uint8_t>(id >> 8);
  packet[5] = static_cast<std::uint8_t>(id);
  packet[6] = static_cast<std::uint8_t>(sequence >> 8);
  packet[7] = static_cast<std::uint8_t>(sequence);
  std::memcpy(packet.data() + 8, payload.data(), payload.size());
  if (family == AF_INET) {  // the kernel sums ICMPv6 itself
    const auto sum = checksum(packet.data(), packet.size());
    packet[2] = static_cast<std::uint8_t>(sum >> 8);
    packet[3] = static_cast<std::uint8_t>(sum);
  }
  return packet;
}

struct Reply {
  double ms = 0;
  int ttl = -1;
  std::size_t bytes = 0;
  std::string from;
};

// Waits for the echo reply to one request. The kernel gives a datagram socket only its own
// replies (with its own identifier); a raw one sees every ICMP packet, requests included.
std::optional<Reply> await_reply(const Channel& channel, int family, std::uint16_t id,
                                 std::uint16_t sequence, Clock::time_point sent,
                                 std::uint32_t timeout_ms) {
  const auto deadline = sent + std::chrono::milliseconds(timeout_ms);
  std::uint8_t buffer[2048];
  alignas(cmsghdr) std::uint8_t control[256];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd pfd{channel.socket.get(), POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 60000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    sockaddr_storage from{};
    iovec io{buffer, sizeof buffer};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const auto got = ::recvmsg(channel.socket.get(), &message, 0);
    const auto arrived = Clock::now();
    if (got <= 0) continue;
    std::size_t offset = 0;
    int ttl = -1;
    if (family == AF_INET && channel.raw) {
      if (got < 20) continue;
      offset = static_cast<std::size_t>(buffer[0] & 0x0f) * 4;
      ttl = buffer[8];
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
    }
    if (static_cast<std::size_t>(got) < offset + 8) continue;
    const std::uint8_t* icmp = buffer + offset;
    const std::uint8_t reply_type = family == AF_INET ? ICMP_ECHOREPLY : ICMP6_ECHO_REPLY;
    const auto reply_id = static_cast<std::uint16_t>(icmp[4] << 8 | icmp[5]);
    const auto reply_sequence = static_cast<std::uint16_t>(icmp[6] << 8 | icmp[7]);
    if (icmp[0] != reply_type || reply_sequence != sequence || (channel.raw && reply_id != id)) continue;
    Reply reply;
    reply.ms = std::chrono::duration<double, std::milli>(arrived - sent).count();
    reply.ttl = ttl;
    reply.bytes = static_cast<std::size_t>(got) - offset - 8;
    reply.from = address_text(reinterpret_cast<const sockaddr*>(&from));
    return reply;
  }
}

std::string time_field(long long ms) { return ms < 1 ? "time<1ms" : "time=" + std::to_string(ms) + "ms"; }

}  // namespace

int tool_ping(Context&, std::span<const std::string> args) {
  int code = 0;
  const auto options = parse(args, code);
  if (!options) return code;
  bool literal = false;
  const auto target = resolve(*options, literal);
  if (!target) {
    print_line("Ping request could not find host " + options->host + ". Please check the name and try again.");
    return 1;
  }
  print_line();
  print_line("Pinging " + (literal ? target->text : options->host + " [" + target->text + "]") +
             " with " + std::to_string(payload.size()) + " bytes of data:");

  auto channel = open_channel(target->family);
  const auto id = static_cast<std::uint16_t>(::getpid());
  std::uint32_t received = 0;
  std::vector<long long> times;
  for (std::uint32_t n = 0; n < options->count; ++n) {
    const auto sent = Clock::now();
    const auto sequence = static_cast<std::uint16_t>(n + 1);
    std::optional<Reply> reply;
    bool no_route = false;
    bool transmitted = false;
    if (channel) {
      const auto packet = echo_request(target->family, id, sequence);
      transmitted = ::sendto(channel->socket.get(), packet.data(), packet.size(), 0,
                             reinterpret_cast<const sockaddr*>(&target->address), target->length) >= 0;
      no_route = !transmitted && (errno == ENETUNREACH || errno == EHOSTUNREACH);
    }
    if (transmitted) {
      reply = await_reply(*channel, target->family, id, sequence, sent, options->timeout_ms);
    } else if (!no_route) {
      // No way to send from here: the request goes unanswered.
      std::this_thread::sleep_until(sent + std::chrono::milliseconds(options->timeout_ms));
    }
    if (reply) {
      ++received;
      const auto ms = static_cast<long long>(reply->ms);
      times.push_back(ms);
      if (target->family == AF_INET) {
        print_line("Reply from " + reply->from + ": bytes=" + std::to_string(reply->bytes) + " " +
                   time_field(ms) + " TTL=" + std::to_string(reply->ttl < 0 ? 64 : reply->ttl));
      } else {
        print_line("Reply from " + reply->from + ": " + time_field(ms));
      }
    } else if (no_route) {
      print_line("PING: transmit failed. General failure. ");
    } else {
      print_line("Request timed out.");
    }
    // One request a second, as Windows sends them.
    if (n + 1 < options->count) std::this_thread::sleep_until(sent + std::chrono::seconds(1));
  }

  print_line();
  print_line("Ping statistics for " + target->text + ":");
  const std::uint32_t lost = options->count - received;
  print_line("    Packets: Sent = " + std::to_string(options->count) + ", Received = " +
             std::to_string(received) + ", Lost = " + std::to_string(lost) + " (" +
             std::to_string(static_cast<unsigned long long>(lost) * 100 / options->count) + "% loss),");
  if (!times.empty()) {
    long long sum = 0;
    for (const auto t : times) sum += t;
    print_line("Approximate round trip times in milli-seconds:");
    print_line("    Minimum = " + std::to_string(*std::min_element(times.begin(), times.end())) +
               "ms, Maximum = " + std::to_string(*std::max_element(times.begin(), times.end())) +
               "ms, Average = " + std::to_string(sum / static_cast<long long>(times.size())) + "ms");
  }
  return received > 0 ? 0 : 1;
}

}  // namespace kite::standin
