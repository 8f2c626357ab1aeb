#include "hub/web_listener.h"

// Asio before windows.h (it brings winsock2.h in the order it needs).
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <ws2tcpip.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "frontend/input_lines.h"
#include "hub/hub.h"
#include "hub/hub_log.h"
#include "hub/web_files.h"
#include "hub/web_key.h"
#include "hub/web_names.h"
#include "hub/web_paths.h"
#include "hub/web_stream.h"
#include "json/json_line.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Connections at once, HTTP and WebSocket; the WebSocket ones count among
// the hub's 64 clients too.
constexpr int kMaxWebConnections = 128;
// A request's head must have come within this (a client that stalls in it
// holds nothing for long), and a kept-alive connection idles no longer.
constexpr auto kRequestTimeout = std::chrono::seconds(10);
constexpr auto kHandshakeTimeout = std::chrono::seconds(10);
constexpr auto kLingerTimeout = std::chrono::seconds(1);
constexpr int kSocketSendBuffer = 64 * 1024;
constexpr uint32_t kMaxHeaderBytes = 8 * 1024;
// One line and its line ending.
constexpr size_t kMaxMessageBytes = kMaxLineBytes + 2;
// How long Stop waits for the WebSocket clients to have closed.
constexpr int kStopWaitMs = 1000;
constexpr const char* kKeyCookie = "bw_key";
// Only the hub's own origin; no inline script, no framing by other pages.
constexpr const char* kPolicy =
    "default-src 'self'; connect-src 'self'; img-src 'self' data:; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'none'";
constexpr const char* kTooMany = "{\"error\":\"too many clients: the hub serves 64 at once\"}";

std::string Text(beast::string_view view) { return std::string(view.data(), view.size()); }

WebAddress ToWebAddress(const asio::ip::address& address) {
  WebAddress out;
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return ToWebAddress(asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()));
  }
  if (address.is_v4()) {
    out.family = AF_INET;
    const auto bytes = address.to_v4().to_bytes();
    std::copy(bytes.begin(), bytes.end(), out.bytes);
  } else {
    out.family = AF_INET6;
    const auto bytes = address.to_v6().to_bytes();
    std::copy(bytes.begin(), bytes.end(), out.bytes);
  }
  return out;
}

asio::ip::address ToAsio(const WebAddress& address) {
  if (address.family == AF_INET) {
    asio::ip::address_v4::bytes_type bytes;
    std::copy(address.bytes, address.bytes + 4, bytes.begin());
    return asio::ip::address_v4(bytes);
  }
  asio::ip::address_v6::bytes_type bytes;
  std::copy(address.bytes, address.bytes + 16, bytes.begin());
  return asio::ip::address_v6(bytes);
}

std::string HostText(const std::string& address) {
  return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

// An address of this machine of the family, for the ready URL of a hub that
// listens on all of them ("" when it has none but loopback).
std::string MachineAddress(int family) {
  char name[256] = {};
  if (gethostname(name, sizeof name) != 0) return std::string();
  addrinfo hints = {};
  hints.ai_family = family;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0) return std::string();
  std::string text;
  for (addrinfo* a = found; a != nullptr && text.empty(); a = a->ai_next) {
    WebAddress address;
    address.family = a->ai_family;
    if (a->ai_family == AF_INET) {
      memcpy(address.bytes, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, 4);
      if (address.bytes[0] == 127) continue;
    } else if (a->ai_family == AF_INET6) {
      memcpy(address.bytes, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, 16);
      if (address.Loopback()) continue;
    } else {
      continue;
    }
    text = WebAddressText(address);
  }
  freeaddrinfo(found);
  return text;
}

}  // namespace

class WebListener::State : public std::enable_shared_from_this<WebListener::State> {
 public:
  State(Hub& hub_in, const WebOptions& options_in)
      : hub(hub_in), options(options_in), io(std::make_shared<asio::io_context>(1)) {}

  bool Bind(const asio::ip::address& address, std::string* error, bool optional);
  void Accept(tcp::acceptor* acceptor);
  void Accepted(tcp::socket socket);
  bool Admitted(const WebAddress& peer) const {
    for (const WebClientRange& range : options.allow_clients) {
      if (InRange(range, peer)) return true;
    }
    return false;
  }

