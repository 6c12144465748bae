#include "mime_walk.h"

#include "ascii.h"
#include "url_resolve.h"
#include "util/percent.h"

namespace msgview {

using exam::PercentDecodeLenient;

namespace {

std::string TrimmedHeader(GMimeObject* object, const char* header) {
  std::string value = Str(g_mime_object_get_header(object, header));
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
  return value;
}

std::string WithoutAngleBrackets(std::string id) {
  if (id.size() > 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
  return id;
}

// The displayable part: html asks for text/html, else text/plain is taken.
GMimePart* FindBody(GMimeObject* object, bool html) {
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    const int count = g_mime_multipart_get_count(multipart);
    const std::string type = MimeType(object);
    if (type == "multipart/alternative") {
      for (int i = count - 1; i >= 0; --i) {  // the last alternative is the richest
        if (GMimePart* p = FindBody(g_mime_multipart_get_part(multipart, i), html)) return p;
      }
      return nullptr;
    }
    if (type == "multipart/related") {
      if (count == 0) return nullptr;
      GMimeObject* start = g_mime_multipart_get_part(multipart, 0);
      const std::string startId =
          WithoutAngleBrackets(Str(g_mime_object_get_content_type_parameter(object, "start")));
      for (int i = 0; i < count && !startId.empty(); ++i) {
        GMimeObject* child = g_mime_multipart_get_part(multipart, i);
        if (Str(g_mime_object_get_content_id(child)) == startId) start = child;
      }
      return FindBody(start, html);
    }
    for (int i = 0; i < count; ++i) {
      GMimeObject* child = g_mime_multipart_get_part(multipart, i);
      if (IsAttachment(child)) continue;
      if (GMimePart* p = FindBody(child, html)) return p;
    }
    return nullptr;
  }
  if (!GMIME_IS_PART(object)) return nullptr;
  const std::string type = MimeType(object);
  return type == (html ? "text/html" : "text/plain") ? GMIME_PART(object) : nullptr;
}

// The name a leaf gives itself: its file name, a message's subject, else the last segment
// of its location.
std::string PartFileName(GMimeObject* object, const std::string& location) {
  std::string name;
  if (GMIME_IS_PART(object)) {
    name = Str(g_mime_part_get_filename(GMIME_PART(object)));
  } else if (GMIME_IS_MESSAGE_PART(object)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    std::string subject = inner ? Str(g_mime_message_get_subject(inner)) : "";
    name = Str(g_mime_object_get_content_disposition_parameter(object, "filename"));
    if (name.empty() && !subject.empty()) name = subject + ".eml";
  }
  if (name.empty() && !location.empty()) {
    std::string path = location.substr(0, location.find_first_of("?#"));
    name = PercentDecodeLenient(path.substr(path.find_last_of('/') + 1));
  }
  return name;
}

}  // namespace

Ref<GMimeMessage> ParseMessage(std::string_view message) {
  g_mime_init();
  Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(message.data(), message.size()));
  Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  GMimeParserOptions* options = g_mime_parser_options_new();
  // Raw 8-bit header text came with the paper, whose code page is GBK; many GBK names
  // are valid UTF-8 as well ("图" is), so GBK is tried first.
  const char* fallback[] = {"GB18030", "UTF-8", nullptr};
  g_mime_parser_options_set_fallback_charsets(options, fallback);
  g_mime_parser_options_set_rfc2047_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
  g_mime_parser_options_set_parameter_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
  GMimeMessage* parsed = g_mime_parser_construct_message(parser.get(), options);
  g_mime_parser_options_free(options);
  return Ref<GMimeMessage>(parsed);
}

MessageParts::MessageParts(GMimeObject* root) {
  collect(root, "");
  m_body = FindBody(root, true);
  m_bodyIsHtml = m_body != nullptr;
  if (!m_body) m_body = FindBody(root, false);
  markAlternatives(root, true);
  for (MessagePart& part : m_parts) {
    if (part.object == GMIME_OBJECT(m_body)) part.listed = false;
  }
}

std::string MessageParts::bodyBase() const {
  auto it = m_bases.find(GMIME_OBJECT(m_body));
  return it == m_bases.end() ? std::string() : it->second;
}

void MessageParts::collect(GMimeObject* object, const std::string& inheritedBase) {
  std::string base = inheritedBase;
  for (const char* header : {"Content-Base", "Content-Location"}) {
    const std::string value = TrimmedHeader(object, header);
    if (!value.empty()) base = Absolute(value, base);
  }
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
      collect(g_mime_multipart_get_part(multipart, i), base);
    return;
  }
  const std::string location = TrimmedHeader(object, "Content-Location");
  MessagePart part;
  part.object = object;
  part.mimeType = MimeType(object);
  part.attachment = IsAttachment(object);
  part.fileName = PartFileName(object, location);
  m_bases[object] = base;
  const size_t index = m_parts.size();
  std::string id = Str(g_mime_object_get_content_id(object));
  if (!id.empty()) {
    m_byId.emplace(id, index);
    m_byId.emplace(Lower(id), index);
  }
  if (!location.empty()) {
    m_byLocation.emplace(location, index);
    m_byLocation.emplace(Absolute(location, inheritedBase), index);
  }
  if (!part.fileName.empty()) {
    auto [it, inserted] = m_byName.emplace(part.fileName, index);
    if (!inserted) it->second = SIZE_MAX;  // ambiguous: match no file name
  }
  m_parts.push_back(part);
}

// Representations an alternative did not choose are not offered as attachments.
void MessageParts::markAlternatives(GMimeObject* object, bool listed) {
  if (!GMIME_IS_MULTIPART(object)) {
    if (!listed) {
      for (MessagePart& part : m_parts) {
        if (part.object == object) part.listed = false;
      }
    }
    return;
  }
  GMimeObject* body = GMIME_OBJECT(m_body);
  GMimeMultipart* multipart = GMIME_MULTIPART(object);
  const int count = g_mime_multipart_get_count(multipart);
  const bool alternative = MimeType(object) == "multipart/alternative";
  const bool holdsBody = body && Contains(object, body);
  for (int i = 0; i < count; ++i) {
    GMimeObject* child = g_mime_multipart_get_part(multipart, i);
    bool keep = listed;
    if (alternative) keep = listed && (holdsBody ? Contains(child, body) : i == count - 1);
    markAlternatives(child, keep);
  }
}

std::optional<size_t> MessageParts::find(std::string_view url) const {
  if (url.empty()) return std::nullopt;
  std::optional<size_t> index;
  auto lookup = [&](const std::map<std::string, size_t>& map, const std::string& key) {
    auto it = map.find(key);
    if (!index && it != map.end() && it->second != SIZE_MAX) index = it->second;
  };
  if (Lower(url.substr(0, 4)) == "cid:") {
    const std::string id = WithoutAngleBrackets(PercentDecodeLenient(url.substr(4)));
    lookup(m_byId, id);
    lookup(m_byId, Lower(id));
  } else {
    const std::string base = bodyBase();
    std::string plain(url.substr(0, url.find('#')));
    lookup(m_byLocation, plain);
    lookup(m_byLocation, Absolute(plain, base));
    lookup(m_byLocation, PercentDecodeLenient(plain));
    lookup(m_byLocation, Absolute(PercentDecodeLenient(plain), base));
    if (!HasScheme(plain) && plain.find('/') == std::string::npos) {
      lookup(m_byName, plain);
      lookup(m_byName, PercentDecodeLenient(plain));
    }
  }
  if (!index || m_parts[*index].object == GMIME_OBJECT(m_body)) return std::nullopt;
  return index;
}

}  // namespace msgview
