#include "convert.h"

#include <gmime/gmime.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "ascii.h"
#include "charset.h"
#include "file_names.h"
#include "header_start.h"
#include "html_edit.h"
#include "mime_parts.h"
#include "safe_write.h"
#include "url_resolve.h"
#include "util/percent.h"
#include "util/text.h"

namespace msgview {
namespace {

std::filesystem::path Utf8Path(std::string_view name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string Utf8Name(const std::filesystem::path& path) {
  std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

bool ShownAsImage(const std::string& mimeType) {
  return mimeType == "image/png" || mimeType == "image/jpeg" || mimeType == "image/jpg" ||
         mimeType == "image/pjpeg" || mimeType == "image/gif" || mimeType == "image/bmp" ||
         mimeType == "image/webp";
}

std::string SizeText(size_t bytes) {
  std::ostringstream out;
  out.precision(1);
  out << std::fixed;
  if (bytes < 1024)
    out << bytes << " B";
  else if (bytes < 1024 * 1024)
    out << bytes / 1024.0 << " KB";
  else
    out << bytes / (1024.0 * 1024.0) << " MB";
  return out.str();
}

struct PartRecord {
  GMimeObject* object = nullptr;
  std::string mimeType;
  std::string fileName;  // as the message names it, UTF-8
  bool attachment = false;
  bool listed = true;       // false for the representations an alternative did not choose
  bool referenced = false;  // the page refers to it
  bool written = false;
  bool failed = false;
  std::string href;
  std::string savedName;
  size_t size = 0;
};

class Converter {
 public:
  Converter(const std::filesystem::path& folder, const std::vector<std::string>& reserved,
            std::ostream& log)
      : m_folder(folder), m_log(log) {
    for (const std::string& name : reserved) m_names.reserve(name);
  }

  Conversion Run(std::string_view saved) {
    Conversion result;
    std::optional<size_t> start = FindHeaderStart(saved);
    if (!start) return Fail("no MIME header found in the question");
    if (*start > 0) m_log << "msgview: skipped " << *start << " bytes before the MIME headers\n";
    std::string_view message = saved.substr(*start);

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
    Ref<GMimeMessage> parsed(g_mime_parser_construct_message(parser.get(), options));
    g_mime_parser_options_free(options);
    if (!parsed.get()) return Fail("the question is not a MIME message");
    GMimeObject* root = g_mime_message_get_mime_part(parsed.get());
    if (!root) return Fail("the message has no body");
    m_subject = Str(g_mime_message_get_subject(parsed.get()));

    Collect(root, "");
    GMimePart* body = FindBody(root, true);
    bool html = body != nullptr;
    if (!body) body = FindBody(root, false);
    MarkAlternatives(root, GMIME_OBJECT(body), true);

    bool anyPart = false;
    for (PartRecord& r : m_parts) {
      if (r.object == GMIME_OBJECT(body)) r.listed = false;
      anyPart = anyPart || r.listed;
    }
    if (!body && !anyPart) {
      return Fail(GMIME_IS_MULTIPART(root)
                      ? "no usable body: the multipart has no parts (broken boundary?)"
                      : "no usable body in the message");
    }

    std::string page =
        body ? (html ? HtmlPage(GMIME_PART(body)) : PlainPage(GMIME_PART(body))) : Skeleton("");
    page = InsertAtBodyEnd(page, Appendix());
    result.ok = true;
    result.complete = m_complete;
    result.page = GbkWithReferences(InsertPageMetas(page));
    return result;
  }

 private:
  Conversion Fail(const std::string& reason) {
    m_log << "msgview: " << reason << "\n";
    Conversion c;
    c.reason = reason;
    c.page = CannotShowPage(reason);
    return c;
  }

  void Collect(GMimeObject* object, const std::string& inheritedBase) {
    std::string base = inheritedBase;
    for (const char* header : {"Content-Base", "Content-Location"}) {
      std::string value = Str(g_mime_object_get_header(object, header));
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
      if (!value.empty()) base = Absolute(value, base);
    }
    if (GMIME_IS_MULTIPART(object)) {
      GMimeMultipart* multipart = GMIME_MULTIPART(object);
      for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
        Collect(g_mime_multipart_get_part(multipart, i), base);
      return;
    }
    PartRecord r;
    r.object = object;
    r.mimeType = MimeType(object);
    r.attachment = IsAttachment(object);
    if (GMIME_IS_PART(object)) {
      r.fileName = Str(g_mime_part_get_filename(GMIME_PART(object)));
    } else if (GMIME_IS_MESSAGE_PART(object)) {
      GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
      std::string subject = inner ? Str(g_mime_message_get_subject(inner)) : "";
      r.fileName = Str(g_mime_object_get_content_disposition_parameter(object, "filename"));
      if (r.fileName.empty() && !subject.empty()) r.fileName = subject + ".eml";
    }
    m_bodyBase[object] = base;
    const size_t index = m_parts.size();
    std::string id = Str(g_mime_object_get_content_id(object));
    if (!id.empty()) {
      m_byId.emplace(id, index);
      m_byId.emplace(Lower(id), index);
    }
    std::string location = Str(g_mime_object_get_header(object, "Content-Location"));
    while (!location.empty() && (location.back() == ' ' || location.back() == '\t'))
      location.pop_back();
    if (r.fileName.empty() && !location.empty()) {  // the last segment of the URL names it
      std::string path = location.substr(0, location.find_first_of("?#"));
      r.fileName = PercentDecodeLenient(path.substr(path.find_last_of('/') + 1));
    }
    if (!location.empty()) {
      m_byLocation.emplace(location, index);
      m_byLocation.emplace(Absolute(location, inheritedBase), index);
    }
    if (!r.fileName.empty()) {
      auto [it, inserted] = m_byName.emplace(r.fileName, index);
      if (!inserted) it->second = SIZE_MAX;  // ambiguous: match no file name
    }
    m_parts.push_back(r);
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
        std::string startId = Str(g_mime_object_get_content_type_parameter(object, "start"));
        if (startId.size() > 2 && startId.front() == '<' && startId.back() == '>')
          startId = startId.substr(1, startId.size() - 2);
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

  // Representations an alternative did not choose are not offered as attachments.
  void MarkAlternatives(GMimeObject* object, GMimeObject* body, bool listed) {
    if (!GMIME_IS_MULTIPART(object)) {
      if (!listed) {
        for (PartRecord& r : m_parts) {
          if (r.object == object) r.listed = false;
        }
      }
      return;
    }
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    const int count = g_mime_multipart_get_count(multipart);
    const bool alternative = MimeType(object) == "multipart/alternative";
    const bool holdsBody = body && Contains(object, body);
    for (int i = 0; i < count; ++i) {
      GMimeObject* child = g_mime_multipart_get_part(multipart, i);
      bool keep = listed;
      if (alternative) keep = listed && (holdsBody ? Contains(child, body) : i == count - 1);
      MarkAlternatives(child, body, keep);
    }
  }

  std::optional<std::string> Resolve(std::string_view url) {
    if (url.empty()) return std::nullopt;
    std::optional<size_t> index;
    auto lookup = [&](const std::map<std::string, size_t>& map, const std::string& key) {
      auto it = map.find(key);
      if (!index && it != map.end() && it->second != SIZE_MAX) index = it->second;
    };
    if (Lower(url.substr(0, 4)) == "cid:") {
      std::string id = PercentDecodeLenient(url.substr(4));
      if (id.size() > 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
      lookup(m_byId, id);
      lookup(m_byId, Lower(id));
    } else {
      std::string plain(url.substr(0, url.find('#')));
      lookup(m_byLocation, plain);
      lookup(m_byLocation, Absolute(plain, m_base));
      lookup(m_byLocation, PercentDecodeLenient(plain));
      lookup(m_byLocation, Absolute(PercentDecodeLenient(plain), m_base));
      if (!HasScheme(plain) && plain.find('/') == std::string::npos) {
        lookup(m_byName, plain);
        lookup(m_byName, PercentDecodeLenient(plain));
      }
    }
    if (!index) return std::nullopt;
    PartRecord& r = m_parts[*index];
    if (r.object == m_body) return std::nullopt;
    if (!Write(r)) return std::nullopt;
    r.referenced = true;
    return r.href;
  }

  bool Write(PartRecord& r) {
    if (r.written) return true;
    if (r.failed) return false;
    const std::string bytes = ContentBytes(r.object);
    std::string name = PlainFileName(r.fileName);
    if (name.empty()) {
      name = "part" + std::to_string(&r - m_parts.data() + 1) + ExtensionFor(r.mimeType);
    }
    for (int attempt = 0; attempt < 10000; ++attempt) {
      std::string candidate = m_names.claim(name);
      std::string error;
      NewFile outcome = WriteNewFile(m_folder / Utf8Path(candidate), bytes, error);
      if (outcome == NewFile::Exists) continue;
      if (outcome == NewFile::Failed) {
        m_log << "msgview: cannot write " << PathText(m_folder / Utf8Path(candidate)) << ": "
              << error << "\n";
        break;
      }
      r.written = true;
      r.savedName = candidate;
      // A file name as a relative URL: names with "#", "%" or blanks still resolve.
      r.href = PercentEncode(candidate, "-._~");
      r.size = bytes.size();
      return true;
    }
    r.failed = true;
    m_complete = false;
    if (r.savedName.empty()) r.savedName = name;
    return false;
  }

  std::string Skeleton(std::string_view bodyContent) {
    return "<!DOCTYPE html>\r\n<html><head><title>" + HtmlEscape(m_subject) +
           "</title></head>\r\n<body>\r\n" + std::string(bodyContent) + "</body></html>\r\n";
  }

  std::string HtmlPage(GMimePart* part) {
    m_body = GMIME_OBJECT(part);
    m_base = m_bodyBase[m_body];
    const std::string bytes = ContentBytes(m_body);
    std::string charset = Str(g_mime_object_get_content_type_parameter(m_body, "charset"));
    const std::string label = CharsetLabel(charset);
    if (label.empty() || label == "us-ascii" || label == "ascii") {
      std::string declared = SniffMetaCharset(bytes);
      if (!declared.empty()) charset = declared;
    }
    return EditHtml(Decode(bytes, charset), [this](std::string_view url) { return Resolve(url); });
  }

  std::string PlainPage(GMimePart* part) {
    m_body = GMIME_OBJECT(part);
    const std::string bytes = ContentBytes(m_body);
    std::string text =
        Decode(bytes, Str(g_mime_object_get_content_type_parameter(m_body, "charset")));
    return Skeleton("<pre style=\"white-space: pre-wrap; word-wrap: break-word;\">" +
                    HtmlEscape(text) + "</pre>\r\n");
  }

  std::string Decode(std::string_view bytes, const std::string& charset) {
    bool known = true;
    std::string text = DecodeToUtf8(bytes, charset, &known);
    if (!known) m_log << "msgview: unknown charset \"" << charset << "\", read as UTF-8 or GBK\n";
    return text;
  }

  // Parts the page does not refer to: pictures shown below it, other files as links.
  std::string Appendix() {
    std::string images, links;
    for (PartRecord& r : m_parts) {
      if (!r.listed || r.referenced) continue;
      const bool picture = ShownAsImage(r.mimeType) && !r.attachment;
      const bool ok = Write(r);
      const std::string shown = HtmlEscape(r.savedName);
      if (picture && ok) {
        images += "<p><img src=\"" + r.href + "\" alt=\"" + shown + "\"></p>\r\n";
      } else if (ok) {
        links +=
            "<li><a href=\"" + r.href + "\">" + shown + "</a> (" + SizeText(r.size) + ")</li>\r\n";
      } else {
        links += "<li>" + shown + "（无法保存）</li>\r\n";
      }
    }
    if (images.empty() && links.empty()) return {};
    std::string block = "\r\n<div class=\"msgview-parts\">\r\n" + images;
    if (!links.empty()) block += "<hr>\r\n<p>附件：</p>\r\n<ul>\r\n" + links + "</ul>\r\n";
    return block + "</div>\r\n";
  }

  std::filesystem::path m_folder;
  std::ostream& m_log;
  NameSet m_names;
  std::vector<PartRecord> m_parts;
  std::map<std::string, size_t> m_byId, m_byLocation, m_byName;
  std::map<GMimeObject*, std::string> m_bodyBase;
  GMimeObject* m_body = nullptr;
  std::string m_base;
  std::string m_subject;
  bool m_complete = true;
};

}  // namespace

std::filesystem::path ArgumentPath(std::string_view argument) {
  if (argument.starts_with('"')) {
    argument.remove_prefix(1);
    if (argument.ends_with('"')) argument.remove_suffix(1);
  }
  return Utf8Path(argument);
}

std::filesystem::path PagePathFor(const std::filesystem::path& messageFile) {
  std::filesystem::path page = messageFile;
  page.replace_extension(".htm");
  return page;
}

std::string CannotShowPage(std::string_view reason) {
  std::string note(reason);
  for (size_t at = note.find("--"); at != std::string::npos; at = note.find("--", at)) {
    note.replace(at, 2, "- -");
  }
  std::string page = "<!DOCTYPE html>\r\n<html><head>" + PageMetas() + "<title>" +
                     std::string(kCannotShowUtf8) +
                     "</title></head>\r\n<body>\r\n<!-- msgview: " + note +
                     " -->\r\n<p style=\"font-size: 16pt; margin: 2em;\">" +
                     std::string(kCannotShowUtf8) + "</p>\r\n</body></html>\r\n";
  return GbkWithReferences(page);
}

Conversion ConvertMessage(std::string_view saved, const std::filesystem::path& folder,
                          const std::vector<std::string>& reserved, std::ostream& log) {
  Converter converter(folder, reserved, log);
  return converter.Run(saved);
}

int ConvertMessageFile(const std::filesystem::path& messageFile, std::ostream& log) {
  const std::string extension = Lower(PathText(messageFile.extension()));
  if (messageFile.filename().empty() || extension == ".htm" || extension == ".html") {
    log << "msgview: " << PathText(messageFile) << ": not a message file path\n";
    return kBadUsage;
  }
  const std::filesystem::path page = PagePathFor(messageFile);
  std::filesystem::path folder = page.parent_path();
  if (folder.empty()) folder = ".";

  Conversion conversion;
  std::ifstream in(messageFile, std::ios::binary);
  std::string saved;
  if (in) {
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad() || std::filesystem::is_directory(messageFile)) in.setstate(std::ios::failbit);
    saved = bytes.str();
  }
  if (!in) {
    conversion.reason = "cannot read " + PathText(messageFile);
    log << "msgview: " << conversion.reason << "\n";
    conversion.page = CannotShowPage(conversion.reason);
  } else {
    conversion = ConvertMessage(saved, folder, {Utf8Name(page), Utf8Name(messageFile)}, log);
  }

  try {
    ReplaceFile(page, conversion.page);
  } catch (const std::exception& e) {
    log << "msgview: " << e.what() << "\n";
    return kFailed;
  }
  return conversion.ok && conversion.complete ? kConverted : kFailed;
}

}  // namespace msgview
