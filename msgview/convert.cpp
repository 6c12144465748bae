#include "convert.h"

#include <optional>
#include <set>

#include "charset.h"
#include "header_bound.h"
#include "header_start.h"
#include "mime_walk.h"
#include "page_markup.h"
#include "page_render.h"
#include "part_files.h"

namespace msgview {
namespace {

// What the header bounds left out, on the page: a comment for the fields the page never
// uses, a line the candidate sees when fields it may use were over the bounds.
std::string LeftOutNote(const BoundedMessage& bounded) {
  if (bounded.linesLeftOut == 0) return {};
  std::string note = "\r\n<!-- msgview: " + std::to_string(bounded.linesLeftOut) +
                     " header lines left out (" + std::to_string(bounded.bytesLeftOut) +
                     " bytes) -->\r\n";
  if (bounded.readFieldsLeftOut > 0)
    note += "<p class=\"msgview-left-out\">" + std::string(kHeaderLeftOutUtf8) + "</p>\r\n";
  return note;
}

class Converter {
 public:
  Converter(const std::filesystem::path& folder, const std::vector<std::string>& reserved,
            std::ostream& log)
      : m_files(folder, reserved, log), m_log(log) {}

  Conversion run(std::string_view saved) {
    std::optional<size_t> start = FindHeaderStart(saved);
    if (!start) return fail("no MIME header found in the question");
    if (*start > 0) m_log << "msgview: skipped " << *start << " bytes before the MIME headers\n";

    const BoundedMessage bounded = BoundHeaders(saved.substr(*start));
    if (bounded.linesLeftOut > 0) {
      m_log << "msgview: left out " << bounded.linesLeftOut << " header lines ("
            << bounded.bytesLeftOut << " bytes), " << bounded.readFieldsLeftOut
            << " of them fields over the header bounds\n";
    }
    Ref<GMimeMessage> parsed = ParseMessage(bounded.text);
    if (!parsed.get()) return fail("the question is not a MIME message");
    GMimeObject* root = g_mime_message_get_mime_part(parsed.get());
    if (!root) return fail("the message has no body");
    const std::string subject = Str(g_mime_message_get_subject(parsed.get()));

    const MessageParts parts(root);
    bool anyPart = false;
    for (const MessagePart& part : parts.parts()) anyPart = anyPart || part.listed;
    GMimePart* body = parts.body();
    if (!body && !anyPart) {
      return fail(GMIME_IS_MULTIPART(root)
                      ? "no usable body: the multipart has no parts (broken boundary?)"
                      : "no usable body in the message");
    }

    std::string page;
    if (!body) {
      page = Skeleton(subject, "");
    } else if (parts.bodyIsHtml()) {
      page = HtmlBodyPage(
          body, [&](std::string_view url) { return resolve(parts, url); }, m_log);
    } else {
      page = PlainBodyPage(body, subject, m_log);
    }
    std::vector<OfferedPart> offeredParts = offered(parts);
    page =
        InsertAtBodyEnd(page, PartsBlock(offeredParts, m_files.leftOut()) + LeftOutNote(bounded));
    Conversion result;
    result.ok = true;
    result.complete = m_files.complete();
    result.page = GbkWithReferences(InsertPageMetas(page));
    return result;
  }

 private:
  Conversion fail(const std::string& reason) {
    m_log << "msgview: " << reason << "\n";
    Conversion c;
    c.reason = reason;
    c.page = CannotShowPage(reason);
    return c;
  }

  // The relative URL of the file written for the part a reference of the page names.
  std::optional<std::string> resolve(const MessageParts& parts, std::string_view url) {
    const std::optional<size_t> index = parts.find(url);
    if (!index) return std::nullopt;
    const PartFile& file = m_files.write(*index, parts.parts()[*index]);
    if (!file.written) return std::nullopt;
    m_referenced.insert(*index);
    return file.href;
  }

  // The parts the page does not refer to, written in their order.
  std::vector<OfferedPart> offered(const MessageParts& parts) {
    std::vector<OfferedPart> list;
    for (size_t i = 0; i < parts.parts().size(); ++i) {
      const MessagePart& part = parts.parts()[i];
      if (!part.listed || m_referenced.count(i)) continue;
      list.push_back({IsShownAsPicture(part), m_files.write(i, part)});
    }
    return list;
  }

  PartFiles m_files;
  std::ostream& m_log;
  std::set<size_t> m_referenced;
};

}  // namespace

Conversion ConvertMessage(std::string_view saved, const std::filesystem::path& folder,
                          const std::vector<std::string>& reserved, std::ostream& log) {
  Converter converter(folder, reserved, log);
  return converter.run(saved);
}

}  // namespace msgview
