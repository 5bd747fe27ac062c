#pragma once

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>

namespace platform::http {

using Clock = std::chrono::steady_clock;

// The end of a request's time limit.
struct Deadline {
  Clock::time_point at;
  std::chrono::milliseconds limit;

  // In seconds where the limit is whole seconds, as the bot's own limits are ("30 s", "180 s").
  std::string Text() const {
    const auto count = limit.count();
    return "timed out after " +
           (count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms");
  }

  // The end of a step's own limit from now, or this one when it comes first.
  Deadline Within(std::chrono::milliseconds stepLimit) const {
    const auto stepEnd = Clock::now() + stepLimit;
    return stepEnd < at ? Deadline{stepEnd, stepLimit} : *this;
  }
};

// Starts one asynchronous operation and runs the loop until it has completed: blocking calls
// whose time limits come from the streams' expiry (a timed-out operation ends with
// boost::beast::error::timeout). A stream's own timer is not enough when every read finds data
// (it is cancelled and armed again by each read before it can fire), so the deadline is also
// looked at after every handler the loop runs: once it has passed, `stop` closes the stream,
// the operation ends and the wait reports the time-out.
// `transferred` receives the byte count of operations that report one.
template <class Stop, class Start>
boost::system::error_code Wait(boost::asio::io_context& io, const Deadline& by, Stop&& stop, Start&& start,
                               std::size_t* transferred = nullptr) {
  if (Clock::now() >= by.at) return boost::beast::error::timeout;
  std::optional<boost::system::error_code> result;
  start([&result, transferred](boost::system::error_code error, auto&&... more) {
    result = error;
    if constexpr (sizeof...(more) == 1 && (std::is_same_v<std::decay_t<decltype(more)>, std::size_t> && ...)) {
      if (transferred != nullptr) ((*transferred = static_cast<std::size_t>(more)), ...);
    }
  });
  io.restart();
  bool stopped = false;
  while (!result && io.run_one() > 0) {
    if (!result && !stopped && Clock::now() >= by.at) {
      stop();
      stopped = true;
    }
  }
  if (stopped) return boost::beast::error::timeout;
  return result.value_or(boost::asio::error::operation_aborted);
}

}  // namespace platform::http
