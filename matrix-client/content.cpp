#include "matrix-client/content.hpp"

namespace matrixclient {

MessageContent BuildMessageContent(std::string_view msg) { return {"m.text", std::string(msg), "", ""}; }

std::string ContentJson(const MessageContent&) { return "{}"; }

}  // namespace matrixclient
