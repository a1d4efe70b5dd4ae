#include "editor/jsonc.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vornmcp {
namespace {

// Without comments and trailing commas the scanner must agree with a strict JSON reader.
TEST(EditorJsonc, AcceptsExactlyWhatStrictJsonAcceptsWhenThereAreNoComments) {
  const std::vector<std::string> texts = {
      R"({"url": "http://example.test/a//b", "glob": "/*.ts"})",
      R"({"q": "say \"hi\" \\", "e": "\u00e9\ud83d\ude00\/\b\f\n\r\t"})",
      R"([0, -0, 1.5, -2e10, 3E+2, 4e-1, true, false, null, {}, []])",
      "\"\xEF\xBB\xBF\" ",
      R"({"a": 01})",
      R"({"a": -})",
      R"({"a": 1.})",
      R"({"a": .5})",
      R"({"a": 1e})",
      R"({"a": +1})",
      R"({"a": tru})",
      R"({"a": "\x"})",
      R"({"a": "\u12"})",
      R"({"a": "\ud800"})",
      R"({"a": "\udc00\ud800"})",
      "{\"a\": \"tab\there\"}",
      R"({"a" 1})",
      R"({a: 1})",
      R"({"a": 1 "b": 2})",
      R"({"a": 1}})",
      R"({"a": [1 2]})",
      R"("unclosed)",
      "",
      "   ",
  };
  for (const std::string& text : texts) {
    const bool strict = !nlohmann::json::parse(text, nullptr, false).is_discarded();
    EXPECT_EQ(scan_jsonc(text).has_value(), strict) << text;
  }
}

TEST(EditorJsonc, KeepsMemberSpansNamesAndTrailingCommas) {
  const std::string text = "\xEF\xBB\xBF// top\n{ \"a\\u0062\": [1, 2,], /* \"x\": 0 */\n  \"c\": {\"d\": null,},\n}";
  auto document = scan_jsonc(text);
  ASSERT_TRUE(document) << document.error();
  const JsoncValue& root = document->root;
  ASSERT_EQ(root.kind, JsoncKind::object);
  EXPECT_EQ(text.substr(root.begin, root.end - root.begin), text.substr(text.find('{')));
  ASSERT_EQ(root.members.size(), 2u);
  EXPECT_EQ(root.members[0].name, "ab");
  EXPECT_EQ(text.substr(root.members[0].name_begin, root.members[0].name_end - root.members[0].name_begin),
            "\"a\\u0062\"");
  EXPECT_EQ(root.members[0].value.kind, JsoncKind::array);
  EXPECT_EQ(text.substr(root.members[0].value.begin, root.members[0].value.end - root.members[0].value.begin),
            "[1, 2,]");
  const JsoncMember* c = find_member(root, "c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(text.substr(c->value.begin, c->value.end - c->value.begin), "{\"d\": null,}");
  EXPECT_EQ(c->value.members.at(0).value.kind, JsoncKind::null);
  EXPECT_EQ(find_member(root, "x"), nullptr);

  const std::string strict = without_trailing_commas(text, *document);
  EXPECT_EQ(strict.size(), text.size());
  EXPECT_EQ(document->trailing_commas.size(), 3u);
  EXPECT_EQ(nlohmann::json::parse(strict, nullptr, true, true),
            nlohmann::json::parse(R"({"ab": [1, 2], "c": {"d": null}})"));
}

TEST(EditorJsonc, TheLastOfTwoEqualNamesIsTheOneFound) {
  auto document = scan_jsonc(R"({"a": 1, "a": 2})");
  ASSERT_TRUE(document);
  EXPECT_EQ(find_member(document->root, "a"), &document->root.members[1]);
}

}  // namespace
}  // namespace vornmcp
