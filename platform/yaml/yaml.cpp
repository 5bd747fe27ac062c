#include "platform/yaml/yaml.hpp"

#include <yaml.h>

#include <string>

namespace platform::yaml {
namespace {

constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

class Parser {
 public:
  Parser() { ready_ = yaml_parser_initialize(&parser_) != 0; }
  ~Parser() {
    if (ready_) yaml_parser_delete(&parser_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  bool Ready() const { return ready_; }
  yaml_parser_t* Get() { return &parser_; }

 private:
  yaml_parser_t parser_{};
  bool ready_ = false;
};

// Safe to delete also after a failed load: libyaml leaves the document zeroed then.
class LoadedDocument {
 public:
  LoadedDocument() = default;
  ~LoadedDocument() { yaml_document_delete(&doc_); }
  LoadedDocument(const LoadedDocument&) = delete;
  LoadedDocument& operator=(const LoadedDocument&) = delete;

  yaml_document_t* Get() { return &doc_; }

 private:
  yaml_document_t doc_{};
};

std::string ErrorText(const yaml_parser_t& parser) {
  if (parser.error == YAML_MEMORY_ERROR) return "yaml: out of memory";
  std::string problem = parser.problem != nullptr ? parser.problem : "unknown error";
  // The reader decodes ahead of the scanner, so an encoding fault has a byte offset but no line.
  if (parser.error == YAML_READER_ERROR) {
    return "yaml: " + problem + " at byte offset " + std::to_string(parser.problem_offset);
  }

  const std::size_t line = parser.problem_mark.line + 1;
  std::string text = "yaml: line " + std::to_string(line) + ": " + problem;
  if (parser.context != nullptr) {
    const std::size_t contextLine = parser.context_mark.line + 1;
    if (contextLine == line) {
      text += std::string(" (") + parser.context + ")";
    } else {
      text += std::string(" (") + parser.context + " at line " + std::to_string(contextLine) + ")";
    }
  }
  return text;
}

std::string_view Chars(const yaml_char_t* text) { return text != nullptr ? reinterpret_cast<const char*>(text) : ""; }

// libyaml numbers its nodes from 1.
std::size_t Index(int id) { return static_cast<std::size_t>(id - 1); }

Node Copy(const yaml_node_t& in) {
  Node out;
  out.tag = Chars(in.tag);
  out.line = static_cast<int>(in.start_mark.line) + 1;
  switch (in.type) {
    case YAML_SEQUENCE_NODE:
      out.kind = Kind::Sequence;
      for (const yaml_node_item_t* item = in.data.sequence.items.start; item != in.data.sequence.items.top; ++item) {
        out.items.push_back(Index(*item));
      }
      break;
    case YAML_MAPPING_NODE:
      out.kind = Kind::Mapping;
      for (const yaml_node_pair_t* pair = in.data.mapping.pairs.start; pair != in.data.mapping.pairs.top; ++pair) {
        out.pairs.push_back(Pair{Index(pair->key), Index(pair->value)});
      }
      break;
    default:
      out.kind = Kind::Scalar;
      out.text.assign(reinterpret_cast<const char*>(in.data.scalar.value), in.data.scalar.length);
      out.plain = in.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
      break;
  }
  return out;
}

}  // namespace

Result<Document> Load(std::string_view text) {
  Parser parser;
  if (!parser.Ready()) return Fail("yaml: out of memory");
  // The encoding (UTF-8, or UTF-16 after its byte-order mark) is detected by libyaml.
  yaml_parser_set_input_string(parser.Get(), reinterpret_cast<const unsigned char*>(text.data()), text.size());

  LoadedDocument loaded;
  if (yaml_parser_load(parser.Get(), loaded.Get()) == 0) return Fail(ErrorText(*parser.Get()));

  Document doc;
  const yaml_document_t& raw = *loaded.Get();
  doc.nodes.reserve(static_cast<std::size_t>(raw.nodes.top - raw.nodes.start));
  for (const yaml_node_t* node = raw.nodes.start; node != raw.nodes.top; ++node) doc.nodes.push_back(Copy(*node));
  return doc;
}

bool IsNull(const Node& node) {
  if (node.tag == std::string(kCoreTagPrefix) + "null") return true;
  if (node.kind != Kind::Scalar || !node.plain) return false;
  if (node.text.empty()) return true;
  if (node.tag != std::string(kCoreTagPrefix) + "str") return false;
  return node.text == "~" || node.text == "null" || node.text == "Null" || node.text == "NULL";
}

std::string ShortTag(std::string_view tag) {
  if (tag.starts_with(kCoreTagPrefix)) return "!!" + std::string(tag.substr(kCoreTagPrefix.size()));
  return std::string(tag);
}

}  // namespace platform::yaml
