#pragma once
// Small tools over GMime's objects: a held reference, a part's type, disposition and
// decoded content, whether a tree holds a part.
#include <gmime/gmime.h>

#include <string>

namespace msgview {

// Holds one reference of a GObject.
template <typename T>
class Ref {
 public:
  explicit Ref(T* p = nullptr) : m_p(p) {}
  ~Ref() {
    if (m_p) g_object_unref(m_p);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* get() const { return m_p; }

 private:
  T* m_p;
};

// Text of a C string that may be null.
std::string Str(const char* s);
// The part's MIME type in lower case ("text/plain" when it has none).
std::string MimeType(GMimeObject* object);
bool IsAttachment(GMimeObject* object);
// The decoded content: transfer encoding undone, charset untouched.
std::string ContentBytes(GMimeObject* object);
// Whether part is tree or lies inside it.
bool Contains(GMimeObject* tree, GMimeObject* part);

}  // namespace msgview
