#pragma once

// The texts that no output may show, whatever a server echoes: the configured password, the
// access token, the password of the homeserver URL and those of the proxy variables.

#include <string>
#include <string_view>
#include <vector>

namespace matrixclient {

class Secrets {
 public:
  // The configured password, the password of the homeserver URL (as written and percent-decoded,
  // with the Basic credentials its user information becomes) and those of the proxy variables.
  static Secrets OfRun(std::string_view password, std::string_view homeserverUrl);

  void Add(std::string_view secret);
  // "user:password" as written in a URL (percent escapes allowed): the password, and the Basic
  // credentials that the whole is sent as.
  void AddUserinfo(std::string_view userinfo);

  // The text with each secret, as it is and in the forms a server may echo it in (escaped for
  // JSON as this client writes it and in ASCII only, percent-encoded, quoted with backslashes),
  // written as xxxxx.
  std::string Hide(std::string_view text) const;

 private:
  std::vector<std::string> forms_;  // longest first, so that no part of a longer form is left
};

}  // namespace matrixclient
