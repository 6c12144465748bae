#pragma once
// Just enough of the HTML tokenizer to find tags, their attributes, comments and the raw
// text of elements whose content is not markup: for the edits of a page's outline, where
// positions in the text as written matter and the tree does not.
#include <string>
#include <string_view>
#include <vector>

namespace msgview {

struct Attribute {
  std::string name;  // lower case
  std::string_view nameText;
  std::string_view raw;  // the value as written, entities not decoded
  char quote = 0;
  bool hasValue = false;
};

enum class Kind { Text, Comment, Declaration, StartTag, EndTag, RawText };

struct Token {
  Kind kind = Kind::Text;
  size_t begin = 0;
  size_t end = 0;
  std::string name;  // tags: lower case
  std::string_view nameText;
  bool selfClosing = false;
  std::vector<Attribute> attributes;
};

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view html) : m_html(html) {}

  // The next token; false at the end of the text.
  bool next(Token& t);

 private:
  size_t findRawEnd(const std::string& element) const;
  size_t readTagName(Token& t, size_t start) const;
  void parseStartTag(Token& t);

  std::string_view m_html;
  size_t m_pos = 0;
  std::string m_rawEnd;
};

}  // namespace msgview
