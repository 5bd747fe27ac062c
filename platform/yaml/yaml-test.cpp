/*
 * Feeds short YAML texts to the loader and checks the flat node list that comes back. Nodes are
 * reached by index: nodes[0] is the root, and its pairs or items hold the indices of further
 * nodes. Each loading test first asserts that the load succeeded, because the result is
 * dereferenced right after. The null and short-tag helpers are checked on top of the same model.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "platform/yaml/yaml.hpp"

namespace {

namespace yaml = platform::yaml;

// The stream ends before any node event arrives, which counts as success with an empty list, so
// callers must check for that before reading nodes[0].
TEST(YamlLoad, NoDocumentGivesNoNodes) {
  for (const char* text : {"", "# only a comment\n", "\n\n"}) {
    auto doc = yaml::Load(text);
    ASSERT_TRUE(doc.has_value()) << doc.error().text;
    EXPECT_TRUE(doc->nodes.empty()) << text;
  }
}

TEST(YamlLoad, AliasesShareTheAnchoredNode) {
  auto doc = yaml::Load("a: &x [1, 2]\nb: *x\nc: *x\n");
  ASSERT_TRUE(doc.has_value()) << doc.error().text;
  const yaml::Node& root = doc->nodes[0];
  ASSERT_EQ(root.pairs.size(), 3u);
  // Indices are compared, not contents: the sequence is node 2, and both aliases must store 2
  // rather than point to a copy.
  EXPECT_EQ(root.pairs[1].value, root.pairs[0].value);
  EXPECT_EQ(root.pairs[2].value, root.pairs[0].value);
  // root, three keys, the sequence and its two items
  EXPECT_EQ(doc->nodes.size(), 7u);
}

TEST(YamlLoad, KeepsTagStyleAndLine) {
  auto doc = yaml::Load("a: 1\nb:\n  !t x\nc: 'q'\n");
  ASSERT_TRUE(doc.has_value()) << doc.error().text;
  const yaml::Node& root = doc->nodes[0];
  const yaml::Node& b = doc->nodes[root.pairs[1].value];
  EXPECT_EQ(b.tag, "!t");
  EXPECT_EQ(b.text, "x");
  EXPECT_TRUE(b.plain);
  EXPECT_EQ(b.line, 3);
  const yaml::Node& c = doc->nodes[root.pairs[2].value];
  EXPECT_EQ(c.tag, "tag:yaml.org,2002:str");
  EXPECT_FALSE(c.plain);
  EXPECT_EQ(c.line, 4);
}

TEST(YamlLoad, AnchorGivenAgainNamesTheLatestNode) {
  auto doc = yaml::Load("a: &x 1\nb: *x\nc: &x [2]\nd: *x\n");
  ASSERT_TRUE(doc.has_value()) << doc.error().text;
  const yaml::Node& root = doc->nodes[0];
  ASSERT_EQ(root.pairs.size(), 4u);
  // The scalar 1 is node 2 and the sequence is node 5; b keeps 2 because an alias is resolved when
  // it is met, before x is given again.
  EXPECT_EQ(root.pairs[1].value, root.pairs[0].value);
  EXPECT_EQ(root.pairs[3].value, root.pairs[2].value);
}

TEST(YamlLoad, TellsAWrittenTagFromNone) {
  auto doc = yaml::Load("a: x\nb: !!str x\nc: ! x\nd: 'x'\ne: !t [x]\n");
  ASSERT_TRUE(doc.has_value()) << doc.error().text;
  const yaml::Node& root = doc->nodes[0];
  const bool want[] = {false, true, true, false, true};
  ASSERT_EQ(root.pairs.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const yaml::Node& value = doc->nodes[root.pairs[i].value];
    EXPECT_EQ(value.tagged, want[i]) << i;
    // The first four tags are equal, so only the tagged flag separates a written tag from a
    // default one.
    EXPECT_EQ(value.tag, i < 4 ? "tag:yaml.org,2002:str" : "!t") << i;
  }
}

TEST(YamlIsNull, NullForms) {
  struct Case {
    const char* text;
    bool null;
  };
  for (const Case& c :
       {Case{"a:", true}, Case{"a: ~", true}, Case{"a: null", true}, Case{"a: Null", true}, Case{"a: NULL", true},
        Case{"a: !!null x", true}, Case{"a: !t", true}, Case{"a: nULL", false}, Case{"a: 'null'", false},
        Case{"a: \"\"", false}, Case{"a: !t null", false}, Case{"a: []", false}, Case{"a: 0", false},
        Case{"a: !!str null", false}, Case{"a: ! ~", false}, Case{"a: !", true},
        // An explicit string tag makes the empty text a string.
        Case{"a: !!str", false}, Case{"a: !<tag:yaml.org,2002:str>", false}, Case{"[!!str ]", false},
        Case{"--- !!str", false}}) {
    auto doc = yaml::Load(c.text);
    ASSERT_TRUE(doc.has_value()) << doc.error().text;
    const yaml::Node& root = doc->nodes[0];
    // The node under test is the first value, the first item or, for a scalar document, the root
    // itself at index 0.
    const std::size_t value = root.kind == yaml::Kind::Mapping    ? root.pairs[0].value
                              : root.kind == yaml::Kind::Sequence ? root.items[0]
                                                                  : 0;
    EXPECT_EQ(yaml::IsNull(doc->nodes[value]), c.null) << c.text;
  }
}

TEST(YamlShortTag, CoreTagsAbbreviated) {
  EXPECT_EQ(yaml::ShortTag("tag:yaml.org,2002:seq"), "!!seq");
  EXPECT_EQ(yaml::ShortTag("!local"), "!local");
}

}  // namespace
