#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::http {

// Reads one answer with Beast's framing rules, keeping only what the client uses: the status,
// the reason phrase as received, Location, whether the framing was sound, and the body. Unlike
// Beast's message parser it puts no limit of its own on a single field: the head's bound is the
// caller's, counted over the head as a whole.
class ResponseParser : public boost::beast::http::basic_parser<false> {
 public:
  int Status() const { return status_; }
  const std::string& Reason() const { return reason_; }
  const std::string& Location() const { return location_; }
  std::string& Body() { return body_; }
  // Framing that a careful reader repairs or guesses at (Transfer-Encoding in an HTTP/1.0 answer,
  // a repeated or listed Content-Length): the answer is read, but the connection is not used again.
  bool DoubtfulFraming() const { return (version_ < 11 && transferEncoding_) || contentLengths_ > 1; }

 private:
  using error_code = boost::beast::error_code;
  using string_view = boost::beast::string_view;

  void on_request_impl(boost::beast::http::verb, string_view, string_view, int, error_code&) override {}
  void on_response_impl(int code, string_view reason, int version, error_code&) override;
  void on_field_impl(boost::beast::http::field name, string_view, string_view value, error_code&) override;
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  std::size_t on_body_impl(string_view body, error_code&) override;
  void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code&) override;
  void on_finish_impl(error_code&) override {}

  int status_ = 0;
  int version_ = 11;
  std::string reason_;
  std::string location_;
  bool hasLocation_ = false;
  bool transferEncoding_ = false;
  int contentLengths_ = 0;  // values of Content-Length, over all its fields
  std::string body_;
};

}  // namespace platform::http
