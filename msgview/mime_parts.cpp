#include "mime_parts.h"

#include "ascii.h"

namespace msgview {

std::string Str(const char* s) { return s ? std::string(s) : std::string(); }

std::string MimeType(GMimeObject* object) {
  GMimeContentType* type = g_mime_object_get_content_type(object);
  if (!type) return "text/plain";
  char* text = g_mime_content_type_get_mime_type(type);
  std::string result = Lower(Str(text));
  g_free(text);
  return result;
}

bool IsAttachment(GMimeObject* object) {
  return Lower(Str(g_mime_object_get_disposition(object))) == "attachment";
}

std::string ContentBytes(GMimeObject* object) {
  Ref<GMimeStream> memory(g_mime_stream_mem_new());
  if (GMIME_IS_PART(object)) {
    if (GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object)))
      g_mime_data_wrapper_write_to_stream(content, memory.get());
  } else if (GMIME_IS_MESSAGE_PART(object)) {
    if (GMimeMessage* message = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object)))
      g_mime_object_write_to_stream(GMIME_OBJECT(message), nullptr, memory.get());
  }
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory.get()));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

bool Contains(GMimeObject* tree, GMimeObject* part) {
  if (tree == part) return true;
  if (GMIME_IS_MULTIPART(tree)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(tree);
    for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
      if (Contains(g_mime_multipart_get_part(multipart, i), part)) return true;
    }
  }
  return false;
}

}  // namespace msgview
