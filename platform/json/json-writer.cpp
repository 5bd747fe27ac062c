#include "platform/json/json.hpp"

namespace platform::json {

void AppendString(std::string& out, std::string_view text) { out += '"'; out += text; out += '"'; }
void Writer::Separate() { if (needComma_) out_ += ','; }
void Writer::BeginObject() { Separate(); out_ += '{'; needComma_ = false; }
void Writer::EndObject() { out_ += '}'; needComma_ = true; }
void Writer::Key(std::string_view key) { Separate(); AppendString(out_, key); out_ += ':'; needComma_ = false; }
void Writer::String(std::string_view value) { Separate(); AppendString(out_, value); needComma_ = true; }

}  // namespace platform::json