  Hub& hub;
  const WebOptions options;
  std::shared_ptr<asio::io_context> io;
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
  PanelFolder panels;
  std::string key;
  uint16_t port = 0;
  std::string network_host;  // the ready URL's host, with --web-listen
  std::thread thread;
  std::atomic<int> connections{0};
  std::atomic<int> websockets{0};
};

namespace {

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(std::shared_ptr<WebListener::State> state, beast::tcp_stream&& stream, std::string peer)
      : state_(std::move(state)), ws_(std::move(stream)), peer_(std::move(peer)) {
    ++state_->connections;
    ++state_->websockets;
  }
  ~WsSession() {
    if (link_) link_->Failed();
    --state_->websockets;
    --state_->connections;
  }

  void Accept(const http::request<http::empty_body>& request) {
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.handshake_timeout = kHandshakeTimeout;
    // No idle timer: a panel may idle for hours, as a TCP client may, and a
    // timer renewed at every message costs a thread's wake-up each time.
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set("X-Content-Type-Options", "nosniff"); }));
    ws_.read_message_max(kMaxMessageBytes);
    ws_.auto_fragment(false);
    auto self = shared_from_this();
    ws_.async_accept(request, [self](beast::error_code ec) { self->Accepted(ec); });
  }

 private:
  void Accepted(beast::error_code ec) {
    if (ec) return;
    // The link only pokes a weak reference: the session holds itself
    // while its connection is open, whether an operation is pending or not.
    keep_ = shared_from_this();
    std::weak_ptr<WsSession> weak = keep_;
    std::shared_ptr<asio::io_context> io = state_->io;
    link_ = std::make_shared<WebLink>([weak, io] {
      asio::post(*io, [weak] {
        if (auto self = weak.lock()) self->Pump();
      });
    });
    HubStream* stream = WebStream(link_);
    if (!state_->hub.AdmitClient(stream, "web", peer_)) {
      refused_ = true;
      delete stream;
      WriteHubLog(JsonLine()
                      .Str("event", "client_refused")
                      .Str("via", "web")
                      .Str("peer", peer_.c_str())
                      .Str("why", "64 clients")
                      .Finish());
      out_ = kTooMany;
      writing_ = true;
      ws_.text(true);
      auto self = shared_from_this();
      ws_.async_write(asio::buffer(out_), [self](beast::error_code, size_t) {
        self->writing_ = false;
        self->CloseWith(websocket::close_code::try_again_later);
      });
      return;
    }
    Pump();
  }

  // Looks at the link: a message to send, a close, a line to read.
  void Pump() {
    if (closing_ || refused_ || !link_) return;
    link_->Looked();
    if (!writing_ && link_->TakeOutgoing(&out_)) {
      writing_ = true;
      ws_.text(true);
      auto self = shared_from_this();
      ws_.async_write(asio::buffer(out_), [self](beast::error_code ec, size_t) { self->Written(ec); });
    }
    const int close = link_->CloseWanted();
    if (close == 2 && writing_) {
      // Cut off with a write stuck (a page that does not read): no close
      // frame could pass either.
      closing_ = true;
      beast::get_lowest_layer(ws_).close();
      return;
    }
    if (!writing_ && (close != 0 || refusal_ != 0)) {
      CloseWith(refusal_ != 0 ? refusal_
                : close == 1  ? websocket::close_code::normal
                              : websocket::close_code::going_away);
      return;
    }
    if (!reading_ && refusal_ == 0 && link_->ReadWanted()) {
      reading_ = true;
      auto self = shared_from_this();
      ws_.async_read(in_, [self](beast::error_code ec, size_t) { self->Read(ec); });
    }
  }

  void CloseWith(websocket::close_code code) {
    if (closing_) return;
    closing_ = true;
    auto self = shared_from_this();
    ws_.async_close(websocket::close_reason(code), [self](beast::error_code) { self->End(); });
  }

  // The connection is over: the hub client's pending write fails, its
  // reads see the end, and the session goes once its last handler has run.
  void End() {
    if (link_) link_->Failed();
    keep_.reset();
  }

  void Read(beast::error_code ec) {
    reading_ = false;
    if (ec) {
      // The page closed, or broke the protocol (the library has answered
      // with the close code that says how): what it sent before still counts.
      End();
      return;
    }
    const bool text = ws_.got_text();
    std::string line = beast::buffers_to_string(in_.data());
    in_.consume(in_.size());
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!text) {
      Refuse(websocket::close_code::unknown_data);
    } else if (line.find_first_of("\r\n") != std::string::npos) {
      // One message, one line: a message with two lines is refused whole.
      Refuse(websocket::close_code::policy_error);
    } else {
      link_->Deliver(line);
    }
    Pump();
  }

  // A message not carried out: nothing more is read, the connection closes
  // with `code` once what is being written has gone.
  void Refuse(websocket::close_code code) {
    refusal_ = code;
    link_->InputEnded();
  }

  void Written(beast::error_code ec) {
    writing_ = false;
    if (ec) {
      closing_ = true;
      beast::get_lowest_layer(ws_).close();
      End();
      return;
    }
    if (!refused_) link_->Sent();
    Pump();
  }

  std::shared_ptr<WebListener::State> state_;
  websocket::stream<beast::tcp_stream> ws_;
  std::string peer_;
  std::shared_ptr<WebLink> link_;
  std::shared_ptr<WsSession> keep_;
  beast::flat_buffer in_;
  std::string out_;
  bool reading_ = false;
  bool writing_ = false;
  bool closing_ = false;
  bool refused_ = false;  // not admitted by the hub
  websocket::close_code refusal_ = websocket::close_code::none;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(std::shared_ptr<WebListener::State> state, tcp::socket socket, bool local, const WebAddress& peer,
              std::string arrival, std::string peer_text)
      : state_(std::move(state)),
        stream_(std::move(socket)),
        local_(local),
        peer_(peer),
        arrival_(std::move(arrival)),
        peer_text_(std::move(peer_text)) {
    ++state_->connections;
  }
  ~HttpSession() { --state_->connections; }

  void Read() {
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    stream_.expires_after(kRequestTimeout);
    auto self = shared_from_this();
    http::async_read_header(stream_, buffer_, *parser_, [self](beast::error_code ec, size_t) { self->Head(ec); });
  }

 private:
  void Head(beast::error_code ec) {
    if (ec == http::error::header_limit) return Refuse(http::status::request_header_fields_too_large, false);
    if (ec && ec.category() == http::make_error_code(http::error::bad_method).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message) {
      return Refuse(http::status::bad_request, false);
    }
    if (ec) {
      stream_.socket().close();
      return;
    }
    const http::request<http::empty_body>& request = parser_->get();
    const std::string target = Text(request.target());
    const std::vector<std::string> own = OwnHosts(state_->port, local_ ? std::string() : arrival_);
    if (request.count(http::field::host) != 1 || !HostAllowed(Text(request[http::field::host]), own)) {
      return Refuse(http::status::misdirected_request, true);
    }
    if (!local_) {
      if (!state_->Admitted(peer_)) return Refuse(http::status::forbidden, true);
      std::string given = QueryValue(target, "key");
      set_cookie_ = !given.empty();
      if (given.empty()) given = CookieValue(Text(request[http::field::cookie]), kKeyCookie);
      if (!SameKey(given, state_->key)) {
        set_cookie_ = false;
        return Refuse(http::status::unauthorized, true);
      }
    }
    const bool head = request.method() == http::verb::head;
    if (request.method() != http::verb::get && !head) return Refuse(http::status::method_not_allowed, false);
    if (!parser_->is_done()) return Refuse(http::status::bad_request, false);  // a body: not a page's request
    if (request.count(http::field::origin) != 0 &&
        !OriginAllowed(Text(request[http::field::origin]), own, state_->options.allow_origins)) {
      return Refuse(http::status::forbidden, true);
    }
    const std::string path = target.substr(0, target.find('?'));
    if (path == "/session") {
      if (!websocket::is_upgrade(request) || head) return Refuse(http::status::upgrade_required, false);
      auto ws = std::make_shared<WsSession>(state_, std::move(stream_), peer_text_);
      ws->Accept(parser_->release());
      return;
    }
    std::string relative;
    std::string body;
    if (!PanelPath(target, &relative) || !state_->panels.Read(relative, &body)) {
      return Send(http::status::not_found, "not found\n", "text/plain; charset=utf-8", request.keep_alive());
    }
    Send(http::status::ok, std::move(body), ContentTypeFor(relative), request.keep_alive(), head);
  }

  // A refusal: its status and nothing else; `log` for those that say who
  // tried what they may not (never the target, which may hold the key).
  void Refuse(http::status status, bool log) {
    if (log) {
      WriteHubLog(JsonLine()
                      .Str("event", "web_refused")
                      .Uint("status", static_cast<unsigned>(status))
                      .Str("peer", peer_text_.c_str())
                      .Finish());
    }
    Send(status, std::string(http::obsolete_reason(status)) + "\n", "text/plain; charset=utf-8", false);
  }

  void Send(http::status status, std::string body, const char* type, bool keep, bool head = false) {
    auto response = std::make_shared<http::response<http::string_body>>(status, 11);
    response->set(http::field::content_type, type);
    response->set("X-Content-Type-Options", "nosniff");
    response->set("Content-Security-Policy", kPolicy);
    response->set(http::field::cache_control, "no-cache");
    response->set("Referrer-Policy", "no-referrer");
    if (status == http::status::method_not_allowed) response->set(http::field::allow, "GET, HEAD");
    if (set_cookie_) {
      response->set(http::field::set_cookie,
                    std::string(kKeyCookie) + "=" + state_->key + "; Path=/; HttpOnly; SameSite=Strict");
    }
    response->keep_alive(keep);
    response->content_length(body.size());
    if (!head) response->body() = std::move(body);
    auto self = shared_from_this();
    http::async_write(stream_, *response, [self, response, keep](beast::error_code ec, size_t) {
      if (!ec && keep) return self->Read();
      self->Linger();
    });
  }

  // Closes after the peer has had the answer: a close with unread bytes
  // would reset the connection, and the reset could overtake the answer.
  void Linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kLingerTimeout);
    auto self = shared_from_this();
    stream_.async_read_some(asio::buffer(drain_), [self](beast::error_code ec, size_t) {
      if (ec) {
        self->stream_.close();
        return;
      }
      self->Linger();
    });
  }

  std::shared_ptr<WebListener::State> state_;
  beast::tcp_stream stream_;
  const bool local_;
  const WebAddress peer_;
  const std::string arrival_;
  const std::string peer_text_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  bool set_cookie_ = false;
  char drain_[512];
};

}  // namespace

