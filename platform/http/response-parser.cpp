#include "platform/http/response-parser.hpp"

#include <algorithm>

namespace platform::http {

void ResponseParser::on_response_impl(int code, string_view reason, int version, error_code&) {
  status_ = code;
  version_ = version;
  reason_.assign(reason.data(), reason.size());
}

void ResponseParser::on_field_impl(boost::beast::http::field name, string_view, string_view value, error_code&) {
  namespace bh = boost::beast::http;
  if (name == bh::field::location && !hasLocation_) {
    location_.assign(value.data(), value.size());
    hasLocation_ = true;
  } else if (name == bh::field::transfer_encoding) {
    transferEncoding_ = true;
  } else if (name == bh::field::content_length) {
    contentLengths_ += 1 + static_cast<int>(std::count(value.begin(), value.end(), ','));
  }
}

std::size_t ResponseParser::on_body_impl(string_view body, error_code&) {
  body_.append(body.data(), body.size());
  return body.size();
}

std::size_t ResponseParser::on_chunk_body_impl(std::uint64_t, string_view body, error_code&) {
  body_.append(body.data(), body.size());
  return body.size();
}

}  // namespace platform::http
