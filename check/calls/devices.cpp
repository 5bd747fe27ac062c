/*
 * Fetches the account's devices and reduces the answer to their IDs. GetDevices hands the request
 * to Perform together with ReadDevicesAnswer, which turns the body into the list. The reader walks
 * the members of the top object, then the elements of the array, and the first wrong type on the
 * way ends it with an error.
 */
#include "check/calls/devices.hpp"

#include "matrix-client/request.hpp"
#include "platform/json/json-record.hpp"

namespace check::calls {

using platform::json::Kind;
using platform::json::Value;

platform::Result<std::vector<std::string>> ReadDevicesAnswer(std::string_view body) {
  auto top = platform::json::Read(body);
  if (!top) return std::unexpected(std::move(top.error()));
  std::vector<std::string> devices;
  if (top->kind() == Kind::Null) return devices;
  if (top->kind() != Kind::Object)
    return platform::Fail(platform::json::Mismatch(top->kind(), "devices answer", "object"));
  auto read = ForEachMember(*top, [&](std::string_view key, const Value& value) -> platform::Result<void> {
    // A null returns before the clear below, so it leaves a list read from an earlier "devices" as
    // it was.
    if (key != "devices" || value.kind() == Kind::Null) return {};
    if (value.kind() != Kind::Array)
      return platform::Fail(platform::json::Mismatch(value.kind(), "\"devices\"", "array"));
    // A repeated key must replace the earlier list: [A] followed by [] ends empty.
    devices.clear();
    return ForEachElement(value, [&](const Value& element) -> platform::Result<void> {
      // Declared per element, so a device without an ID yields an empty text and not its
      // neighbour's ID.
      std::string id;
      auto device = ReadObject(element, "an element of \"devices\"",
                               [&](std::string_view name, const Value& member) -> platform::Result<void> {
                                 if (name == "device_id") return ReadString(member, "\"device_id\"", id);
                                 return {};
                               });
      if (!device) return device;
      devices.push_back(std::move(id));
      return {};
    });
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return devices;
}

platform::Result<std::vector<std::string>> GetDevices(matrixclient::Client& client) {
  return Perform(client, {.method = "GET", .segments = {"devices"}, .body = std::nullopt}, ReadDevicesAnswer);
}

}  // namespace check::calls