bool WebListener::State::Bind(const asio::ip::address& address, std::string* error, bool optional) {
  auto acceptor = std::make_unique<tcp::acceptor>(*io);
  const tcp::endpoint endpoint(address, port);
  beast::error_code ec;
  acceptor->open(endpoint.protocol(), ec);
  if (!ec && address.is_v6()) acceptor->set_option(asio::ip::v6_only(true), ec);
  if (!ec) {
    // No other socket may share the port, whatever options it sets.
    BOOL on = TRUE;
    setsockopt(acceptor->native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
               sizeof on);
    acceptor->bind(endpoint, ec);
  }
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    if (optional) return true;
    const std::string where = HostText(address.to_string()) + ":" + std::to_string(port);
    *error = ec == asio::error::address_in_use || ec == asio::error::access_denied
                 ? "web port " + where + " is in use (another hub?)"
                 : "cannot listen on " + where + ": " + ec.message();
    return false;
  }
  if (port == 0) port = acceptor->local_endpoint().port();
  acceptors.push_back(std::move(acceptor));
  return true;
}

void WebListener::State::Accept(tcp::acceptor* acceptor) {
  auto self = shared_from_this();
  acceptor->async_accept([self, acceptor](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
    if (!ec) self->Accepted(std::move(socket));
    self->Accept(acceptor);
  });
}

