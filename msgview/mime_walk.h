#pragma once
// The MIME walk: the message parsed, its leaves listed, the part that becomes the page
// chosen, and the part a reference of that page names found.
#include <gmime/gmime.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mime_parts.h"

namespace msgview {

// The message (headers first) as GMime reads it; holds null when it is none.
Ref<GMimeMessage> ParseMessage(std::string_view message);

// A leaf of the message's tree.
struct MessagePart {
  GMimeObject* object = nullptr;
  std::string mimeType;
  std::string fileName;  // as the message names it, UTF-8
  bool attachment = false;
  bool listed = true;  // false for the body and the representations an alternative did not choose
};

// The leaves of a message in their order, the body among them, and the names the page's
// references may use for them (Content-ID, Content-Location, file name).
class MessageParts {
 public:
  explicit MessageParts(GMimeObject* root);
  MessageParts(const MessageParts&) = delete;
  MessageParts& operator=(const MessageParts&) = delete;

  const std::vector<MessagePart>& parts() const { return m_parts; }
  // The displayable part: text/html where there is one, else text/plain; null when none.
  GMimePart* body() const { return m_body; }
  bool bodyIsHtml() const { return m_bodyIsHtml; }
  // The base URL the body's relative references resolve against.
  std::string bodyBase() const;
  // The index of the part a reference of the page names (cid:, a location, a plain file
  // name); none for an unknown name, a name two parts share, or the body itself.
  std::optional<size_t> find(std::string_view url) const;

 private:
  void collect(GMimeObject* object, const std::string& inheritedBase);
  void markAlternatives(GMimeObject* object, bool listed);

  std::vector<MessagePart> m_parts;
  std::map<std::string, size_t> m_byId, m_byLocation, m_byName;
  std::map<GMimeObject*, std::string> m_bases;
  GMimePart* m_body = nullptr;
  bool m_bodyIsHtml = false;
};

}  // namespace msgview
