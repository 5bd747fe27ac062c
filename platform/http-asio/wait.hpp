#pragma once

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace platform::http {

using Clock = std::chrono::steady_clock;

// The end of a request's time limit.
struct Deadline {
  Clock::time_point at;
  std::chrono::milliseconds limit;

  std::string Text() const { return "timed out after " + std::to_string(limit.count()) + " ms"; }
};

// Starts one asynchronous operation and runs the loop until it has completed: blocking calls
// whose time limits come from the streams' expiry (a timed-out operation ends with
// boost::beast::error::timeout).
template <class Start>
boost::system::error_code Wait(boost::asio::io_context& io, Start&& start) {
  std::optional<boost::system::error_code> result;
  start([&result](boost::system::error_code error, auto&&...) { result = error; });
  io.restart();
  while (!result && io.run_one() > 0) {
  }
  return result.value_or(boost::asio::error::operation_aborted);
}

}  // namespace platform::http