void WebListener::State::Accepted(tcp::socket socket) {
  beast::error_code ec;
  const tcp::endpoint local = socket.local_endpoint(ec);
  const tcp::endpoint remote = ec ? tcp::endpoint() : socket.remote_endpoint(ec);
  if (ec || connections >= kMaxWebConnections) {
    socket.close(ec);
    return;
  }
  socket.set_option(tcp::no_delay(true), ec);
  // As for the hub's TCP clients: answers beyond this wait in the client's
  // queue, where they are counted, so a page that stops reading is found out.
  socket.set_option(asio::socket_base::send_buffer_size(kSocketSendBuffer), ec);
  // Local: the connection came to 127.0.0.1 or ::1. Any other address of
  // this machine, 127.0.0.2 too, is the network's way in.
  const WebAddress arrival = ToWebAddress(local.address());
  const WebAddress peer = ToWebAddress(remote.address());
  const bool is_local = arrival.Loopback();
  const std::string peer_text = HostText(WebAddressText(peer)) + ":" + std::to_string(remote.port());
  std::make_shared<HttpSession>(shared_from_this(), std::move(socket), is_local, peer,
                                is_local ? std::string() : WebAddressText(arrival), peer_text)
      ->Read();
}

WebListener::WebListener(Hub& hub, const WebOptions& options) : state_(std::make_shared<State>(hub, options)) {}

