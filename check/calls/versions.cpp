#include "check/calls/versions.hpp"

#include <utility>

#include "check/calls/string-list.hpp"
#include "matrix-client/request.hpp"

namespace check::calls {

platform::Result<std::vector<std::string>> ReadVersionsAnswer(std::string_view body) {
  return ReadStringListAnswer(body, "versions answer", "versions");
}

platform::Result<std::vector<std::string>> GetVersions(matrixclient::Client& client) {
  // The prefix without its version segment, for this one call; put back before anything else.
  std::vector<std::string> unversioned(client.Prefix.begin(), client.Prefix.end() - 1);
  std::vector<std::string> versioned = std::exchange(client.Prefix, std::move(unversioned));
  auto versions =
      Perform(client, {.method = "GET", .segments = {"versions"}, .body = std::nullopt}, ReadVersionsAnswer);
  client.Prefix = std::move(versioned);
  return versions;
}

}  // namespace check::calls
