#include "page_render.h"

#include <sstream>

#include "charset.h"
#include "mime_parts.h"
#include "page_markup.h"
#include "util/text.h"

namespace msgview {

using exam::HtmlEscape;

namespace {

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

std::string Decode(std::string_view bytes, const std::string& charset, std::ostream& log) {
  bool known = true;
  std::string text = DecodeToUtf8(bytes, charset, &known);
  if (!known) log << "msgview: unknown charset \"" << charset << "\", read as UTF-8 or GBK\n";
  return text;
}

std::string Charset(GMimePart* part) {
  return Str(g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset"));
}

}  // namespace

std::string Skeleton(std::string_view subject, std::string_view content) {
  return "<!DOCTYPE html>\r\n<html><head><title>" + HtmlEscape(subject) +
         "</title></head>\r\n<body>\r\n" + std::string(content) + "</body></html>\r\n";
}

std::string HtmlBodyPage(GMimePart* body, const ReferenceResolver& resolve, std::ostream& log) {
  const std::string bytes = ContentBytes(GMIME_OBJECT(body));
  std::string charset = Charset(body);
  const std::string label = CharsetLabel(charset);
  if (label.empty() || label == "us-ascii" || label == "ascii") {
    std::string declared = SniffMetaCharset(bytes);
    if (!declared.empty()) charset = declared;
  }
  return EditHtml(Decode(bytes, charset, log), resolve);
}

std::string PlainBodyPage(GMimePart* body, std::string_view subject, std::ostream& log) {
  const std::string text = Decode(ContentBytes(GMIME_OBJECT(body)), Charset(body), log);
  return Skeleton(subject, "<pre style=\"white-space: pre-wrap; word-wrap: break-word;\">" +
                               HtmlEscape(text) + "</pre>\r\n");
}

bool IsShownAsPicture(const MessagePart& part) {
  const std::string& type = part.mimeType;
  return !part.attachment && (type == "image/png" || type == "image/jpeg" || type == "image/jpg" ||
                              type == "image/pjpeg" || type == "image/gif" || type == "image/bmp" ||
                              type == "image/webp");
}

std::string PartsBlock(const std::vector<OfferedPart>& parts, size_t leftOut) {
  std::string images, links;
  for (const OfferedPart& part : parts) {
    const PartFile& f = part.file;
    if (f.leftOut) continue;  // counted in the note below
    const std::string shown = HtmlEscape(f.name);
    if (part.picture && f.written) {
      images += "<p><img src=\"" + f.href + "\" alt=\"" + shown + "\"></p>\r\n";
    } else if (f.written) {
      links +=
          "<li><a href=\"" + f.href + "\">" + shown + "</a> (" + SizeText(f.size) + ")</li>\r\n";
    } else {
      links += "<li>" + shown + "（无法保存）</li>\r\n";
    }
  }
  if (images.empty() && links.empty() && leftOut == 0) return {};
  std::string block = "\r\n<div class=\"msgview-parts\">\r\n" + images;
  if (!links.empty()) block += "<hr>\r\n<p>附件：</p>\r\n<ul>\r\n" + links + "</ul>\r\n";
  if (leftOut > 0)
    block += "<p class=\"msgview-left-out\">本题另有 " + std::to_string(leftOut) +
             " 个部分未能显示（一道题最多保存 " + std::to_string(PartFiles::kMaxFiles) +
             " 个文件），请举手示意监考老师。</p>\r\n";
  return block + "</div>\r\n";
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

}  // namespace msgview