WebListener::~WebListener() {
  try {
    Stop();
  } catch (...) {  // NOLINT(bugprone-empty-catch): at the end, a thread that cannot be joined is left
  }
}

bool WebListener::Start(std::string* error) {
  State& s = *state_;
  s.port = s.options.port;
  const bool any4 = s.options.network && s.options.listen.family == AF_INET && s.options.listen.Any();
  const bool any6 = s.options.network && s.options.listen.family == AF_INET6 && s.options.listen.Any();
  // A wildcard address takes its family's loopback in.
  if (!s.Bind(
          any4 ? asio::ip::address(asio::ip::address_v4::any()) : asio::ip::address(asio::ip::address_v4::loopback()),
          error, false)) {
    return false;
  }
  if (!s.Bind(
          any6 ? asio::ip::address(asio::ip::address_v6::any()) : asio::ip::address(asio::ip::address_v6::loopback()),
          error, !any6)) {
    return false;
  }
  if (s.options.network) {
    if (!s.options.listen.Any() && !s.options.listen.Loopback() && !s.Bind(ToAsio(s.options.listen), error, false)) {
      return false;
    }
    s.network_host = s.options.listen.Any() ? MachineAddress(s.options.listen.family) : s.options.listen_text;
    if (s.network_host.empty()) s.network_host = s.options.listen_text;
    s.key = MakeAccessKey();
    if (s.key.empty()) {
      *error = "cannot make the access key: the system gave no random bytes";
      return false;
    }
  }
  s.panels.OpenBesideProgram();
  for (auto& acceptor : s.acceptors) s.Accept(acceptor.get());
  auto state = state_;
  s.thread = std::thread([state] {
    auto guard = asio::make_work_guard(*state->io);
    state->io->run();
  });
  return true;
}

uint16_t WebListener::port() const { return state_->port; }

std::string WebListener::ReadyLine() const {
  const State& s = *state_;
  JsonLine line;
  line.Str("event", "web").Uint("port", s.port);
  line.Text("url", "http://127.0.0.1:" + std::to_string(s.port) + "/");
  if (s.options.network) {
    line.Text("network_url", "http://" + HostText(s.network_host) + ":" + std::to_string(s.port) + "/?key=" + s.key);
  }
  return line.Finish();
}

void WebListener::Stop() {
  State& s = *state_;
  if (!s.thread.joinable()) return;
  auto state = state_;
  asio::post(*s.io, [state] {
    beast::error_code ignored;
    for (auto& acceptor : state->acceptors) acceptor->close(ignored);
  });
  for (int waited = 0; waited < kStopWaitMs && s.websockets > 0; waited += 10) Sleep(10);
  s.io->stop();
  s.thread.join();
}
